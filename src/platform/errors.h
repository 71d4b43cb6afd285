#pragma once

#include <stdexcept>
#include <string>

// The program's general error: carries the text shown to the user. Named errors derive from it.
class EGeneral : public std::runtime_error {
public:
    explicit EGeneral(const std::string& message) : std::runtime_error(message) {}
};

// Input/output failure with the system code it was chosen by.
class EInOutError : public EGeneral {
public:
    EInOutError(int code, const std::string& message) : EGeneral(message), code_(code) {}
    int code() const { return code_; }

private:
    int code_;
};

[[noreturn]] void RaiseMessageError(const std::string& message);

// What the user is told about a failure: the program's own errors carry their text; running out
// of memory (or past the bitmap size cap) and a bitmap of negative size get the system's
// wording, never the library's English.
std::string FailureText(const std::exception& failure);
inline constexpr const char* kTextOutOfMemory =
    "このコマンドを実行するのに十分な記憶域がありません";
inline constexpr const char* kTextInvalidParameter = "パラメーターが間違っています";

// The text of the top-level error box: "." appended when the last character sorts after it.
std::string ErrorBoxText(const std::string& message);
