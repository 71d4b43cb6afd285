#pragma once

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../spi/test_spi_control.h"

namespace fs = std::filesystem;

inline const std::string kTestSpiDir = VORNIX_TEST_SPI_DIR;
inline const std::string kRuntimeDir = VORNIX_RUNTIME_DIR;

// A fresh folder, removed with everything in it.
class TempDir {
  public:
    TempDir() {
        char pattern[] = "/tmp/vornix-spi-XXXXXX";
        path_ = mkdtemp(pattern);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string path() const { return path_.string(); }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        const std::string file = *this / name;
        fs::create_directories(fs::path(file).parent_path());
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return file;
    }
    // A copy of a test plug-in (name without ".spi") under `as`.
    std::string AddTestPlugin(const std::string& name, const std::string& as = "") const {
        const std::string target = *this / (as.empty() ? name + ".spi" : as);
        fs::create_directories(fs::path(target).parent_path());
        fs::copy_file(kTestSpiDir + "/" + name + ".spi", target);
        return target;
    }

  private:
    fs::path path_;
};

// The table the test plug-ins keep their state in, shared with every process that loads one:
// made before any of them starts, and passed on by descriptor (not close-on-exec).
inline TestSpiTable* SharedSpiTable() {
    static TestSpiTable* const table = [] {
        // Numbered above the descriptors a started process is given in place.
        const int made = memfd_create("vornix-test-spi", 0);
        const int fd = fcntl(made, F_DUPFD, 100);
        close(made);
        if (fd < 0 || ftruncate(fd, sizeof(TestSpiTable)) != 0) return static_cast<TestSpiTable*>(nullptr);
        void* p = mmap(nullptr, sizeof(TestSpiTable), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        setenv("VORNIX_SPI_SHARED_FD", std::to_string(fd).c_str(), 1);
        return p == MAP_FAILED ? nullptr : static_cast<TestSpiTable*>(p);
    }();
    return table;
}
inline TestSpiTable* const kSharedSpiTable = SharedSpiTable();

// The control state of a test plug-in; null when no process ever loaded it.
inline TestSpiControl* PluginState(const std::string& path) {
    std::error_code ec;
    const std::string full = fs::canonical(path, ec).string();
    TestSpiTable* table = SharedSpiTable();
    if (ec || !table) return nullptr;
    TestSpiSlot* slot = FindTestSpiSlot(table, full.c_str());
    return slot ? &slot->control : nullptr;
}

// As if no process had ever loaded the plug-in.
inline void ForgetPluginState(const std::string& path) {
    std::error_code ec;
    const std::string full = fs::canonical(path, ec).string();
    if (ec || !SharedSpiTable()) return;
    if (TestSpiSlot* slot = FindTestSpiSlot(SharedSpiTable(), full.c_str()))
        __atomic_store_n(&slot->ready, 0, __ATOMIC_RELEASE);
}

// Whether the library is mapped into this (the program's) process.
inline bool LoadedHere(const std::string& path) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
}

// Loaded by the plug-in process and released again.
inline bool ReleasedByProcess(const std::string& path) {
    const TestSpiControl* s = PluginState(path);
    return s && s->hostLoads > 0 && s->releases == s->hostLoads;
}
