// What a user waits for: each command on a big picture as the menu runs it (the Editor and
// ApplyEffect, with a host that draws nothing), and opening and saving, each as a multiple of a
// yardstick timed in the same process: memcpy of the document's bytes, or for the files the
// library or system call alone. `--fresh` runs every sample in a new forked process that has done
// nothing but set the scene up, which is what the first command after opening a picture costs;
// `--pause MS` lets that process idle between setting up and the command, as a user does while
// looking at the picture and selecting.
//
// `--speedup` times each command with one worker thread and with `--threads` (all processors
// unless given) in turn, in pairs, and gives the median of the pairs' ratios: a machine whose
// speed drifts between runs moves both halves of a pair alike.
//
//   command_costs [--size WxH] [--samples N] [--threads N] [--fresh] [--pause MS] [--only NAME]
//                 [--speedup] [--verbose]   (also every sample)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <jpeglib.h>
}

#include "settings/settings.h"
#include "noise_picture.h"
#include "photo_picture.h"
#include "canvas/editor.h"
#include "effects/apply_effect.h"
#include "formats/bmp_codec.h"
#include "formats/colour_descriptions.h"
#include "formats/jpeg_codec.h"
#include "platform/worker_threads.h"
#include "support/host.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// Draws nothing and keeps nothing; the clipboard hands out whatever the scene put there.
class SilentHost : public Host {
  public:
    std::optional<Bitmap> clipboard;
    void ShowErrorMessage(const std::string&) override {}
    int AskYesNo(const std::string&) override { return 6; }
    void ShowInfoMessage(const std::string&) override {}
    void ShowPlainMessage(const std::string&) override {}
    void SendWindowMessage(uint32_t, int32_t, intptr_t, intptr_t) override {}
    std::optional<std::string> ShowOpenDialog(const FileDialogSetup&) override { return {}; }
    std::optional<std::string> ShowSaveDialog(const FileDialogSetup&) override { return {}; }
    void SetCaption(const std::string&) override {}
    void ShowNewView(int, int) override {}
    void ViewChanged(const Rect&) override {}
    void SetStatusText(const std::string&) override {}
    void SetViewPointer(PointerShape) override {}
    void SetScreenPointer(PointerShape) override {}
    void RestoreScreenPointer() override {}
    Point ScrollPosition() override { return {}; }
    void SetScrollPosition(const Point&) override {}
    Point ClientSize() override { return {1024, 768}; }
    bool ClipboardHasBitmap() override { return clipboard.has_value(); }
    // The desktop's decoding is not ours to time: the scene prepared the picture beforehand.
    std::optional<Bitmap> ClipboardBitmap() override {
        std::optional<Bitmap> b = std::move(clipboard);
        clipboard.reset();
        return b;
    }
    void SetClipboardBitmap(const Bitmap&) override {}
    bool WindowEnabled() override { return true; }
    void ApplyCommandState(const std::map<std::string, bool>&) override {}
    void ShowModeChecks() override {}
};

int gWidth = 8000, gHeight = 6000;

// Pseudo-random bytes of the document's size.
Bitmap NoisePicture() { return ::NoisePicture(gWidth, gHeight, pf24bit); }

Bitmap PhotoPicture() { return PhotoLikePicture(gWidth, gHeight, 32, 24, 64); }

size_t DocumentBytes() { return RowStride(gWidth, pf24bit) * static_cast<size_t>(gHeight); }

// memcpy of the document's bytes between two buffers already mapped and touched.
double MemcpySeconds() {
    static std::vector<uint8_t> from(DocumentBytes(), 1), to(DocumentBytes(), 2);
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
        const auto start = Clock::now();
        std::memcpy(to.data(), from.data(), from.size());
        asm volatile("" : : "r"(to.data()) : "memory");
        best = std::min(best, Seconds(start));
    }
    return best;
}

