#pragma once

#include <stdexcept>
#include <string>

// A damaged or unsupported bitmap image. The text is what the user sees.
class EInvalidGraphic : public std::runtime_error {
  public:
    EInvalidGraphic() : std::runtime_error("ﾋﾞｯﾄﾏｯﾌﾟｲﾒｰｼﾞが不正です") {}
};

// A file that cannot be opened for reading.
class EFileOpenError : public std::runtime_error {
  public:
    explicit EFileOpenError(const std::string& path)
        : std::runtime_error("ﾌｧｲﾙ " + path + " は開けません") {}
};

// A file that cannot be created or completely written.
class EFileCreateError : public std::runtime_error {
  public:
    explicit EFileCreateError(const std::string& path)
        : std::runtime_error("ﾌｧｲﾙ " + path + " を作成できません") {}
};

// A JPEG the library cannot decode or encode, or one past our limits. The code is the library's
// message number (or one of ours past them, see jpeg_codec.h).
class EJpegError : public std::runtime_error {
  public:
    explicit EJpegError(int code)
        : std::runtime_error("JPEG ｴﾗｰ #" + std::to_string(code)), code_(code) {}
    int code() const { return code_; }

  private:
    int code_;
};
