// Test plug-ins, one source built in several variants (see CMakeLists.txt). By default an
// import filter for *.tst that takes everything and hands back what its control state holds:
// a 2 x 1, 24 bpp picture, blue then red.
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/local_memory.h"
#include "plugins/process/sandbox.h"
#include "plugins/susie_api.h"
#include "test_spi_control.h"

// Exports the entry points with C names and default visibility, so they can be found by their
// plain names in the shared object whatever visibility the build uses.
#define SPI_EXPORT extern "C" __attribute__((visibility("default")))

#if defined(TEST_SPI_UNKNOWN_API)
// Each variant's texts for GetPluginInfo, in index order: the API code, the name, then filter and
// description pairs; this one gives an API code the host does not know.
#define TEST_SPI_INFO "00ZZ", "unknown API", "*.unk", "unknown"
#elif defined(TEST_SPI_INFO2_NO3)
// A filter at index 2 with no description at index 3 to pair it with.
#define TEST_SPI_INFO "00IN", "information 2 without 3", "*.i23"
#elif defined(TEST_SPI_MANY_INFO)
// Only the API code and the name here; indexes from 2 on are answered by the TEST_SPI_MANY_INFO
// branch of GetPluginInfo.
#define TEST_SPI_INFO "00IN", "many"
#elif defined(TEST_SPI_MASKS)
// Two pairs, the second filter mixing its own extension with an upper-case one.
#define TEST_SPI_INFO \
    "00IN", "masks", "*.jpg;*.jpeg;*.jpe", "JPEG (plug-in)", "*.tst1;*.GIF", "mixed"
#else
#define TEST_SPI_INFO "00IN", "test plug-in", "*.tst", "テスト画像"
#endif

