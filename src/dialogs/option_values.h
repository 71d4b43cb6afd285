#pragma once

#include <cstdint>
#include <string>

#include "settings/color_names.h"
#include "settings/settings.h"

// Bounds of a number box of the options dialog.
struct SpinBounds {
    int32_t min;
    int32_t max;
    int32_t Clamp(int64_t v) const {
        return static_cast<int32_t>(v < min ? min : v > max ? max : v);
    }
};

inline constexpr SpinBounds kTitleWaitBounds{0, 10000};
inline constexpr SpinBounds kImageSizeBounds{1, 65536};
inline constexpr SpinBounds kJpegQualityBounds{1, 100};
// Items of the hidden stacking-mode group; -1 is "none chosen".
inline constexpr SpinBounds kStackingItemBounds{-1, 2};

// What a number box holds when read: a whole number brought inside the bounds (however many
// digits it has); any other text gives the lower bound.
int32_t SpinValueFromText(const std::string& text, SpinBounds bounds);

// The values the options dialog's controls show, one per control.
struct OptionPageValues {
    int32_t pos = 0;  // item index of the hidden stacking-mode group
    bool flag_use_hint1 = true;
    bool flag_use_hins1 = true;
    bool val_usespi = true;
    int32_t val_titlewait = 1000;
    bool flag_irfrp = false;
    TColor val_rcolor = clWhite;
    int32_t val_nsizex = 640;
    int32_t val_nsizey = 480;
    int32_t jpeg_CQuality = 100;
    bool jpeg_Grayscale = false;
    bool jpeg_PEncoding = true;
    friend bool operator==(const OptionPageValues&, const OptionPageValues&) = default;
};

// The controls' values for the settings, brought inside the controls' bounds.
OptionPageValues FillOptionPages(const Settings& s);

// OK: pos, both hint flags, the title wait and the plug-in switch go into `s` and the whole
// section option is written to the store at `settingsKey`; the remaining values then change
// in `s` only, so the store keeps their old values until shut-down writes the section again.
// When the store cannot be written the error goes to the caller and `s` is left as it was.
void TakeOptionValues(const OptionPageValues& v, Settings& s, const std::string& settingsKey);
