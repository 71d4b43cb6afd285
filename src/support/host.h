#pragma once

#include <cstdint>
#include <string>

// What the logic needs from the screen and the desktop. The main window implements it;
// tests fake it.
class Host {
public:
    virtual ~Host() = default;

    virtual void ShowErrorMessage(const std::string& text) = 0;
    virtual int AskYesNo(const std::string& text) = 0;  // 6 yes, 7 no, 2 closed
    virtual void ShowInfoMessage(const std::string& text) = 0;
    // WM_APP-style message to another program's window.
    virtual void SendWindowMessage(uint32_t window, int32_t message, intptr_t first,
                                   intptr_t second) = 0;
};
