/*
 * Gives each test its own XDG config folder: the constructor makes a unique directory under /tmp
 * and points XDG_CONFIG_HOME at it, Put and Get write and read whole text files below it, and the
 * destructor unsets the variable and deletes the folder.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// Points XDG_CONFIG_HOME at a fresh folder for the life of the object.
class TempConfigHome {
public:
    TempConfigHome() {
        char pattern[] = "/tmp/vornix-config-XXXXXX";
        path_ = mkdtemp(pattern);
        setenv("XDG_CONFIG_HOME", path_.c_str(), 1);
    }
    ~TempConfigHome() {
        unsetenv("XDG_CONFIG_HOME");
        std::error_code ec;
        // Gives the owner full rights on a quorix folder a test may have locked, so remove_all can
        // enter it; ec keeps both calls from throwing.
        std::filesystem::permissions(path_ / "quorix", std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(path_, ec);
    }
    std::filesystem::path File(const std::string& relative) const { return path_ / relative; }
    void Put(const std::string& relative, const std::string& text) const {
        std::filesystem::create_directories(File(relative).parent_path());
        std::ofstream(File(relative)) << text;
    }
    std::string Get(const std::string& relative) const {
        std::ifstream in(File(relative));
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    std::filesystem::path path_;
};
