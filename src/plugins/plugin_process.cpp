/*
 * Runs plug-ins in a separate helper process and turns each plug-in call into a request and an
 * answer over a socket pair. PluginProcess is a single instance whose public calls lock mutex_. It
 * spawns the process on demand, waits for its Hello, and loads every remembered plug-in again
 * whenever a fresh process is needed. Exchange sends a request, passes progress and waiting
 * callbacks through, and enforces a deadline. A timeout, a closed socket or a malformed answer
 * kills the process and adds a strike to the plug-in path being served; the second strike excludes
 * that path. SharedInput objects form a stack through currentInput, so an input buffer is copied
 * into a sealed memfd at most once.
 */
#include "plugins/plugin_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <thread>

#include "plugins/process/sandbox.h"
#include "plugins/susie_api.h"

// Passed to posix_spawn, so the process gets the program's environment.
extern char** environ;

using namespace spimsg;

namespace {

using Clock = std::chrono::steady_clock;

// This is the innermost live SharedInput, a plain global. Constructors push and destructors pop,
// so the objects must end in reverse order of construction.
SharedInput* currentInput = nullptr;

// While OnWaiting is to be called, receives wait at most this long, so the callback runs about
// every 50 ms.
constexpr int kWaitSliceMs = 50;
constexpr int kGiveUpSliceMs = 100;  // how soon GiveUpCalls is noticed

bool IsUnload(const Writer& request) {
    // Only the kind word at the start of the request's own bytes is read.
    Reader r(request.bytes().data(), request.bytes().size());
    return r.TakeKind() == Kind::Unload;
}

std::string ParentFolder(const std::string& path) {
    const size_t slash = path.rfind('/');
    // Examples: "x.spi" gives ".", "/x.spi" gives "/", and "/a/b.spi" gives "/a".
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// The process ends with the thread that started it (it asks the kernel so), so it is started
// from one thread that lasts as long as the program, whichever thread needs it.
class LastingThread {
  public:
    static LastingThread& Instance() {
        // Never ended: it lasts to the exit. A copy made by fork has none of the parent's
        // threads, and its locks may be caught mid-use: it makes one of its own.
        static std::atomic<LastingThread*> thread{nullptr};
        static std::atomic<pid_t> owner{-1};
        static std::mutex making;
        // The owner is compared under the lock, so two threads of a fresh fork make only one
        // thread. The parent's instance is left as it is.
        std::lock_guard lock(making);
        if (owner != getpid()) {
            thread = new LastingThread;
            owner = getpid();
        }
        return *thread;
    }
    // Blocks the caller until the lasting thread has run job. running_ keeps a second caller from
    // replacing job_ while the first still waits.
    void Run(const std::function<void()>& job) {
        std::lock_guard one(running_);  // one job at a time, whoever asks
        std::unique_lock lock(mutex_);
        job_ = &job;
        done_ = false;
        changed_.notify_all();
        // Loop and Run wait on the same condition variable, hence notify_all on both sides.
        changed_.wait(lock, [&] { return done_; });
    }

  private:
    // The detached thread keeps this pointer, so the instance must outlive it; Instance never
    // deletes it.
    LastingThread() { std::thread([this] { Loop(); }).detach(); }
    void Loop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return job_ != nullptr; });
            (*job_)();
            job_ = nullptr;
            done_ = true;
            changed_.notify_all();
        }
    }
    std::mutex running_;
    std::mutex mutex_;
    std::condition_variable changed_;
    const std::function<void()>* job_ = nullptr;
    bool done_ = false;
};

}  // namespace

SharedInput::SharedInput(const uint8_t* data, size_t size)
    : data_(data), size_(size), fd_(-1), outer_(currentInput) {
    // This makes the new object the innermost one seen by DataFd.
    currentInput = this;
}

SharedInput::~SharedInput() {
    // The outer object is restored first, so DataFd never finds an object that is being destroyed.
    currentInput = outer_;
    if (fd_ >= 0) close(fd_);
}

