#pragma once

// Re-entry guard of one window event: busy while it runs, entered once it ever ran,
// done once a run finished.
struct EventGuard {
    bool busy = false;
    bool entered = false;
    bool done = false;
};

// Enters the guard for one event; a nested event of the same kind finds it busy and skips.
class GuardedEvent {
public:
    explicit GuardedEvent(EventGuard& guard) : guard_(guard), runs_(!guard.busy) {
        if (!runs_) return;
        guard_.busy = true;
        guard_.entered = true;
    }
    ~GuardedEvent() {
        if (!runs_) return;
        guard_.busy = false;
        guard_.done = true;
    }
    GuardedEvent(const GuardedEvent&) = delete;
    GuardedEvent& operator=(const GuardedEvent&) = delete;
    bool runs() const { return runs_; }

private:
    EventGuard& guard_;
    bool runs_;
};
