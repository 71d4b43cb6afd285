#pragma once

#include <cstdint>
#include <optional>
#include <string>

// A colour as stored: 00BBGGRR.
using TColor = int32_t;

constexpr TColor clBlack = 0x000000;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clWhite = 0xFFFFFF;

// "clWhite" for named colours, else "$" and eight upper-case hex digits.
std::string ColorToString(TColor color);
// A colour name (any letter case) or a number (decimal or "$" hexadecimal).
std::optional<TColor> StringToColor(const std::string& text);

// Number as the store reads it: optional blanks and sign, decimal or "$" hexadecimal, 32 bits.
std::optional<int32_t> ParseInteger(const std::string& text);
