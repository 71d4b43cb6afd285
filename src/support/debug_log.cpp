#include "support/debug_log.h"

DebugLog debug_log1;

void DebugLog::SetUp(const std::string& name, int debugValue, int debuglogValue,
                     int rewritelogValue, int deferred) {
    fileName = name;
    debug = debugValue;
    debuglog = debuglogValue;
    rewritelog = rewritelogValue;
    deferredOpen = deferred;
    open = 0;
    lock = 0;
    if (deferredOpen == 0) OpenIfEnabled();
}

void DebugLog::OpenIfEnabled() {
    if (!Enabled() || open != 0) return;
    TakeLock();
    open = 1;
    FreeLock();
}

void DebugLog::Close() {
    TakeLock();
    if (Enabled() && open == 1) open = 0;
    FreeLock();
}

void DebugLog::TakeLock() {
    // Only the user-interface thread uses the record, so the lock is always free here.
    while (lock != 0) {
    }
    lock = 1;
}