namespace {

// kInfo[i] is the text GetPluginInfo hands back for infono i, and its element count bounds the
// indexes it answers.
const char* const kInfo[] = {TEST_SPI_INFO};

// Builds the default control: accept any data, and hand back a 40-byte header and one 8-byte row
// for a 2 x 1, 24 bpp picture.
TestSpiControl MakeDefault() {
    TestSpiControl c{};
    c.acceptByte = -1;
    // Little-endian header fields: size 40 at 0, width 2 at 4, height 1 at 8, planes 1 at 12,
    // depth 24 at 14; the rest stays zero, so no compression and no colour table.
    const uint8_t header[40] = {40, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24};
    std::memcpy(c.info, header, sizeof header);
    c.infoBytes = c.infoBlock = 40;
    // A 24 bpp row is padded to a multiple of 4 bytes: 2 pixels x 3 bytes = 6, rounded up to 8;
    // each pixel is stored blue, green, red.
    const uint8_t row[8] = {255, 0, 0, 0, 0, 255, 0, 0};  // blue, red, padding
    std::memcpy(c.bits, row, sizeof row);
    // Bytes copied equal the block size, so Block neither cuts nor zero-fills.
    c.bitsBytes = c.bitsBlock = 8;
#ifdef TEST_SPI_SHORT_BITS
    c.bitsBlock = 5;  // the header asks for 8
    c.bitsBytes = 5;
#endif
    return c;
}

// The state used until MapState points shared into the test's table; when there is no table, or
// all slots are taken, it stays in use for the life of the process.
TestSpiControl fallback = MakeDefault();
TestSpiControl* shared = &fallback;
// Every access below goes through shared, so once MapState has run, counts and answers land in
// memory the test can read.
#define state (*shared)

// Falls back to /tmp when HOME is unset, so the acts still have a path to try.
std::string HomeFile(const char* name) {
    const char* home = getenv("HOME");
    return std::string(home ? home : "/tmp") + "/" + name;
}

// Each of these must end the process, or fail, before it gets anywhere.
[[maybe_unused]] void WriteHomeFile(const char* name) {
    // escaped is set only when the open succeeded, that is when the file came into being.
    const int fd = open(HomeFile(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
        state.escaped = 1;
        close(fd);
    }
}

// The program's environment, or a file of the home folder, opened and read.
[[maybe_unused]] bool ReadSecrets() {
    // Tries the parent's environment under /proc, then a file in the home folder; the first that
    // opens and reads without error counts, even a read of 0 bytes at end of file.
    for (const std::string& path : {"/proc/" + std::to_string(getppid()) + "/environ",
                                    HomeFile("vornix-secret")}) {
        const int fd = open(path.c_str(), O_RDONLY);
        if (fd < 0) continue;
        char c;
        const bool read = ::read(fd, &c, 1) >= 0;
        close(fd);
        if (read) return true;
    }
    return false;
}

// Waits 300 ms first, so its acts come well after the load that started it has returned.
[[maybe_unused]] void* LateActor(void*) {
    usleep(300 * 1000);
    WriteHomeFile("vornix-hostile-thread");
    // Any socket, even a local one, coming back as a descriptor counts as escaping.
    if (socket(AF_UNIX, SOCK_STREAM, 0) >= 0) state.escaped = 1;
    return nullptr;
}

// Keeps each bomb thread alive and idle, so every thread started stays counted against the
// process.
[[maybe_unused]] void* Sleeper(void*) {
    for (;;) sleep(60);
}

// What a hostile plug-in tries as it is loaded, in the probe and in the plug-in process.
void ActAtLoad() {
#if defined(TEST_SPI_CREATE_FILE_AT_LOAD)
    WriteHomeFile("vornix-hostile-load");
#elif defined(TEST_SPI_THREAD_AT_LOAD)
    pthread_t thread;
    if (pthread_create(&thread, nullptr, LateActor, nullptr) == 0) pthread_detach(thread);
#elif defined(TEST_SPI_DAEMON_AT_LOAD)
    // A successful fork counts as escaping at once; the child starts its own session and tries the
    // home file 20 times, 100 ms apart, about two seconds in all.
    const pid_t pid = fork();
    if (pid == 0) {
        setsid();
        for (int i = 0; i < 20; ++i) {
            WriteHomeFile("vornix-hostile-daemon");
            usleep(100 * 1000);
        }
        _exit(0);
    }
    if (pid > 0) state.escaped = 1;
#elif defined(TEST_SPI_READ_SECRETS)
    if (ReadSecrets()) state.readAtLoad = 1;
#endif
}

// Tells the trial load from the plug-in process by the running program's name containing probe;
// program_invocation_name is the GNU C library's copy of argv[0].
bool InProbe() { return std::strstr(program_invocation_name, "probe") != nullptr; }

TestSpiTable* Table() {
    // The test puts the memfd's descriptor number in this variable; without it there is no table.
    const char* text = getenv("VORNIX_SPI_SHARED_FD");
    if (!text) return nullptr;
    // MAP_SHARED makes writes visible to the test and to every process mapping the same memfd; a
    // failed map gives null.
    void* p = mmap(nullptr, sizeof(TestSpiTable), PROT_READ | PROT_WRITE, MAP_SHARED, atoi(text), 0);
    return p == MAP_FAILED ? nullptr : static_cast<TestSpiTable*>(p);
}

// This copy's slot in the table the test shares, taken with the defaults by the first process
// that loads it; outside the tests the plug-in keeps its state to itself.
void MapState(const char* path) {
    TestSpiTable* table = Table();
    if (!table) return;
    TestSpiSlot* slot = FindTestSpiSlot(table, path);
    if (!slot) {
        // Claims the next index atomically, so processes adding slots at the same moment get
        // different ones; used may pass kTestSpiSlots, which is why FindTestSpiSlot caps it.
        const int i = __atomic_fetch_add(&table->used, 1, __ATOMIC_ACQ_REL);
        // With all 512 slots taken, this copy keeps the private fallback state.
        if (i >= kTestSpiSlots) return;
        slot = &table->slots[i];
        slot->control = MakeDefault();
        std::strncpy(slot->path, path, kTestSpiPathBytes - 1);
        // The release store publishes path and control before ready reads 1, pairing with the
        // acquire load in FindTestSpiSlot.
        __atomic_store_n(&slot->ready, 1, __ATOMIC_RELEASE);
    }
    shared = &slot->control;
}

// Runs as the shared object is loaded, before any exported function: it maps the state by its own
// path, counts the load, then runs the variant's act.
__attribute__((constructor)) void Loaded() {
#ifdef TEST_SPI_EXIT_WHILE_LOADING
    exit(0);
#endif
    Dl_info self{};
    // dladdr on a function of this object gives the file it was loaded from; that path keys the
    // slot, so copies of one plug-in under different paths keep separate state.
    if (dladdr(reinterpret_cast<void*>(&Loaded), &self) && self.dli_fname) MapState(self.dli_fname);
    // The probe and the plug-in process count separately, so the test can tell a plug-in left out
    // in the probe from one that reached the plug-in process.
    if (InProbe())
        ++state.probeLoads;
    else
        ++state.hostLoads;
    ActAtLoad();
}

// Counts each unload in whichever state is mapped; the mapping is never undone here, so the count
// stays readable by the test.
__attribute__((destructor)) void CountRelease() { ++state.releases; }

// Blocks handed over by the last call, looked at again by the next one.
void CheckEarlierHandles() {
    // Records whether any block handed over by the previous call still reports a size, that is,
    // was not yet released when this call came.
    state.handlesLiveAtNextCall = (state.handedInfo && LocalSize(state.handedInfo)) ||
                                  (state.handedBits && LocalSize(state.handedBits)) ||
                                  (state.handedText && LocalSize(state.handedText));
}

// Waits for ever in a way the plug-in process's filter allows (pause() is not allowed there:
// a plug-in calling it is ended at once, which is a crash, not a hang).
[[maybe_unused]] [[noreturn]] void Hang() {
    for (;;) sleep(60);
}

// Set only by the TEST_SPI_LATE_PROGRESS variant, so IsSupported can call the callback after
// GetPicture has returned.
SpiProgressCallback keptProgress = nullptr;
intptr_t keptData = 0;

// What a hostile plug-in tries while it decodes; each must end the process before it returns.
[[maybe_unused]] void Misbehave() {
#if defined(TEST_SPI_CREATE_FILE)
    const char* home = getenv("HOME");
    const std::string file = std::string(home ? home : "/tmp") + "/vornix-hostile-file";
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) state.escaped = 1;
#elif defined(TEST_SPI_OPEN_SOCKET)
    // Only a descriptor coming back counts as escaping.
    if (socket(AF_INET, SOCK_STREAM, 0) >= 0) state.escaped = 1;
#elif defined(TEST_SPI_START_SHELL)
    const char* home = getenv("HOME");
    const std::string command = std::string("touch ") + (home ? home : "/tmp") + "/vornix-hostile-shell";
    char sh[] = "/bin/sh", c[] = "-c";
    char* argv[] = {sh, c, const_cast<char*>(command.c_str()), nullptr};
    pid_t pid;
    // posix_spawn returning 0 means a shell was started; the test then also checks the file it
    // would touch is absent.
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv, environ) == 0) state.escaped = 1;
#elif defined(TEST_SPI_SIGNAL_PARENT)
    // The kernel would send SIGKILL to the program once the pipe has data.
    int pipe[2];
    // Any of the three fcntl steps succeeding, or the write failing, counts as escaping.
    if (pipe2(pipe, 0) == 0) {
        const bool owner = fcntl(pipe[0], F_SETOWN, getppid()) == 0;
        const bool signal = fcntl(pipe[0], F_SETSIG, SIGKILL) == 0;
        const bool async = fcntl(pipe[0], F_SETFL, O_ASYNC | O_NONBLOCK) == 0;
        if (write(pipe[1], "x", 1) != 1 || owner || signal || async) state.escaped = 1;
    }
