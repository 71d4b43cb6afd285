/*
 * Reads the screen's ICC profile from a root window property over an X connection opened and
 * closed within each call.
 */
#include "platform/screen_profile.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <string>

std::vector<uint8_t> ScreenIccProfile(size_t maxBytes) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return {};
    const int screen = DefaultScreen(display);
    const std::string name = screen == 0 ? "_ICC_PROFILE" : "_ICC_PROFILE_" + std::to_string(screen);
    std::vector<uint8_t> out;
    // True returns None for a name never interned, so no atom is created on the server.
    const Atom atom = XInternAtom(display, name.c_str(), True);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The length is in 32-bit units; one more byte than allowed tells a profile too large.
    if (atom != None &&
        XGetWindowProperty(display, RootWindow(display, screen), atom, 0,
                           static_cast<long>(maxBytes / 4 + 1), False, AnyPropertyType, &type,
                           &format, &count, &after, &data) == Success &&
        data && format == 8 && after == 0 && count <= maxBytes)
        out.assign(data, data + count);
    // Freed even when a check failed.
    if (data) XFree(data);
    XCloseDisplay(display);
    return out;
}
