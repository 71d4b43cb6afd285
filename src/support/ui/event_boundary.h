#pragma once

#include <functional>
#include <string>

// Failures are not caught by handlers: they surface here, where Qt calls into our code,
// and are shown in the error box titled with the application title. The program goes on.
void SetErrorBoxTitle(const std::string& title);
void RunAtEventBoundary(const std::function<void()>& handler);
// Shows a failure the way the boundary does (also used by start-up).
void ReportFailure(const std::exception& failure);