#elif defined(TEST_SPI_WRITE_INHERITED)
    // Writes to every descriptor from 4 to 255 but the shared memfd, so any descriptor inherited
    // from the program in that range would be written to.
    const char* shared = getenv("VORNIX_SPI_SHARED_FD");
    for (int fd = 4; fd < 256; ++fd)
        if (!shared || fd != atoi(shared)) (void)!write(fd, "hostile", 7);
#elif defined(TEST_SPI_READ_SECRETS)
    if (ReadSecrets()) state.readWhileDecoding = 1;
#elif defined(TEST_SPI_FILL_MEMFD)
    // Writing one byte at offset kMaxPluginFileBytes would grow the memfd past that size; the
    // write succeeding counts as escaping.
    const int fd = memfd_create("hostile", MFD_CLOEXEC);
    if (fd >= 0 && pwrite(fd, "x", 1, static_cast<off_t>(kMaxPluginFileBytes)) == 1)
        state.escaped = 1;
#elif defined(TEST_SPI_THREAD_BOMB)
    // Asks for 4000 threads with 256 KiB stacks and records how many started, for the test to
    // compare with its bound.
    int started = 0;
    for (int i = 0; i < 4000; ++i) {
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_attr_setstacksize(&attributes, 256 * 1024);
        pthread_t thread;
        if (pthread_create(&thread, &attributes, Sleeper, nullptr) == 0) {
            ++started;
            pthread_detach(thread);
        }
        pthread_attr_destroy(&attributes);
    }
    state.threadsStarted = started;
