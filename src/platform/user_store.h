#pragma once

#include <memory>
#include <optional>
#include <string>

class QSettings;

// Per-user store of text values under key paths. A key path "\A\B\C" is the INI file
// $XDG_CONFIG_HOME/A/B/C.ini (a leading SOFTWARE segment dropped, any letter case); a section
// is an INI group. Opening creates the file; reads never create anything; failures raise EGeneral.
class UserStore {
public:
    explicit UserStore(const std::string& keyPath);
    ~UserStore();
    UserStore(const UserStore&) = delete;
    UserStore& operator=(const UserStore&) = delete;

    // An empty section reads a top-level value (the INI file's [General] group).
    std::optional<std::string> Read(const std::string& section, const std::string& key) const;
    void Write(const std::string& section, const std::string& key, const std::string& value);
    // Writes pending values to disk; raises when the file cannot be written.
    void Flush();

    static std::string FilePathForKey(const std::string& keyPath);

private:
    std::string filePath_;
    std::unique_ptr<QSettings> settings_;
    bool dirty_ = false;
};