PluginProcess::PluginProcess() : Program(DefaultPluginProcessProgram()) {}

PluginProcess::~PluginProcess() { Kill(); }

PluginProcess& PluginProcess::Instance() {
    static PluginProcess process;
    return process;
}

void PluginProcess::Start() {
    std::lock_guard lock(mutex_);
    if (!Running()) Spawn();
}

void PluginProcess::Stop() {
    std::lock_guard lock(mutex_);
    Kill();
}

bool PluginProcess::Spawn() {
    // At most one process per instance: any earlier one is killed and reaped first.
    Kill();
    int pair[2];
    // Both ends are close-on-exec; the child keeps its end only through the dup2 below.
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return false;
    posix_spawn_file_actions_t files;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&files);
    posix_spawnattr_init(&attributes);
    // Standard input reads from /dev/null and outputs go to it, so the process shares no terminal
    // streams with the program.
    for (int fd = 0; fd <= 2; ++fd)
        posix_spawn_file_actions_addopen(&files, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    // dup2 leaves the copy open across exec; every other descriptor of ours is close-on-exec.
    posix_spawn_file_actions_adddup2(&files, pair[1], kProcessSocketFd);
    // The folders it may read below, besides the system's libraries.
    std::vector<std::string> args{Program};
    // The folders travel as arguments after the program path, in readable_'s iteration order.
    args.insert(args.end(), readable_.begin(), readable_.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // An empty mask and default handling for every signal: the child inherits no blocked or
    // ignored signals.
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    // A session and process group of its own: no terminal, and nothing of ours in its group.
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    int error = 0;
    // Run returns only after the job has run, so the captured references to pid, error and argv
    // are still valid.
    LastingThread::Instance().Run([&] {
        error = posix_spawn(&pid, Program.c_str(), &files, &attributes, argv.data(), environ);
    });
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&files);
    // The program's copy of the child's end is closed, so the program's end reads as closed once
    // the process exits.
    close(pair[1]);
    if (error != 0) {
        close(pair[0]);
        return false;
    }
    pid_ = pid;
    // Recorded so that a forked copy of the program can tell the process is not its own.
    owner_ = getpid();
    socket_ = pair[0];
    lockedDown_ = false;
    greeted_ = false;
    // AllowReading compares against this to decide whether a respawn is needed.
    spawnedWith_ = readable_;
    return true;
}

bool PluginProcess::Greet() {
    if (greeted_) return true;
    // Hello must arrive within loadMs.
    const auto deadline = Clock::now() + std::chrono::milliseconds(Limits.loadMs);
    try {
        while (!givingUp_ && Clock::now() < deadline) {
            Message m;
            // Short slices let givingUp_ be noticed within about kGiveUpSliceMs.
            const Received got = Receive(socket_, m, kGiveUpSliceMs);
            if (got == Received::TimedOut) continue;
            if (got != Received::Message) break;
            Reader r = m.Read();
            if (r.TakeKind() != Kind::Hello) break;
            r.End();
            // The descriptor is optional; without one, no thread supervisor is made.
            if (m.fd >= 0)
                supervisor_ = std::make_unique<ThreadSupervisor>(m.TakeFd(), pid_, kMaxPluginThreads);
            greeted_ = true;
            return true;
        }
    } catch (const EPluginMessage&) {
    }
    // Every way out of the loop except success ends here, so a process that never greeted is not
    // kept.
    Kill();
    return false;
}

void PluginProcess::AllowReading(const std::vector<std::string>& pluginPaths) {
    std::lock_guard lock(mutex_);
    for (const std::string& path : pluginPaths) readable_.insert(ParentFolder(path));
    // A folder the process was not spawned with kills it; the next Ready spawns it with the wider
    // list. Spawned with {/a}, loading /b/x.spi makes readable_ {/a, /b}, which spawnedWith_ does
    // not include.
    if (pid_ > 0 && !std::includes(spawnedWith_.begin(), spawnedWith_.end(), readable_.begin(),
                                   readable_.end()))
        Kill();
}

