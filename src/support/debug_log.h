#pragma once

#include <string>

// The process-wide debug-log record. It has no writer: set-up and close only move its state.
struct DebugLog {
    std::string fileName;
    int debug = 0;
    int debuglog = 0;
    int rewritelog = 1;
    int deferredOpen = 0;
    int open = 0;
    int lock = 0;

    void SetUp(const std::string& name, int debugValue, int debuglogValue, int rewritelogValue,
               int deferred);
    void OpenIfEnabled();
    void Close();

private:
    bool Enabled() const { return debug == 1 && debuglog == 1; }
    void TakeLock();
    void FreeLock() { lock = 0; }
};

extern DebugLog debug_log1;
