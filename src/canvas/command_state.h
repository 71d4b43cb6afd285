#pragma once

#include <map>
#include <string>

// What decides which commands are enabled.
struct CommandInputs {
    bool E = true;   // the main window is enabled
    bool P = false;  // a picture is loaded
    bool F = false;  // the selection frame is shown
    bool W = false;  // the selection covers exactly the whole image
    bool U = false;  // undo is available
    bool K = false;  // the clipboard offers an image
    bool H = false;  // hand-off mode
    bool I = false;  // in-place mode
};

// Enabled state of every command that has a rule, by control name: menu items, then the pop-up
// items and tool buttons copying their menu items.
std::map<std::string, bool> ComputeCommandState(const CommandInputs& in);
