/*
 * Converts code page 932 bytes to UTF-8 with iconv in 1024-byte output rounds, putting U+FFFD in
 * place of each byte that does not decode and carrying on after it.
 */
#include "platform/cp932.h"

#include <iconv.h>

#include <cerrno>

std::string DecodeCp932(const std::string& bytes) {
    iconv_t cd = iconv_open("UTF-8", "CP932");
    // Without the converter the bytes come back unconverted.
    if (cd == reinterpret_cast<iconv_t>(-1)) return bytes;
    std::string out;
    char buffer[1024];
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    while (inLeft > 0) {
        char* o = buffer;
        size_t oLeft = sizeof buffer;
        const size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
        out.append(buffer, static_cast<size_t>(o - buffer));
        if (r == static_cast<size_t>(-1)) {
            // Output buffer full: what it held is already appended, so another round continues.
            if (errno == E2BIG) continue;
            // Invalid or cut-off sequence: replace one byte and go on.
            out += "\xEF\xBF\xBD";
            ++in;
            --inLeft;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    iconv_close(cd);
    return out;
}
