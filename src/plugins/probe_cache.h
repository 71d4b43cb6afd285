#pragma once

// The probe's verdicts kept between runs, so that only new or changed plug-in files are tried
// again at start. A file is the same file while its path, device, inode, size and modification
// time are; the probe program itself is part of the key, so a new program tries everything
// anew. The cache is a stranger's file like any other: one that is damaged, foreign or too big
// is ignored and written anew.

#include <optional>
#include <string>
#include <vector>

#include "plugins/spi_probe.h"

class ProbeCache {
  public:
    // Reads the cache file; nothing is known when it is missing or not a cache of this program.
    ProbeCache(std::string file, const std::string& probeProgram);

    // The verdict on the file as it is now, when one was kept for it.
    std::optional<ProbeResult> Find(const std::string& pluginPath) const;
    // Kept only for answers that do not depend on the moment (answered or failed).
    void Store(const std::string& pluginPath, ProbeResult result);
    // Writes the cache atomically when anything changed; a failure leaves the old file.
    void Save() const;

  private:
    struct Entry {
        std::string key;  // device, inode, size, modification time and path
        ProbeResult result;
    };
    std::string file_;
    std::string program_;  // the key of the probe program
    std::vector<Entry> entries_;
    bool changed_ = false;
};

// $XDG_CACHE_HOME/quorix/vornix-probe.cache, or under ~/.cache.
std::string DefaultProbeCacheFile();
