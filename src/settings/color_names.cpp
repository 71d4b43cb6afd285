/*
 * Converts colours and integers to and from stored text. ColorToString prefers a table name and
 * otherwise writes "$" with eight hex digits; StringToColor accepts a table name in any letter
 * case, or anything ParseInteger takes. ParseInteger allows leading spaces and a sign, then
 * decimal within 32 bits or "$" hexadecimal up to FFFFFFFF. Trailing characters, trailing spaces
 * included, make it fail.
 */
#include "settings/color_names.h"

#include <cctype>
#include <cstdio>
#include <strings.h>

namespace {

struct NamedColor {
    const char* name;
    TColor value;
};

constexpr NamedColor kColorNames[] = {
    {"clBlack", 0x000000},   {"clMaroon", 0x000080},     {"clGreen", 0x008000},
    {"clOlive", 0x008080},   {"clNavy", 0x800000},       {"clPurple", 0x800080},
    {"clTeal", 0x808000},    {"clGray", 0x808080},       {"clSilver", 0xC0C0C0},
    {"clRed", 0x0000FF},     {"clLime", 0x00FF00},       {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000},    {"clFuchsia", 0xFF00FF},    {"clAqua", 0xFFFF00},
    {"clWhite", 0xFFFFFF},   {"clMoneyGreen", 0xC0DCC0}, {"clSkyBlue", 0xF0CAA6},
    {"clCream", 0xF0FBFF},   {"clMedGray", 0xA4A0A0},    {"clNone", 0x1FFFFFFF},
    {"clDefault", 0x20000000},
};

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<int32_t> ParseInteger(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // A sign with nothing after it, or an empty or all-space text, fails.
    if (i >= text.size()) return std::nullopt;
    int64_t value = 0;
    if (text[i] == '$') {
        // Hexadecimal covers the whole 32-bit pattern: $FFFFFFFF is -1.
        if (++i >= text.size()) return std::nullopt;
        for (; i < text.size(); ++i) {
            const int d = HexDigit(text[i]);
            if (d < 0) return std::nullopt;
            value = value * 16 + d;
            if (value > 0xFFFFFFFFLL) return std::nullopt;
        }
        int32_t bits = static_cast<int32_t>(static_cast<uint32_t>(value));
        // A minus negates the bit pattern: "-$1" is -1 and "-$FFFFFFFF" is 1.
        return negative ? static_cast<int32_t>(0u - static_cast<uint32_t>(bits)) : bits;
    }
    for (; i < text.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
        value = value * 10 + (text[i] - '0');
        // 2147483648 is allowed here so that "-2147483648" parses. Without the minus, the check
        // after the loop rejects it.
        if (value > 2147483648LL) return std::nullopt;
    }
    if (negative) value = -value;
    if (value > 2147483647LL) return std::nullopt;
    return static_cast<int32_t>(value);
}

std::string ColorToString(TColor color) {
    // The first table entry with an equal value wins. Other values are written as hex, so -1 gives
    // "$FFFFFFFF", which reads back as -1.
    for (const auto& c : kColorNames)
        if (c.value == color) return c.name;
    char text[16];
    std::snprintf(text, sizeof text, "$%.8X", static_cast<uint32_t>(color));
    return text;
}

std::optional<TColor> StringToColor(const std::string& text) {
    for (const auto& c : kColorNames)
        if (strcasecmp(c.name, text.c_str()) == 0) return c.value;
    return ParseInteger(text);
}