struct Scene {
    SilentHost host;
    Editor editor{host};
    void Load(Bitmap picture, int moveMode, ColourProfile profile = {}) {
        settings = Settings{};
        settings.val_fldmode = moveMode;
        editor.LoadPicture(std::move(picture), std::move(profile));
        editor.WindowShown(false);
        editor.ApplyMoveMode();
    }
};

// One operation: `setup` builds the scene once, `prepare` runs untimed before each sample,
// `run` is timed, `after` runs untimed after it. `yardstick` gives the seconds to compare with.
struct Operation {
    std::string name;
    double target;
    std::function<void(Scene&)> setup;
    std::function<void(Scene&)> prepare;
    std::function<void(Scene&)> run;
    std::function<void(Scene&)> after;
    std::function<double()> yardstick = MemcpySeconds;
    std::string yardstickName = "memcpy";
};

const char* kJpegPath = "/tmp/vornix-command-costs.jpg";
const char* kTaggedJpegPath = "/tmp/vornix-command-costs-tagged.jpg";
const char* kBmpPath = "/tmp/vornix-command-costs.bmp";
const char* kOutPath = "/tmp/vornix-command-costs-out";

std::vector<uint8_t> ReadAll(const char* path) {
    std::vector<uint8_t> bytes;
    const int fd = open(path, O_RDONLY);
    if (fd < 0) return bytes;
    const off_t size = lseek(fd, 0, SEEK_END);
    bytes.resize(static_cast<size_t>(size));
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = pread(fd, bytes.data() + done, bytes.size() - done, done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    close(fd);
    return bytes;
}

// The bytes as a save must put them: into a new file that reaches the disk and then takes the
// old one's name. Writing over the old file instead would reuse the memory its pages are
// given back, which a save that keeps the old file until the new one is complete cannot.
void WriteAllDurably(const char* path, const std::vector<uint8_t>& bytes) {
    const std::string temporary = std::string(path) + ".new";
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    size_t done = 0;
    while (fd >= 0 && done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    if (fd < 0) return;
    fsync(fd);
    close(fd);
    rename(temporary.c_str(), path);
    const int folder = open("/tmp", O_RDONLY | O_DIRECTORY);
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
}

// libjpeg alone, into a buffer of our own.
double DecodeJpegAloneSeconds() {
    const std::vector<uint8_t> file = ReadAll(kJpegPath);
    const auto start = Clock::now();
    jpeg_decompress_struct d{};
    jpeg_error_mgr err;
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, file.data(), file.size());
    jpeg_read_header(&d, TRUE);
    d.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&d);
    const size_t stride = static_cast<size_t>(d.output_width) * 3;
    std::unique_ptr<uint8_t[]> pixels(new uint8_t[stride * d.output_height]);
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = pixels.get() + stride * d.output_scanline;
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return Seconds(start);
}

double EncodeJpegAloneSeconds(const Bitmap& picture) {
    const auto start = Clock::now();
    jpeg_compress_struct c{};
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = static_cast<JDIMENSION>(picture.width());
    c.image_height = static_cast<JDIMENSION>(picture.height());
    c.input_components = 3;
    c.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 75, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(picture.scanLine(static_cast<int>(c.next_scanline)));
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::free(out);
    return Seconds(start);
}

