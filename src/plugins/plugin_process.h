#pragma once

// The program's side of the plug-in process: starts vornix-spi-host, sends it the calls and
// checks its answers. A crash, a kill, a malformed answer or a call past its time limit ends
// that call as failed and the process with it; the next call starts it again and loads the
// plug-ins anew. A plug-in that brought the process down twice is left out from then on.
// The calls may come from more than one thread (plug-ins load beside the window): one at a time.

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "plugins/plugin_messages.h"
#include "plugins/shared_memory.h"
#include "plugins/thread_supervisor.h"

struct PluginCallLimits {
    int loadMs = 10000;
    int infoMs = 10000;  // information and IsSupported
    int pictureMs = 60000;
};

// What GetPicture handed back: the BITMAPINFO, and the bits mapped read-only from the process.
struct SPIPicture {
    std::string info;
    ReadOnlyMapping bits;
    size_t bitsSize = 0;
};

// A data block the plug-in calls of one load share with the process: a sealed copy made at the
// first call that needs it, found again for every later call whose buffer lies inside it.
class SharedInput {
  public:
    SharedInput(const uint8_t* data, size_t size);
    ~SharedInput();
    SharedInput(const SharedInput&) = delete;
    SharedInput& operator=(const SharedInput&) = delete;

  private:
    friend class PluginProcess;
    const uint8_t* data_;
    size_t size_;
    int fd_;
    SharedInput* outer_;
};

class PluginProcess {
  public:
    enum class Outcome { Answered, Failed, Cancelled };

    PluginProcess();
    ~PluginProcess();
    PluginProcess(const PluginProcess&) = delete;
    PluginProcess& operator=(const PluginProcess&) = delete;

    // The one the program's plug-ins use.
    static PluginProcess& Instance();

    std::string Program;
    PluginCallLimits Limits;
    // Told once when a plug-in is left out, with its file name; on the thread whose call
    // brought the process down.
    std::function<void(const std::string& fileName)> OnExcluded;
    // Asked about every 50 ms while a call about a picture runs (IsSupported, GetPictureInfo,
    // GetPicture), with the time it has run and the percent
    // last reported (-1: none); true cancels the call (the process is ended without blaming
    // the plug-in). OnWaitEnded follows once the call is over.
    std::function<bool(int elapsedMs, int percent)> OnWaiting;
    std::function<void()> OnWaitEnded;

    // Starts the process unless it runs; returns at once.
    void Start();
    // Ends the process; the plug-ins it loaded are loaded again at the next call.
    void Stop();
    // From any thread, without waiting for the call under way: while set, every call fails at
    // once and ends the process (blaming no plug-in). For giving up loads at the program's end.
    void GiveUpCalls(bool giveUp) { givingUp_ = giveUp; }
    pid_t Pid() const {
        std::lock_guard lock(mutex_);
        return pid_;
    }

    // The process reads nothing but the system's libraries and the folders of the plug-ins
    // named here (loading a plug-in names it). A running process that was started without one
    // of them is ended, to start again with them at the next call.
    void AllowReading(const std::vector<std::string>& pluginPaths);
    // Threads the process asked for and was refused, since it was last started.
    int RefusedThreads() const {
        std::lock_guard lock(mutex_);
        return supervisor_ ? supervisor_->Refused() : 0;
    }

    // Loads a plug-in under a fresh id; nothing when the process failed while loading it.
    std::optional<spimsg::LoadResult> Load(const std::string& path, uint32_t& id);
    void Unload(uint32_t id);
    bool Excluded(const std::string& path) const {
        std::lock_guard lock(mutex_);
        return excluded_.count(path) != 0;
    }

    std::optional<spimsg::InfoResult> Info(uint32_t id, int infoNo);
    // Nothing when the call failed or, with cancelled set, when OnWaiting cancelled it.
    std::optional<int> IsSupported(uint32_t id, const std::string& fileName, const void* head,
                                   bool* cancelled = nullptr);
    std::optional<spimsg::PictureInfoResult> PictureInfo(uint32_t id, const char* buf,
                                                         intptr_t len, unsigned flag,
                                                         bool* cancelled = nullptr);
    // progress is called for each progress report; true stops the plug-in. sent, when given,
    // runs once the request is on its way: work of the caller's that would compete with the
    // process for the processor as it starts waits for that.
    Outcome Picture(uint32_t id, const char* buf, intptr_t len, unsigned flag,
                    const std::function<bool(int num, int denom)>& progress, int32_t& result,
                    SPIPicture& picture, const std::function<void()>& sent = {});

  private:
    struct Reply {
        Outcome outcome = Outcome::Failed;
        spimsg::Message message;
    };
    bool Spawn();
    // Takes the process's first word, once it is confined; false (and the process ended) when
    // it does not come.
    bool Greet();
    bool Running();
    // Starts the process and loads the plug-ins again when it is not running.
    bool Ready();
    void Kill();
    void Blame(const std::string& path);
    const std::string* PathOf(uint32_t id) const;
    // A watched call asks OnWaiting while it runs; progress, for GetPicture, implies it. sent
    // runs once the request has been sent.
    Reply Exchange(const spimsg::Writer& request, int fd, spimsg::Kind expected, int timeoutMs,
                   const std::string& blamed,
                   const std::function<bool(int num, int denom)>* progress = nullptr,
                   bool watched = false, const std::function<void()>* sent = nullptr);
    // The memfd and offset for a picture call's data; a temporary copy when it is not shared.
    int DataFd(const char* buf, size_t len, uint64_t& offset, bool& temporary) const;
    // A picture call's input: the file's name, or its data's memfd (fd; temporary when made for
    // this call alone). False when the data cannot be shared.
    bool PrepareInput(const char* buf, intptr_t len, unsigned flag, spimsg::PictureRequest& request,
                      int& fd, bool& temporary) const;

    mutable std::recursive_mutex mutex_;
    std::atomic<bool> givingUp_{false};
    pid_t pid_ = -1;
    pid_t owner_ = -1;  // the process that started it
    int socket_ = -1;
    uint32_t lastId_ = 0;
    std::map<uint32_t, std::string> loaded_;  // id to path, in load order
    std::set<uint32_t> lost_;                 // ids that did not load again after a restart
    std::map<std::string, int> strikes_;
    std::set<std::string> excluded_;
    bool reloading_ = false;
    bool lockedDown_ = false;
    bool greeted_ = false;
    std::set<std::string> readable_;
    std::set<std::string> spawnedWith_;
    std::unique_ptr<ThreadSupervisor> supervisor_;
};

std::string DefaultPluginProcessProgram();