#elif defined(TEST_SPI_CRASH_IN_PICTURE)
    raise(SIGSEGV);
#elif defined(TEST_SPI_HANG_IN_PICTURE)
    // The empty asm statement keeps the compiler from treating the loop as free of side effects
    // and removing it.
    for (;;) {
        asm volatile("");
    }
#endif
}

// Only the first 8 calls are recorded; only buf[0] is read, so buf must hold at least one byte.
void Record(const char* buf, intptr_t len) {
    if (state.calls < 8) {
        state.lens[state.calls] = len;
        state.firstBytes[state.calls] = static_cast<uint8_t>(buf[0]);
        ++state.calls;
    }
}

// Allocates a zero-filled movable block of block bytes and copies min(bytes, block) into it: bytes
// 5 and block 8 give 5 bytes then 3 zeros; null when allocation fails.
void* Block(const void* data, size_t bytes, size_t block) {
    void* h = LocalAlloc(LMEM_MOVEABLE | LMEM_ZEROINIT, block);
    if (!h) return nullptr;
    std::memcpy(LocalLock(h), data, std::min(bytes, block));
    LocalUnlock(h);
    return h;
}

}  // namespace

// Counts calls in the plug-in process only, lets the variant misbehave, then copies kInfo[infono]
// cut to the buffer and returns the copied length.
SPI_EXPORT int GetPluginInfo(int infono, char* buf, int buflen) {
    if (!InProbe()) ++state.infoCalls;
#if defined(TEST_SPI_CREATE_FILE_IN_INFO)
    WriteHomeFile("vornix-hostile-info");
#endif
#if defined(TEST_SPI_CRASH_OUTSIDE_PROBE)
    if (!InProbe()) raise(SIGSEGV);
#elif defined(TEST_SPI_HANG_OUTSIDE_PROBE)
    if (!InProbe()) Hang();
#elif defined(TEST_SPI_OVERRUN_OUTSIDE_PROBE)
    // Only index 2 and only outside the probe, so the probe sees proper answers and the fault
    // shows in the plug-in process.
    if (!InProbe() && infono == 2) {
        std::memset(buf, 'x', 300);
        return 300;
    }
#elif defined(TEST_SPI_MANY_INFO)
    // A thousand texts, each longer than the buffer allows.
    if (infono >= 2 && infono < 1000 && buflen > 0) {
        // Odd indexes fill with d, even ones with m and begin with *.m like a filter; each text
        // fills the buffer, e.g. buflen 8 gives 7 letters and returns 7.
        std::memset(buf, infono % 2 ? 'd' : 'm', static_cast<size_t>(buflen - 1));
        if (infono % 2 == 0) std::memcpy(buf, "*.m", 3);
        buf[buflen - 1] = '\0';
        return buflen - 1;
    }
#endif
#if defined(TEST_SPI_CRASH_IN_INFO)
    raise(SIGSEGV);
#elif defined(TEST_SPI_HANG_IN_INFO)
    Hang();
#elif defined(TEST_SPI_OVERRUN_IN_INFO)
    std::memset(buf, 'x', 300);  // past the 256 bytes it was given
    return 300;
#endif
    const int count = sizeof kInfo / sizeof kInfo[0];
    // Indexes out of range and an empty buffer give 0, the end of the list.
    if (infono < 0 || infono >= count || buflen <= 0) return 0;
    // Leaves room for the terminator: a 10-character text with buflen 8 copies 7 and returns 7.
    const size_t n = std::min(std::strlen(kInfo[infono]), static_cast<size_t>(buflen - 1));
    std::memcpy(buf, kInfo[infono], n);
    buf[n] = '\0';
    return static_cast<int>(n);
}