std::vector<Operation> Operations() {
    std::vector<Operation> ops;
    struct EffectCase {
        const char* name;
        TEffectKind kind;
        int angle;
        bool to24;
        double target;
    };
    const EffectCase effects[] = {
        {"invert", ekInverseRGB, 0, true, 4},  {"grayscale", ekGrayscale, 0, true, 5},
        {"emboss", ekEmboss, 0, true, 5},      {"rotate180", ekRotate, 180, false, 5},
        {"rotate90", ekRotate, 90, false, 8},  {"rotate270", ekRotate, 270, false, 8},
    };
    for (int mode : {0, 1})
        for (const EffectCase& e : effects)
            ops.push_back({std::string(e.name) + (mode == 0 ? "/frame" : "/whole"), e.target,
                           [mode](Scene& s) {
                               s.Load(NoisePicture(), mode);
                               s.editor.SelectAll();
                           },
                           // Undo leaves the contents lifted; the command as a user first
                           // gives it lifts them, so each sample starts from the rectangle
                           // alone, as the first run in a process does.
                           [](Scene& s) {
                               if (!s.editor.sel.lifted) return;
                               s.editor.ClearRange();
                               s.editor.SelectAll();
                           },
                           [e](Scene& s) { RunEffectCommand(s.editor, e.kind, e.angle, e.to24); },
                           [](Scene& s) { s.editor.Undo(); }});
    // The first command on a picture opened from a file rather than made in memory.
    ops.push_back({"rotate90/opened", 8,
                   [](Scene& s) {
                       s.Load(ReadJpegFile(kJpegPath), 0);
                       s.editor.SelectAll();
                   },
                   [](Scene&) {}, [](Scene& s) { RunEffectCommand(s.editor, ekRotate, 90, false); },
                   [](Scene& s) { s.editor.Undo(); }});
    ops.push_back({"undo", 2, [](Scene& s) { s.Load(NoisePicture(), 0); },
                   [](Scene& s) {
                       s.editor.SelectAll();
                       RunEffectCommand(s.editor, ekInverseRGB, 0, true);
                   },
                   [](Scene& s) { s.editor.Undo(); }, [](Scene&) {}});
    ops.push_back({"selectall+copy", 2, [](Scene& s) { s.Load(NoisePicture(), 0); },
                   [](Scene& s) { s.editor.ClearRange(); },
                   [](Scene& s) {
                       s.editor.SelectAll();
                       s.editor.Copy();
                   },
                   [](Scene&) {}});
    ops.push_back({"paste", 3, [](Scene& s) { s.Load(NoisePicture(), 0); },
                   [](Scene& s) { s.host.clipboard = NoisePicture(); },
                   [](Scene& s) { s.editor.Paste(); }, [](Scene& s) { s.editor.Undo(); }});
    ops.push_back({"cut", 3, [](Scene& s) { s.Load(NoisePicture(), 0); },
                   [](Scene& s) { s.editor.SelectAll(); }, [](Scene& s) { s.editor.Cut(); },
                   [](Scene& s) { s.editor.Undo(); }});
    ops.push_back({"open-jpeg", 1.2, [](Scene&) {}, [](Scene&) {},
                   [](Scene& s) { s.Load(ReadJpegFile(kJpegPath), 0); }, [](Scene&) {},
                   DecodeJpegAloneSeconds, "libjpeg decode"});
    // A photo with a wide-gamut profile against the same photo untagged, both opened as the
    // document opens them.
    ops.push_back({"open-tagged-jpeg", 1.15, [](Scene&) {}, [](Scene&) {},
                   [](Scene& s) {
                       ColourProfile profile;
                       Bitmap picture = ReadJpegFile(kTaggedJpegPath, &profile);
                       if (profile.IsSrgb()) std::abort();
                       s.Load(std::move(picture), 0, std::move(profile));
                   },
                   [](Scene&) {},
                   [] {
                       static Scene scene;  // kept, as the timed scene is
                       const auto start = Clock::now();
                       ColourProfile profile;
                       scene.Load(ReadJpegFile(kJpegPath, &profile), 0, std::move(profile));
                       return Seconds(start);
                   },
                   "the untagged open"});
    // Where an open's time goes beyond the decode: our decoder alone, without the view.
    ops.push_back({"jpeg-decode", 1.2, [](Scene&) {}, [](Scene&) {},
                   [](Scene&) {
                       const Bitmap b = ReadJpegFile(kJpegPath);
                       asm volatile("" : : "r"(b.scanLine(0)) : "memory");
                   },
                   [](Scene&) {}, DecodeJpegAloneSeconds, "libjpeg decode"});
    ops.push_back({"open-bmp", 1.5, [](Scene&) {}, [](Scene&) {},
                   [](Scene& s) { s.Load(ReadBmpFile(kBmpPath), 0); }, [](Scene&) {},
                   [] {
                       const auto start = Clock::now();
                       const std::vector<uint8_t> bytes = ReadAll(kBmpPath);
                       asm volatile("" : : "r"(bytes.data()) : "memory");
                       return Seconds(start);
                   },
                   "read the file"});
    ops.push_back({"save-bmp", 1.3, [](Scene& s) { s.Load(PhotoPicture(), 0); }, [](Scene&) {},
                   [](Scene& s) { WriteBmpFile(s.editor.document, kOutPath); }, [](Scene&) {},
                   [] {
                       static const std::vector<uint8_t> bytes = ReadAll(kBmpPath);
                       const auto start = Clock::now();
                       WriteAllDurably(kOutPath, bytes);
                       return Seconds(start);
                   },
                   "write the bytes durably"});
    // Where a save's time goes beyond the encode: our encoder into memory, without the file.
    ops.push_back({"jpeg-to-memory", 1.1, [](Scene& s) { s.Load(PhotoPicture(), 0); },
                   [](Scene&) {},
                   [](Scene& s) {
                       const std::vector<uint8_t> bytes = WriteJpeg(s.editor.document, 75, false, false);
                       asm volatile("" : : "r"(bytes.data()) : "memory");
                   },
                   [](Scene&) {},
                   [] {
                       static const Bitmap picture = PhotoPicture();
                       return EncodeJpegAloneSeconds(picture);
                   },
                   "libjpeg encode"});
    ops.push_back({"save-jpeg", 1.1, [](Scene& s) { s.Load(PhotoPicture(), 0); }, [](Scene&) {},
                   [](Scene& s) { WriteJpegFile(s.editor.document, kOutPath, 75, false, false); },
                   [](Scene&) {},
                   [] {
                       static const Bitmap picture = PhotoPicture();
                       return EncodeJpegAloneSeconds(picture);
                   },
                   "libjpeg encode"});
    return ops;
}

