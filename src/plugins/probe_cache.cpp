/*
 * Keeps probe verdicts in a text file with a magic line, then the probe program's file key, then
 * one line per plug-in holding a verdict letter, a tab and the plug-in's file key. The constructor
 * checks the whole file and keeps nothing if any part is wrong. Find and Store work on the list in
 * memory. Save writes the list back only after a Store. Keys come from FileKey, so once a plug-in
 * or the probe program changes on disk, its old key no longer matches.
 */
#include "plugins/probe_cache.h"

#include <sys/stat.h>

#include <QStandardPaths>
#include <QString>
#include <algorithm>
#include <filesystem>
#include <sstream>

#include "platform/atomic_file.h"
#include "platform/regular_file.h"

namespace {

constexpr char kMagic[] = "VORNIX-PROBE-CACHE 1";
// These caps keep the reading of a damaged or foreign file bounded: at most 1 MiB and 4096
// entries.
constexpr size_t kMaxBytes = 1 << 20;
constexpr size_t kMaxEntries = 4096;

// The file as it is now, or empty when it cannot be looked at.
std::string FileKey(const std::string& path) {
    struct stat st{};
    // An empty key means unknown, so Find then reports nothing and Store keeps nothing.
    // Directories and other non-regular files get no key.
    if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    std::ostringstream key;
    key << st.st_dev << ' ' << st.st_ino << ' ' << st.st_size << ' ' << st.st_mtim.tv_sec << '.'
        << st.st_mtim.tv_nsec << ' ' << path;
    return key.str();
}

}  // namespace

ProbeCache::ProbeCache(std::string file, const std::string& probeProgram)
    : file_(std::move(file)), program_(FileKey(probeProgram)) {
    if (file_.empty() || program_.empty()) return;
    std::vector<uint8_t> bytes;
    try {
        bytes = ReadRegularFile(file_);
    } catch (const std::exception&) {
        return;
    }
    if (bytes.size() > kMaxBytes) return;
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    std::string line;
    if (!std::getline(in, line) || line != kMagic) return;
    // Verdicts of another probe program say nothing of this one's.
    if (!std::getline(in, line) || line != program_) return;
    std::vector<Entry> entries;
    while (std::getline(in, line)) {
        const size_t tab = line.find('\t');
        // The tab must sit at index 1, after a single verdict letter, so the key starts at index
        // 2. Any return before the move below leaves entries_ empty.
        if (tab != 1 || entries.size() >= kMaxEntries) return;  // damaged: nothing is kept
        const char verdict = line[0];
        if (verdict != 'A' && verdict != 'F') return;
        entries.push_back({line.substr(2), verdict == 'A' ? ProbeResult::Answered : ProbeResult::Failed});
    }
    entries_ = std::move(entries);
}

std::optional<ProbeResult> ProbeCache::Find(const std::string& pluginPath) const {
    const std::string key = FileKey(pluginPath);
    if (key.empty() || program_.empty()) return std::nullopt;
    for (const Entry& e : entries_)
        if (e.key == key) return e.result;
    return std::nullopt;
}

void ProbeCache::Store(const std::string& pluginPath, ProbeResult result) {
    if (result != ProbeResult::Answered && result != ProbeResult::Failed) return;
    const std::string key = FileKey(pluginPath);
    // A newline inside the key would split its line when saved and damage the file for the next
    // read.
    if (key.empty() || program_.empty() || key.find('\n') != std::string::npos) return;
    // One entry a path: the verdict on an older state of the file goes.
    const std::string path = " " + pluginPath;
    // Entries are matched on the trailing " " plus path, so an entry for the same path with an
    // older device, inode, size or time is removed.
    std::erase_if(entries_, [&](const Entry& e) {
        return e.key.size() >= path.size() &&
               e.key.compare(e.key.size() - path.size(), path.size(), path) == 0;
    });
    // Entries are appended at the end, so when the list is full the first one is the oldest and is
    // dropped.
    if (entries_.size() >= kMaxEntries) entries_.erase(entries_.begin());
    entries_.push_back({key, result});
    changed_ = true;
}

void ProbeCache::Save() const {
    // changed_ is set only by Store, so a cache that was only read is not rewritten.
    if (!changed_ || file_.empty() || program_.empty()) return;
    std::string text = std::string(kMagic) + "\n" + program_ + "\n";
    for (const Entry& e : entries_)
        text += std::string(e.result == ProbeResult::Answered ? "A" : "F") + "\t" + e.key + "\n";
    try {
        std::filesystem::create_directories(std::filesystem::path(file_).parent_path());
        ReplaceFileAtomically(file_, [&](int fd) { return WriteFully(fd, text.data(), text.size()); });
    } catch (const std::exception&) {
        // Without the cache the plug-ins are tried again next time; nothing else is lost.
    }
}

std::string DefaultProbeCacheFile() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    // The result is empty when Qt reports no cache location, and a ProbeCache given an empty file
    // name then reads and writes nothing.
    return folder.isEmpty() ? std::string() : (folder + "/quorix/vornix-probe.cache").toStdString();
}
