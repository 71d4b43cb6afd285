/*
 * Converts between stored settings and the options dialog's control values, and parses number-box
 * text. FillOptionPages clamps settings into the controls' bounds. TakeOptionValues copies the
 * values back in two steps around SaveOptionSettings, working on a copy.
 */
#include "dialogs/option_values.h"

#include <cctype>

int32_t SpinValueFromText(const std::string& text, SpinBounds bounds) {
    size_t i = 0;
    const size_t n = text.size();
    while (i < n && text[i] == ' ') ++i;
    bool negative = false;
    if (i < n && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    const size_t digits = i;
    int64_t value = 0;
    // Digits past about 2^40 are still consumed but no longer added, so a long digit run cannot
    // overflow and simply clamps to the upper bound.
    for (; i < n && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
        if (value < INT64_C(1) << 40) value = value * 10 + (text[i] - '0');  // saturates far out
    // No digit after the optional sign, as in an empty text or a lone '-', gives the lower bound.
    // So does trailing text other than spaces. Example: ' -12 ' with bounds 0..100 parses to -12
    // and clamps to 0.
    if (i == digits) return bounds.min;
    while (i < n && text[i] == ' ') ++i;
    if (i != n) return bounds.min;
    return bounds.Clamp(negative ? -value : value);
}

OptionPageValues FillOptionPages(const Settings& s) {
    OptionPageValues v;
    v.pos = kStackingItemBounds.Clamp(s.pos);
    v.flag_use_hint1 = s.flag_use_hint1;
    v.flag_use_hins1 = s.flag_use_hins1;
    // Shown as it acts: only 1 loads the plug-ins.
    v.val_usespi = s.val_usespi == 1;
    v.val_titlewait = kTitleWaitBounds.Clamp(s.val_titlewait);
    v.flag_irfrp = s.flag_irfrp;
    v.val_rcolor = s.val_rcolor;
    v.val_nsizex = kImageSizeBounds.Clamp(s.val_nsizex);
    v.val_nsizey = kImageSizeBounds.Clamp(s.val_nsizey);
    v.jpeg_CQuality = kJpegQualityBounds.Clamp(s.jpeg_CQuality);
    v.jpeg_Grayscale = s.jpeg_Grayscale;
    v.jpeg_PEncoding = s.jpeg_PEncoding;
    return v;
}

void TakeOptionValues(const OptionPageValues& v, Settings& s, const std::string& settingsKey) {
    // All changes go to a copy; if SaveOptionSettings does not return, s = next is never reached
    // and s stays untouched.
    Settings next = s;
    next.pos = v.pos;
    next.flag_use_hint1 = v.flag_use_hint1;
    next.flag_use_hins1 = v.flag_use_hins1;
    next.val_titlewait = v.val_titlewait;
    next.val_usespi = v.val_usespi ? 1 : 0;
    SaveOptionSettings(next, settingsKey);
    next.flag_irfrp = v.flag_irfrp;
    next.val_rcolor = v.val_rcolor;
    next.val_nsizex = v.val_nsizex;
    next.val_nsizey = v.val_nsizey;
    next.jpeg_CQuality = v.jpeg_CQuality;
    next.jpeg_Grayscale = v.jpeg_Grayscale;
    next.jpeg_PEncoding = v.jpeg_PEncoding;
    s = next;
}