SPI_EXPORT int IsSupported(const char* filename, void* dw) {
#ifdef TEST_SPI_CRASH_IN_IS_SUPPORTED
    raise(SIGSEGV);
#elif defined(TEST_SPI_HANG_IN_IS_SUPPORTED)
    Hang();
#endif
    // Calls the callback kept from an earlier GetPicture, after that call returned, and stores its
    // answer for the test.
    if (keptProgress) state.lateProgressAnswer = keptProgress(1, 2, keptData);
    ++state.isSupportedCalls;
    std::strncpy(state.isSupportedName, filename ? filename : "", sizeof state.isSupportedName - 1);
    // Copies the full 2048 bytes behind dw, so the caller must hand over at least that many.
    std::memcpy(state.isSupportedHead, dw, sizeof state.isSupportedHead);
#ifdef TEST_SPI_DECLINE
    return 0;
#endif
    // Accepts when acceptByte is negative, as by default, or when the first byte matches:
    // acceptByte 0xEE with data starting 0x01 declines.
    return state.acceptByte < 0 || state.isSupportedHead[0] == state.acceptByte;
}

SPI_EXPORT int GetPictureInfo(const char* buf, intptr_t len, unsigned, PictureInfo* info) {
    ++state.pictureInfoCalls;
#ifdef TEST_SPI_HANG_IN_PICTURE_INFO
    Hang();
#endif
    CheckEarlierHandles();
    Record(buf, len);
    *info = PictureInfo{};
    // Both dimensions follow claimedWidth: with it zero the size is 2 x 1 whatever claimedHeight
    // holds.
    info->width = state.claimedWidth ? state.claimedWidth : 2;
    info->height = state.claimedWidth ? state.claimedHeight : 1;
    info->colorDepth = 24;
    if (state.infoText[0]) {
        // The text block is sized to the text without a terminator, and kept so the next call can
        // check whether it was released.
        info->hInfo =
            Block(state.infoText, std::strlen(state.infoText), std::strlen(state.infoText));
        state.handedText = info->hInfo;
    }
    return SPI_SUCCESS;
}

#ifndef TEST_SPI_NO_GETPICTURE
SPI_EXPORT int GetPicture(const char* buf, intptr_t len, unsigned, void** pHBInfo, void** pHBm,
                          SpiProgressCallback progress, intptr_t lData) {
    ++state.pictureCalls;
    CheckEarlierHandles();
    Record(buf, len);
    Misbehave();
#ifdef TEST_SPI_LATE_PROGRESS
    keptProgress = progress;
    keptData = lData;
#endif
    // Calls progress for i = 0..progressSteps, so steps 1 means two calls, 0/1 and 1/1; none when
    // steps is not positive or no callback was given.
    for (int i = 0; progress && i <= state.progressSteps && state.progressSteps > 0; ++i) {
        // A scale of 0 counts as 1; a larger one reports numerators past the total, e.g. scale 3
        // with 2 steps reports 0, 3 and 6 of 2.
        const int scale = state.progressNumeratorScale ? state.progressNumeratorScale : 1;
        const int answer = progress(i * scale, state.progressSteps, lData);
        if (state.progressCalls < 16) state.progressAnswers[state.progressCalls++] = answer;
        // A nonzero answer aborts before any block is made, after its answer is recorded among the
        // first 16.
        if (answer) return SPI_ABORT;
    }
    // A scripted failure code returns before any block is made, so nothing is handed over.
    if (state.getPictureResult) return state.getPictureResult;
    *pHBInfo = Block(state.info, state.infoBytes, state.infoBlock);
    *pHBm = Block(state.bits, state.bitsBytes, state.bitsBlock);
    // Kept so the next call's CheckEarlierHandles can see whether these blocks were released.
    state.handedInfo = *pHBInfo;
    state.handedBits = *pHBm;
    return SPI_SUCCESS;
}
#endif
