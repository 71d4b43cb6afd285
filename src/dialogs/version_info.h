#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

// The string block the version box reads (Japanese, code page 932).
inline constexpr char kVersionStringBlock[] = "\\StringFileInfo\\041103A4\\";

// A version record: text values queried by sub-block path ("\StringFileInfo\041103A4\FileVersion"),
// with no regard to letter case.
class VersionRecord {
  public:
    explicit VersionRecord(const std::map<std::string, std::string>& values);
    std::optional<std::string> QueryValue(const std::string& subBlock) const;

  private:
    std::map<std::string, std::string> values_;  // keys in lower case
};

// The record compiled into the program.
const VersionRecord& ProgramVersionRecord();

// What the version box shows, taken from the record and the start-up values.
struct VersionBoxData {
    std::string notice;  // the legal notice up to its first blank
    std::string user;    // the user's log-on name
    int32_t major = 0;
    int32_t minor = 0;
    std::string platform;  // the description after "for "
    std::string internalName;
    std::string programPath;
};

// Raises EGeneral when a part of the file version is not a whole number. A missing value
// counts as empty text.
VersionBoxData FillVersionBoxData(const VersionRecord& record, const std::string& userName,
                                  const std::string& programPath);

// "Vornix for linux  Ver 1.00": the minor number has at least two digits.
std::string FormatVersionLine(const VersionBoxData& data);

// The text up to, not including, its first blank; empty when there is no blank.
std::string NoticeUpToFirstBlank(const std::string& copyright);
// The text after the first "for "; without one, the text from its fourth character on.
std::string PlatformFromDescription(const std::string& description);

// The product and author names, kept scrambled in the program and unscrambled at each call.
std::string ProductNameText();
std::string AuthorNameText();
