#include "support/fixed_record.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "platform/errors.h"

namespace {

// Codes as the rest of the program knows them: 2 not found, 3 bad name or path,
// 4 too many open files, 5 access denied, 100 read past the end. Any other system error keeps
// its number moved past those codes, so it can never pass for one of them (EIO is 5 here).
constexpr int kOtherErrorBase = 1000;

int CodeFromErrno(int err, const std::string& fileName) {
    switch (err) {
        case ENOENT: {
            std::error_code ec;
            const auto parent = std::filesystem::path(fileName).parent_path();
            if (!parent.empty() && !std::filesystem::is_directory(parent, ec)) return 3;
            return 2;
        }
        case ENOTDIR:
        case ENAMETOOLONG:
        case EINVAL:
        case ELOOP:
            return 3;
        case EMFILE:
        case ENFILE:
            return 4;
        case EACCES:
        case EPERM:
        case EROFS:
        case ETXTBSY:
        case EISDIR:
            return 5;
        default:
            return kOtherErrorBase + err;
    }
}

[[noreturn]] void Raise(int code) { throw EInOutError(code, InOutErrorText(code)); }

}  // namespace

std::string InOutErrorText(int code) {
    switch (code) {
        case 2: return "ﾌｧｲﾙが見つかりません";
        case 3: return "不正なﾌｧｲﾙ名です";
        case 4: return "ｵｰﾌﾟﾝしたﾌｧｲﾙが多すぎます";
        case 5: return "ﾌｧｲﾙへのｱｸｾｽが拒否されました";
        case 100: return "ﾌｧｲﾙの末尾以降を読み込みました";
        default: {
            char text[64];
            std::snprintf(text, sizeof text, "I/O ｴﾗｰ (%d)", code);
            return text;
        }
    }
}

void ReadFixedRecord(const std::string& fileName, FixedRecord& buffer) {
    if (fileName.empty()) Raise(2);
    const int fd = ::open(fileName.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) Raise(CodeFromErrno(errno, fileName));
    size_t got = 0;
    int code = 0;
    while (got < buffer.size()) {
        const ssize_t n = ::read(fd, buffer.data() + got, buffer.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            code = CodeFromErrno(errno, fileName);
            break;
        }
        if (n == 0) {
            code = 100;
            break;
        }
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    if (code != 0) Raise(code);
}
