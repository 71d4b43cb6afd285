/*
 * Decides whether the main window may close.
 */
#include "mainwindow/close_query.h"

#include "mainwindow/confirmations.h"
#include "platform/window_messages.h"
#include "support/ui_answers.h"

bool CloseQuery(Host& host, const DocumentState& document, HandoffState& handoffState) {
    // A No answer keeps the window open and sends no handoff message; any other answer goes on to
    // close.
    if (document.modified && ConfirmDiscardChanges(host) == kAnswerNo) return false;
    if (handoffState.handoffMode) {
        HandoffRecord& r = handoffState.record;
        r.result = HandoffResult(document.saved);
        host.SendWindowMessage(r.notifyWindow, kMsgAppClose, r.notifyValue, r.result);
    }
    return true;
}
