#pragma once

#include <cstdint>

// Window messages between programs of the family, carried as X11 client messages of type
// VORNIX_MESSAGE (format 32: data.l[0] message, l[1] first parameter, l[2] second).
constexpr int32_t kMsgApp = 32768;       // WM_APP
constexpr int32_t kMsgAppClose = 32769;  // WM_APP + 1: result of a hand-off
constexpr int32_t kRightButtonDown = 516;
constexpr const char* kMessageAtomName = "VORNIX_MESSAGE";

// Sends the message to the window and waits until the X server has taken it. Returns false
// when there is no display or the window does not exist; nothing is sent then.
bool SendWindowMessage(uint32_t window, int32_t message, intptr_t first, intptr_t second);

// The atom of our message type on the current display; 0 when there is no display.
uint32_t WindowMessageAtom();

struct WindowMessage {
    int32_t message = 0;
    intptr_t first = 0;
    intptr_t second = 0;
};

// Recognises one of our messages in a raw xcb event (from a native event filter).
bool DecodeXcbWindowMessage(const void* xcbEvent, uint32_t messageAtom, WindowMessage& out);
