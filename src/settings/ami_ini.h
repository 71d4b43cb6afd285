#pragma once

#include <cstdint>
#include <string>

#include "settings/color_names.h"
#include "platform/user_store.h"

// Profile-style access (section, key, default) to the per-user store under one key path.
// Created for one batch of reads or writes and freed at once.
class AMIni1 {
public:
    explicit AMIni1(const std::string& keyPath);
    ~AMIni1();

    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& def) const;
    void WriteString(const std::string& section, const std::string& key, const std::string& text);
    int32_t ReadInteger(const std::string& section, const std::string& key, int32_t def) const;
    void WriteInteger(const std::string& section, const std::string& key, int32_t value);
    bool ReadBool(const std::string& section, const std::string& key, bool def) const;
    void WriteBool(const std::string& section, const std::string& key, bool value);
    TColor ReadColor(const std::string& section, const std::string& key, TColor def) const;
    void WriteColor(const std::string& section, const std::string& key, TColor color);

    // Writes what the batch changed; raises when it cannot.
    void Flush() { profile_.Flush(); }

    const uint8_t mode = 1;

private:
    UserStore profile_;
    std::string keyPath_;
};

// The integer a stored text stands for: "0x" hexadecimal, decimal, "$" hexadecimal, else def.
int32_t StoredTextToInteger(const std::string& text, int32_t def);
