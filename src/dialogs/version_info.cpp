/*
 * Holds the built-in version record as a map from sub-block paths to text, queried without regard
 * to letter case. It also turns that record into the fields the version box shows: the notice cut
 * at its first blank, major and minor numbers parsed from FileVersion, and the platform taken from
 * FileDescription. ProgramVersionRecord builds its record once, on first use. The product and
 * author names are stored scrambled and are unscrambled and decoded from code page 932 on each
 * call.
 */
#include "dialogs/version_info.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

#include "settings/color_names.h"
#include "platform/cp932.h"
#include "platform/errors.h"
#include "support/paths.h"
#include "support/scramble.h"

// The build passes the project's version, the one the package and the metainfo carry.
#ifndef VORNIX_VERSION
#error "the build must define VORNIX_VERSION"
#endif

namespace {

// Lowers one byte at a time through unsigned char, because passing a negative char to tolower is
// undefined.
std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Any text that ParseInteger rejects, the empty text included, raises a message error that quotes
// it.
int32_t WholeNumber(const std::string& text) {
    const std::optional<int32_t> v = ParseInteger(text);
    if (!v) RaiseMessageError("'" + text + "' は正しい整数値ではありません");
    return *v;
}

// Scrambled offline with ScrambleText mode 1 (code page 932 text, then the terminating zero).
const uint8_t kScrambledProductName[] = {0x8A, 0x20, 0x2E, 0xE4, 0x72, 0xE0, 0xC6,
                                         0xC2, 0x31, 0xCA, 0x41, 0x08, 0x47, 0x65,
                                         0xA4, 0x3E, 0x7D, 0x3B, 0x7A, 0x00};
const uint8_t kScrambledAuthorName[] = {0x99, 0x0B, 0x5D, 0x67, 0x19, 0x83, 0x65, 0x14, 0xC2,
                                        0x99, 0xE4, 0x23, 0x1D, 0x9C, 0xC2, 0x01, 0x00};

// Works on a copy because ScrambleText changes its buffer in place and the table is const; passing
// N-1 leaves the terminating zero untouched, so it still ends the text.
template <size_t N>
std::string Unscrambled(const uint8_t (&scrambled)[N]) {
    std::vector<uint8_t> copy(scrambled, scrambled + N);
    ScrambleText(copy.data(), N - 1, 0);
    return DecodeCp932(TextFromZeroTerminated(reinterpret_cast<const char*>(copy.data())));
}

}  // namespace

// Keys that differ only in case collide, and the one later in the map's order wins.
VersionRecord::VersionRecord(const std::map<std::string, std::string>& values) {
    for (const auto& [path, value] : values) values_[Lower(path)] = value;
}

// The query is lowered too, so any casing of a stored path finds its value.
std::optional<std::string> VersionRecord::QueryValue(const std::string& subBlock) const {
    const auto it = values_.find(Lower(subBlock));
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

const VersionRecord& ProgramVersionRecord() {
    // A function-local static, initialised once on the first call, with initialisation guarded by
    // the language.
    static const VersionRecord record = [] {
        const std::string b = kVersionStringBlock;
        return VersionRecord({
            {b + "CompanyName", "quorix"},
            {b + "FileDescription", "Vornix image editor for linux"},
            {b + "FileVersion", VORNIX_VERSION},
            {b + "InternalName", "Vornix"},
            {b + "LegalCopyright", "Copyright(C)2026,quorix All rights reserved."},
            {b + "OriginalFilename", "vornix"},
            {b + "ProductName", "VORNIX"},
            {b + "ProductVersion", VORNIX_VERSION},
        });
    }();
    return record;
}

// "A B C" gives "A"; text without a blank gives empty text.
std::string NoticeUpToFirstBlank(const std::string& copyright) {
    const size_t blank = copyright.find(' ');
    return blank == std::string::npos ? std::string() : copyright.substr(0, blank);
}

std::string PlatformFromDescription(const std::string& description) {
    // "image editor for linux" gives "linux".
    const size_t at = description.find("for ");
    if (at != std::string::npos) return description.substr(at + 4);
    // From the fourth character, not byte, so a multi-byte character is never cut.
    size_t i = 0;
    // Each step moves past one lead byte and then past any continuation bytes (10xxxxxx): "abcdef"
    // gives "def", and text shorter than four characters gives empty text.
    for (int skipped = 0; skipped < 3 && i < description.size(); ++skipped) {
        ++i;
        while (i < description.size() &&
               (static_cast<unsigned char>(description[i]) & 0xC0) == 0x80)
            ++i;
    }
    return description.substr(i);
}

VersionBoxData FillVersionBoxData(const VersionRecord& record, const std::string& userName,
                                  const std::string& programPath) {
    const std::string b = kVersionStringBlock;
    const auto value = [&](const char* name) { return record.QueryValue(b + name).value_or(""); };
    VersionBoxData d;
    d.user = userName;
    d.programPath = programPath;
    d.internalName = value("InternalName");
    d.notice = NoticeUpToFirstBlank(value("LegalCopyright"));
    const std::string version = value("FileVersion");
    // "1.5" gives major 1 and minor 5; "2" has no dot, so the whole text is major and the minor
    // comes from empty text, which raises.
    const size_t dot = version.find('.');
    d.major = WholeNumber(version.substr(0, dot));
    d.minor = WholeNumber(dot == std::string::npos ? std::string() : version.substr(dot + 1));
    d.platform = PlatformFromDescription(value("FileDescription"));
    return d;
}

std::string FormatVersionLine(const VersionBoxData& d) {
    char minor[16];
    // At least two digits: 5 becomes "05" and 123 stays "123"; 16 bytes hold any int32 with its
    // sign.
    std::snprintf(minor, sizeof minor, "%.2d", d.minor);
    return d.internalName + " for " + d.platform + "  Ver " + std::to_string(d.major) + "." + minor;
}

// Each call unscrambles the table afresh, so the plain name is not kept between calls.
std::string ProductNameText() { return Unscrambled(kScrambledProductName); }
std::string AuthorNameText() { return Unscrambled(kScrambledAuthorName); }
