/*
 * Runs a Qt-called handler inside a catch that shows any std::exception in an error box, titled
 * "vornix" until SetErrorBoxTitle changes it.
 */
#include "support/ui/event_boundary.h"

#include <exception>

#include "platform/errors.h"
#include "support/ui/message_boxes.h"

namespace {
std::string errorBoxTitle = "vornix";
}

void SetErrorBoxTitle(const std::string& title) { errorBoxTitle = title; }

void ReportFailure(const std::exception& failure) {
    ShowErrorBox(errorBoxTitle, FailureText(failure));
}

void RunAtEventBoundary(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        // Only std::exception is caught here; any other throw passes on.
        ReportFailure(e);
    }
}