bool PluginProcess::Running() {
    if (pid_ >= 0 && owner_ != getpid()) {
        // A copy made by fork: the process and its socket are the parent's, not ours to use,
        // and the supervising thread is not in this copy at all.
        if (socket_ >= 0) close(socket_);
        socket_ = -1;
        pid_ = -1;
        (void)supervisor_.release();
    }
    if (pid_ < 0) return false;
    int status;
    // A process that has exited is reaped here. pid_ is cleared first, so Kill only closes the
    // socket and drops the supervisor.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        Kill();
        return false;
    }
    return true;
}

void PluginProcess::Kill() {
    if (pid_ > 0 && owner_ == getpid()) {
        // The negative pid targets the process group, which has the process's pid since it was
        // spawned with its own session. This also ends anything it started in that group.
        kill(-pid_, SIGKILL);
        kill(pid_, SIGKILL);
        int status;
        // The process is reaped so it leaves no zombie; waitpid is retried when a signal
        // interrupts it.
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    pid_ = -1;
    if (socket_ >= 0) close(socket_);
    socket_ = -1;
    supervisor_.reset();
    greeted_ = false;
}

void PluginProcess::Blame(const std::string& path) {
    Kill();
    // An empty path blames nobody. The first strike only kills. The second strike excludes the
    // path and notifies once; later strikes return here without notifying again.
    if (path.empty() || ++strikes_[path] != 2) return;
    excluded_.insert(path);
    if (OnExcluded) OnExcluded(path);
}

const std::string* PluginProcess::PathOf(uint32_t id) const {
    const auto it = loaded_.find(id);
    // Returns null for an unknown id, for an id whose reload failed, or for an id whose path is
    // excluded.
    if (it == loaded_.end() || lost_.count(id) || excluded_.count(it->second)) return nullptr;
    return &it->second;
}

bool PluginProcess::Ready() {
    // A running process may still owe its Hello.
    if (Running()) return Greet();
    // Each round either succeeds or leaves a plug-in out, so this ends.
    for (size_t round = 0; round <= 2 * loaded_.size() + 1; ++round) {
        if (!Spawn() || !Greet()) return false;
        bool complete = true;
        // This stops Exchange from calling Ready again while the reloads are under way.
        reloading_ = true;
        for (const auto& [id, path] : loaded_) {
            if (lost_.count(id) || excluded_.count(path)) continue;
            // The original id is reused, so ids held by callers stay valid across respawns.
            Reply reply = Exchange(Encode(LoadRequest{id, path}), -1, Kind::Loaded, Limits.loadMs,
                                   path);
            if (reply.outcome != Outcome::Answered) {
                complete = false;
                break;
            }
            try {
                Reader r = reply.message.Read();
                r.TakeKind();
                // A plug-in that no longer loads is marked lost, and PathOf refuses it from then
                // on.
                if (DecodeLoadResult(r).status != LoadStatus::Loaded) lost_.insert(id);
            } catch (const EPluginMessage&) {
                Blame(path);
                complete = false;
                break;
            }
        }
        reloading_ = false;
        if (complete) return true;
    }
    return false;
}

PluginProcess::Reply PluginProcess::Exchange(const Writer& request, int fd, Kind expected,
                                             int timeoutMs, const std::string& blamed,
                                             const std::function<bool(int, int)>* progress,
                                             bool watched, const std::function<void()>* sent) {
    Reply reply;
    if (givingUp_) {
        Kill();
        return reply;
    }
    // This may spawn a process and load every plug-in again before the request goes out.
    if (!reloading_ && !Ready()) return reply;
    if (!Send(socket_, request, fd)) {
        Blame(blamed);
        return reply;
    }
    // The process locks itself down at the first call that is not about loading.
    if (expected != Kind::Loaded && !(expected == Kind::Result && IsUnload(request)))
        lockedDown_ = true;
    // Called only once the request has been sent.
    if (sent && *sent) (*sent)();
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::milliseconds(timeoutMs);
    int percent = -1;
    bool waited = false;
    const bool asking = OnWaiting && (progress || watched);
    // Runs OnWaitEnded on every return path, but only if OnWaiting was called at least once.
    struct WaitEnd {
        const std::function<void()>& done;
        bool& waited;
        ~WaitEnd() {
            if (waited && done) done();
        }
    } waitEnd{OnWaitEnded, waited};
    try {
        for (;;) {
            const auto now = Clock::now();
            if (now >= deadline) {
                Blame(blamed);
                return reply;
            }
            if (givingUp_) {
                Kill();
                return reply;
            }
            // Rounded up, so 0.4 ms left becomes 1 rather than a zero-timeout poll. With 730 ms
            // left and asking set, the slice is 50.
            int slice = static_cast<int>(
                std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count());
            slice = std::min(slice, asking ? kWaitSliceMs : kGiveUpSliceMs);
            Message m;
            const Received got = Receive(socket_, m, slice);
            if (got == Received::Closed) {
                Blame(blamed);
                return reply;
            }
            if (got == Received::TimedOut) {
                waited = waited || asking;
                // A true return from OnWaiting cancels: the process is killed but no path gets a
                // strike.
                if (asking &&
                    OnWaiting(static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                   Clock::now() - start)
                                                   .count()),
                              percent)) {
                    Kill();
                    reply.outcome = Outcome::Cancelled;
                    return reply;
                }
                continue;
            }
            Reader r = m.Read();
            const Kind kind = r.TakeKind();
            if (kind == Kind::Progress && progress) {
                const spimsg::Progress p = DecodeProgress(r);
                // The product is taken in 64 bits so it cannot overflow. For example, 3 of 8 gives
                // 37; values above 100 are clamped.
                if (p.denom > 0 && p.num >= 0)
                    percent = static_cast<int>(std::min<int64_t>(int64_t{p.num} * 100 / p.denom, 100));
                // The process is told whether to stop, and the loop keeps waiting for the final
                // answer either way.
                const bool stop = (*progress)(p.num, p.denom);
                if (!Send(socket_, EncodeProgressAnswer(stop))) {
                    Blame(blamed);
                    return reply;
                }
                continue;
            }
            // The exception is caught below and blames the path like any other malformed answer.
            if (kind != expected) throw EPluginMessage("unexpected answer");
            reply.outcome = Outcome::Answered;
            reply.message = std::move(m);
            return reply;
        }
    } catch (const EPluginMessage&) {
        Blame(blamed);
        return Reply{};
    }
}