struct Sample {
    double seconds = 0;
    double yardstick = 0;
    double faults = 0;           // minor page faults during the command (fresh only)
    double freshYardstick = 0;   // memcpy into untouched pages (fresh only)
};

// Steady state: two untimed rounds first, then `samples` timed ones, in this process. The blocks
// made ready after opening are waited for first: a thread still faulting them in would take a
// core from the command, which a user who has just looked at the picture never sees.
std::vector<Sample> Steady(const Operation& op, int samples) {
    Scene scene;
    op.setup(scene);
    while (PreparingSpareBlock()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::vector<Sample> out;
    for (int i = 0; i < samples + 2; ++i) {
        op.prepare(scene);
        const auto start = Clock::now();
        op.run(scene);
        const double seconds = Seconds(start);
        op.after(scene);
        if (i >= 2) out.push_back({seconds, op.yardstick()});
    }
    return out;
}

// Steady state with the thread count alternating: {seconds with 1, seconds with `threads`}.
std::vector<std::array<double, 2>> SteadyPairs(const Operation& op, int samples, int threads) {
    Scene scene;
    op.setup(scene);
    while (PreparingSpareBlock()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::vector<std::array<double, 2>> out;
    for (int i = 0; i < samples + 2; ++i) {
        std::array<double, 2> pair{};
        for (int k = 0; k < 2; ++k) {
            // The order flips each round, so neither count always runs on a warmer cache.
            const int slot = (i + k) % 2;
            SetWorkerThreads(slot == 0 ? 1 : threads);
            op.prepare(scene);
            const auto start = Clock::now();
            op.run(scene);
            pair[slot] = Seconds(start);
            op.after(scene);
        }
        if (i >= 2) out.push_back(pair);
    }
    return out;
}

long MinorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Runs `work` in a new process and returns the numbers it wrote back, or negatives on failure.
std::array<double, 2> InChild(const std::function<std::array<double, 2>()>& work) {
    int fds[2];
    if (pipe(fds) != 0) return {-1, -1};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const std::array<double, 2> v = work();
        if (write(fds[1], v.data(), sizeof v) != sizeof v) _exit(1);
        _exit(0);
    }
    close(fds[1]);
    std::array<double, 2> v{-1, -1};
    if (read(fds[0], v.data(), sizeof v) != sizeof v) v = {-1, -1};
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return v;
}

// memcpy of the document's bytes into pages the process has never touched, as a command that
// takes a fresh block gets them.
double MemcpyIntoFreshPagesSeconds() {
    std::vector<uint8_t> from(DocumentBytes(), 1);
    std::unique_ptr<uint8_t[]> to(new uint8_t[DocumentBytes()]);
    const auto start = Clock::now();
    std::memcpy(to.get(), from.data(), from.size());
    asm volatile("" : : "r"(to.get()) : "memory");
    return Seconds(start);
}

// The first run in a fresh process: each sample and each yardstick in a process of its own.
std::vector<Sample> Fresh(const Operation& op, int samples, int pauseMs) {
    std::vector<Sample> out;
    for (int i = 0; i < samples; ++i) {
        const std::array<double, 2> run = InChild([&]() -> std::array<double, 2> {
            Scene scene;
            op.setup(scene);
            op.prepare(scene);
            if (pauseMs > 0) usleep(static_cast<useconds_t>(pauseMs) * 1000);
            const long faults = MinorFaults();
            const auto start = Clock::now();
            op.run(scene);
            const double seconds = Seconds(start);
            return {seconds, static_cast<double>(MinorFaults() - faults)};
        });
        // The yardstick's process is set up and idles as the command's did: memory given back
        // moments before is cheaper to take again than memory the system has let go of (on a
        // virtual machine that hands free memory back to its host, several times cheaper).
        const std::array<double, 2> yardstick =
            InChild([&]() -> std::array<double, 2> {
                Scene scene;
                op.setup(scene);
                op.prepare(scene);
                if (pauseMs > 0) usleep(static_cast<useconds_t>(pauseMs) * 1000);
                return {op.yardstick(), op.yardstickName == "memcpy" ? MemcpyIntoFreshPagesSeconds() : 0};
            });
        out.push_back({run[0], yardstick[0], run[1], yardstick[1]});
    }
    return out;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int samples = 5, threads = 0, pauseMs = 0;
    bool fresh = false, verbose = false, speedup = false;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--size" && i + 1 < argc) {
            std::sscanf(argv[++i], "%dx%d", &gWidth, &gHeight);
        } else if (a == "--samples" && i + 1 < argc) {
            samples = std::atoi(argv[++i]);
        } else if (a == "--threads" && i + 1 < argc) {
            threads = std::atoi(argv[++i]);
        } else if (a == "--pause" && i + 1 < argc) {
            pauseMs = std::atoi(argv[++i]);
        } else if (a == "--fresh") {
            fresh = true;
        } else if (a == "--speedup") {
            speedup = true;
        } else if (a == "--verbose") {
            verbose = true;
        } else if (a == "--only" && i + 1 < argc) {
            only = argv[++i];
        } else {
            std::fprintf(stderr,
                         "usage: %s [--size WxH] [--samples N] [--threads N] [--fresh] "
                         "[--pause MS] [--only NAME] [--speedup] [--verbose]\n",
                         argv[0]);
            return 2;
        }
    }
    if (threads > 0) SetWorkerThreads(threads);
    const int workers = WorkerThreads();

    // The files the open and save figures use, written once.
    WriteJpegFile(PhotoPicture(), kJpegPath, 90, false, false);
    const uint32_t adobeRgb[8] = {31270, 32900, 64000, 33000, 21000, 71000, 15000, 6000};
    WriteJpegFile(PhotoPicture(), kTaggedJpegPath, 90, false, false,
                  ColourProfile::FromIcc(IccFromGammaAndChromaticities(45471, adobeRgb)));
    WriteBmpFile(PhotoPicture(), kBmpPath);
    // Blocks kept from writing them would be shared with every forked child, which is not fresh.
    ReleaseSpareBlocks();

    if (speedup) {
        std::printf("%d x %d, 24 bpp, %.0f MB; steady state; 1 against %d worker threads, in "
                    "pairs; medians of %d pairs\n",
                    gWidth, gHeight, DocumentBytes() / 1e6, workers, samples);
        std::printf("%-18s %10s %10s %8s %7s\n", "operation", "ms 1", "ms N", "speedup", "target");
        for (const Operation& op : Operations()) {
            if (!only.empty() && op.name.find(only) == std::string::npos) continue;
            if (op.yardstickName != "memcpy") continue;  // files: bound by the disk and libraries
            std::vector<double> one, many, ratio;
            for (const auto& [a, b] : SteadyPairs(op, samples, workers)) {
                one.push_back(a * 1e3);
                many.push_back(b * 1e3);
                ratio.push_back(a / b);
                if (verbose) std::printf("  %-16s %10.1f %10.1f %8.2f\n", "pair", a * 1e3, b * 1e3, a / b);
            }
            // Only emboss and the quarter turns are bound by computation enough to be held to a
            // figure.
            const bool held = op.name.starts_with("emboss/") || op.name.starts_with("rotate90/");
            const double r = Median(ratio);
            std::printf("%-18s %10.1f %10.1f %8.2f %7s%s\n", op.name.c_str(), Median(one),
                        Median(many), r, held ? "1.6" : "-",
                        held && r < 1.6 ? "  (under)" : "");
            std::fflush(stdout);
        }
        return 0;
    }

    std::printf("%d x %d, 24 bpp, %.0f MB; %s", gWidth, gHeight, DocumentBytes() / 1e6,
                fresh ? "first run in a fresh process" : "steady state");
    if (fresh && pauseMs > 0) std::printf(" after %d ms idle", pauseMs);
    std::printf("; %d worker thread(s); medians of %d samples\n", WorkerThreads(), samples);
    std::printf("%-18s %10s %10s %8s %7s  %s\n", "operation", "ms", "yard ms", "ratio", "target",
                "yardstick");
    // Fresh runs also show the page faults the command met and, for memcpy yardsticks, the
    // ratio to a memcpy into pages never touched before.
    for (const Operation& op : Operations()) {
        if (!only.empty() && op.name.find(only) == std::string::npos) continue;
        const std::vector<Sample> s = fresh ? Fresh(op, samples, pauseMs) : Steady(op, samples);
        std::vector<double> ms, yard, ratio, faults, freshRatio;
        for (const Sample& x : s) {
            ms.push_back(x.seconds * 1e3);
            yard.push_back(x.yardstick * 1e3);
            ratio.push_back(x.seconds / x.yardstick);
            faults.push_back(x.faults);
            if (x.freshYardstick > 0) freshRatio.push_back(x.seconds / x.freshYardstick);
            if (verbose)
                std::printf("  %-16s %10.1f %10.1f %8.2f\n", "sample", x.seconds * 1e3,
                            x.yardstick * 1e3, x.seconds / x.yardstick);
        }
        const double r = Median(ratio);
        std::printf("%-18s %10.1f %10.1f %8.2f %7.1f  %s%s", op.name.c_str(), Median(ms),
                    Median(yard), r, op.target, op.yardstickName.c_str(),
                    r <= op.target ? "" : "  (over)");
        if (fresh) {
            std::printf("  [%.0f faults", Median(faults));
            if (!freshRatio.empty()) std::printf("; %.2f x memcpy into fresh pages", Median(freshRatio));
            std::printf("]");
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    unlink(kOutPath);
    return 0;
}
