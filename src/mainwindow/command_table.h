#pragma once

#include <span>
#include <string>

// The main window's menus and tool buttons as data: the window builds itself from these.

// A menu entry. parent is the name of the menu it sits in ("mm1" for the menu bar, "pm1" for
// the pop-up menu). An entry whose name has children is a submenu. Name "-" is a separator.
struct MenuEntry {
    const char* parent;
    const char* name;
    const char* caption;
    const char* shortcut;  // key sequence text, several separated by "; ", or ""
};

// A tool button: runs the handler of the menu item named by command.
struct ToolButtonEntry {
    const char* bar;  // tb1, tb2, tb3, tb9
    const char* name;
    const char* command;
    const char* icon;  // file name under the icons resource folder
    const char* hint;  // short part, "|", long part
    bool separatorBefore;
};

std::span<const MenuEntry> MainMenuEntries();
std::span<const MenuEntry> PopupMenuEntries();
std::span<const ToolButtonEntry> ToolButtonEntries();

// Names of the two help items that are hidden and disabled from the start.
inline constexpr const char* kHiddenHelpItems[] = {"mm1_help_search", "mm1_help_howto"};

// A hint's tool-tip part (before "|") and status-bar part (after "|", or the whole hint).
std::string ShortHint(const std::string& hint);
std::string LongHint(const std::string& hint);
