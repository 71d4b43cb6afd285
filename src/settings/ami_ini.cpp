/*
 * Wraps one UserStore as section and key reads with defaults, plus typed writes. Reads fall back
 * to the default when a key is missing or its text does not parse. Integers, booleans and colours
 * are stored as text, and writes take effect in the store at Flush.
 */
#include "settings/ami_ini.h"

int32_t StoredTextToInteger(const std::string& text, int32_t def) {
    // "0x1F" is rewritten to "$1F" for ParseInteger, so "0xFFFFFFFF" reads as -1. "0x" alone is
    // too short for this branch, fails to parse and gives def.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        return ParseInteger(std::string("$").append(text, 2)).value_or(def);
    return ParseInteger(text).value_or(def);
}

AMIni1::AMIni1(const std::string& keyPath) : profile_(keyPath), keyPath_(keyPath) {}

AMIni1::~AMIni1() = default;

std::string AMIni1::ReadString(const std::string& section, const std::string& key,
                               const std::string& def) const {
    return profile_.Read(section, key).value_or(def);
}

void AMIni1::WriteString(const std::string& section, const std::string& key,
                         const std::string& text) {
    profile_.Write(section, key, text);
}

int32_t AMIni1::ReadInteger(const std::string& section, const std::string& key,
                            int32_t def) const {
    const auto text = profile_.Read(section, key);
    return text ? StoredTextToInteger(*text, def) : def;
}

void AMIni1::WriteInteger(const std::string& section, const std::string& key, int32_t value) {
    WriteString(section, key, std::to_string(value));
}

bool AMIni1::ReadBool(const std::string& section, const std::string& key, bool def) const {
    // Any non-zero integer reads true. Unparsable text gives def through its 1 or 0.
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void AMIni1::WriteBool(const std::string& section, const std::string& key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

TColor AMIni1::ReadColor(const std::string& section, const std::string& key, TColor def) const {
    const std::string text = ReadString(section, key, "");
    // An empty value counts as missing, and text that is neither a name nor a number also gives
    // def.
    if (text.empty()) return def;
    return StringToColor(text).value_or(def);
}

void AMIni1::WriteColor(const std::string& section, const std::string& key, TColor color) {
    WriteString(section, key, ColorToString(color));
}
