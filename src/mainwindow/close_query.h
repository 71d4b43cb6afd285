#pragma once

#include "settings/handoff.h"
#include "canvas/document_state.h"
#include "support/host.h"

// Asked before the main window closes. Returns whether it may close; when it may, a caller
// that handed an image over is told whether it was saved.
bool CloseQuery(Host& host, const DocumentState& document, HandoffState& handoffState);