std::optional<LoadResult> PluginProcess::Load(const std::string& path, uint32_t& id) {
    std::lock_guard lock(mutex_);
    id = 0;
    // An excluded path is not tried again.
    if (excluded_.count(path)) return std::nullopt;
    // A locked-down process cannot be trusted to load like a fresh one (a library's start-up
    // code may open what the lock-down forbids): start afresh, and load everything again.
    if (lockedDown_) Kill();
    AllowReading({path});
    // Ids are never reused; a failed load still uses one up.
    const uint32_t fresh = ++lastId_;
    Reply reply = Exchange(Encode(LoadRequest{fresh, path}), -1, Kind::Loaded, Limits.loadMs, path);
    if (reply.outcome != Outcome::Answered) return std::nullopt;
    try {
        Reader r = reply.message.Read();
        r.TakeKind();
        LoadResult result = DecodeLoadResult(r);
        if (result.status == LoadStatus::Loaded) {
            // Only successful loads are remembered and given an id; other statuses are returned
            // with id left at 0.
            loaded_[fresh] = path;
            id = fresh;
        }
        return result;
    } catch (const EPluginMessage&) {
        Blame(path);
        return std::nullopt;
    }
}

void PluginProcess::Unload(uint32_t id) {
    std::lock_guard lock(mutex_);
    const auto it = loaded_.find(id);
    if (it == loaded_.end()) return;
    const std::string path = it->second;
    // The plug-in is forgotten before asking, so a later respawn does not load it again whatever
    // the process answers.
    loaded_.erase(it);
    lost_.erase(id);
    // A process that is not running has nothing to unload; it is not started for this.
    if (pid_ > 0 && Running())
        Exchange(EncodeUnload(id), -1, Kind::Result, Limits.infoMs, path);
}

