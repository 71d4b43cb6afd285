/*
 * Carries the family's window messages as X11 client messages. SendWindowMessage opens a display
 * connection for each call and installs an error handler that only records errors. It then syncs
 * so that any error from the send, such as a nonexistent window, arrives before the previous
 * handler is restored. DecodeXcbWindowMessage reads the same event from raw xcb bytes and matches
 * it against the atom from WindowMessageAtom.
 */
#include "platform/window_messages.h"

#include <X11/Xlib.h>

namespace {

bool xErrorSeen = false;

int NoteXError(Display*, XErrorEvent*) {
    xErrorSeen = true;
    return 0;
}

// The layout of an xcb client message event; xcb's headers are not needed for this.
struct XcbClientMessage {
    uint8_t responseType;
    uint8_t format;
    uint16_t sequence;
    uint32_t window;
    uint32_t type;
    uint32_t data32[5];
};
constexpr uint8_t kXcbClientMessage = 33;

}  // namespace

bool SendWindowMessage(uint32_t window, int32_t message, intptr_t first, intptr_t second) {
    if (window == 0) return false;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    // Reset per call so an error from an earlier send is not counted against this one.
    xErrorSeen = false;
    auto previous = XSetErrorHandler(NoteXError);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    // With False the atom is created when missing, so sender and receiver get the same atom by
    // name.
    event.xclient.message_type = XInternAtom(display, kMessageAtomName, False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = message;
    event.xclient.data.l[1] = static_cast<long>(first);
    event.xclient.data.l[2] = static_cast<long>(second);
    const Status sent = XSendEvent(display, window, False, NoEventMask, &event);
    // Errors arrive asynchronously; syncing makes the server process the request so NoteXError has
    // run before the result is read.
    XSync(display, False);
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    return sent != 0 && !xErrorSeen;
}

bool DecodeXcbWindowMessage(const void* xcbEvent, uint32_t messageAtom, WindowMessage& out) {
    const auto* ev = static_cast<const XcbClientMessage*>(xcbEvent);
    // The high bit is set by the server on events delivered through SendEvent, which is how these
    // messages arrive, so it is masked off before comparing.
    if ((ev->responseType & 0x7f) != kXcbClientMessage || ev->format != 32 ||
        ev->type != messageAtom)
        return false;
    // Format 32 carries 32-bit fields, and casting through int32_t restores the sign of negative
    // values before widening into intptr_t.
    out.message = static_cast<int32_t>(ev->data32[0]);
    out.first = static_cast<int32_t>(ev->data32[1]);
    out.second = static_cast<int32_t>(ev->data32[2]);
    return true;
}

uint32_t WindowMessageAtom() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 0;
    const Atom atom = XInternAtom(display, kMessageAtomName, False);
    XCloseDisplay(display);
    return static_cast<uint32_t>(atom);
}