std::optional<InfoResult> PluginProcess::Info(uint32_t id, int infoNo) {
    std::lock_guard lock(mutex_);
    const std::string* path = PathOf(id);
    if (!path) return std::nullopt;
    const std::string blamed = *path;
    Reply reply = Exchange(Encode(InfoRequest{id, infoNo}), -1, Kind::Result, Limits.infoMs, blamed);
    if (reply.outcome != Outcome::Answered) return std::nullopt;
    try {
        Reader r = reply.message.Read();
        r.TakeKind();
        return DecodeInfoResult(r);
    } catch (const EPluginMessage&) {
        Blame(blamed);
        return std::nullopt;
    }
}

std::optional<int> PluginProcess::IsSupported(uint32_t id, const std::string& fileName,
                                              const void* head, bool* cancelled) {
    std::lock_guard lock(mutex_);
    if (cancelled) *cancelled = false;
    const std::string* path = PathOf(id);
    if (!path) return std::nullopt;
    const std::string blamed = *path;
    const IsSupportedRequest request{id, fileName,
                                     std::string(static_cast<const char*>(head), kSupportBytes)};
    Reply reply =
        Exchange(Encode(request), -1, Kind::Result, Limits.infoMs, blamed, nullptr, true);
    if (cancelled) *cancelled = reply.outcome == Outcome::Cancelled;
    if (reply.outcome != Outcome::Answered) return std::nullopt;
    try {
        Reader r = reply.message.Read();
        r.TakeKind();
        return DecodeResult(r);
    } catch (const EPluginMessage&) {
        Blame(blamed);
        return std::nullopt;
    }
}

int PluginProcess::DataFd(const char* buf, size_t len, uint64_t& offset, bool& temporary) const {
    const auto* p = reinterpret_cast<const uint8_t*>(buf);
    // Searched from the innermost object outwards. With a 100-byte input, p at offset 40 and len
    // 60 fit, but len 61 does not.
    for (SharedInput* in = currentInput; in; in = in->outer_) {
        if (p >= in->data_ && p <= in->data_ + in->size_ &&
            len <= static_cast<size_t>(in->data_ + in->size_ - p)) {
            // Made when a plug-in first needs it: a file the built-in reader takes costs nothing.
            if (in->fd_ < 0) in->fd_ = SealedCopy(in->data_, in->size_);
            // If the shared copy cannot be made, only this range is copied below.
            if (in->fd_ < 0) break;
            offset = static_cast<uint64_t>(p - in->data_);
            temporary = false;
            return in->fd_;
        }
    }
    offset = 0;
    temporary = true;
    // The caller closes a temporary copy once the exchange is over.
    return SealedCopy(buf, len);
}

bool PluginProcess::PrepareInput(const char* buf, intptr_t len, unsigned flag,
                                 PictureRequest& request, int& fd, bool& temporary) const {
    // For file input, buf is a path and len is the offset into the file.
    if ((flag & SPI_INPUT_MASK) != SPI_INPUT_MEMORY) {
        // The process opens no file: the file goes to it as a descriptor to read, and to the
        // plug-in as memory, from the offset the call names.
        fd = open(buf, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        struct stat st{};
        // The offset may be at most the file size. A 1000-byte file with len 200 gives offset 200
        // and length 800.
        if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && len >= 0 &&
            static_cast<uint64_t>(len) <= static_cast<uint64_t>(st.st_size)) {
            // The input bits become memory while the other flag bits are kept, since the plug-in
            // now reads from the shared descriptor.
            request.flag = (flag & ~SPI_INPUT_MASK) | SPI_INPUT_MEMORY;
            request.offset = static_cast<uint64_t>(len);
            request.len = static_cast<uint64_t>(st.st_size) - request.offset;
            temporary = true;
            return true;
        }
        if (fd >= 0) close(fd);
        fd = -1;
        return false;
    }
    fd = DataFd(buf, static_cast<size_t>(len), request.offset, temporary);
    return fd >= 0;
}

std::optional<PictureInfoResult> PluginProcess::PictureInfo(uint32_t id, const char* buf,
                                                            intptr_t len, unsigned flag,
                                                            bool* cancelled) {
    std::lock_guard lock(mutex_);
    if (cancelled) *cancelled = false;
    const std::string* path = PathOf(id);
    if (!path || len < 0) return std::nullopt;
    const std::string blamed = *path;
    PictureRequest request{id, flag, 0, static_cast<uint64_t>(len), ""};
    int fd = -1;
    bool temporary = false;
    if (!PrepareInput(buf, len, flag, request, fd, temporary)) return std::nullopt;
    Reply reply = Exchange(Encode(Kind::PictureInfo, request), fd, Kind::PictureInfoResult,
                           Limits.infoMs, blamed, nullptr, true);
    // Only temporary descriptors are closed here; a SharedInput closes its own when it ends.
    if (temporary) close(fd);
    if (cancelled) *cancelled = reply.outcome == Outcome::Cancelled;
    if (reply.outcome != Outcome::Answered) return std::nullopt;
    try {
        Reader r = reply.message.Read();
        r.TakeKind();
        return DecodePictureInfoResult(r);
    } catch (const EPluginMessage&) {
        Blame(blamed);
        return std::nullopt;
    }
}

PluginProcess::Outcome PluginProcess::Picture(uint32_t id, const char* buf, intptr_t len,
                                              unsigned flag,
                                              const std::function<bool(int, int)>& progress,
                                              int32_t& result, SPIPicture& picture,
                                              const std::function<void()>& sent) {
    std::lock_guard lock(mutex_);
    const std::string* path = PathOf(id);
    if (!path || len < 0) return Outcome::Failed;
    const std::string blamed = *path;
    PictureRequest request{id, flag, 0, static_cast<uint64_t>(len), ""};
    int fd = -1;
    bool temporary = false;
    if (!PrepareInput(buf, len, flag, request, fd, temporary)) return Outcome::Failed;
    Reply reply = Exchange(Encode(Kind::Picture, request), fd, Kind::PictureResult,
                           Limits.pictureMs, blamed, &progress, false, &sent);
    if (temporary) close(fd);
    if (reply.outcome != Outcome::Answered) return reply.outcome;
    try {
        Reader r = reply.message.Read();
        r.TakeKind();
        PictureResult answer = DecodePictureResult(r);
        result = answer.result;
        // A plug-in failure is a proper answer: result carries its code and picture is left
        // untouched.
        if (result != SPI_SUCCESS) return Outcome::Answered;
        // Bits that are not there, or not sealed, are no picture; the plug-in is not to blame
        // for the size, the process for the seal.
        if (answer.bitsSize > 0 && !picture.bits.Map(reply.message.fd, answer.bitsSize))
            throw EPluginMessage("bits not shared as agreed");
        picture.info = std::move(answer.info);
        // The info is moved in only after the bits have been mapped, so a failed mapping leaves
        // picture.info as it was.
        picture.bitsSize = static_cast<size_t>(answer.bitsSize);
        return Outcome::Answered;
    } catch (const EPluginMessage&) {
        Blame(blamed);
        return Outcome::Failed;
    }
}
