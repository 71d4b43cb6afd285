/*
 * Checks the EGeneral messages the effect routines raise for bad input. Every routine, including
 * the three rotation angles, is run against a null pointer, default and zero-sized bitmaps, and a
 * bitmap of unknown format. Each case must give the same message for every routine. A separate
 * test checks that rotation tests the angle before the source.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "effect_fixtures.h"
#include "effects/effects.h"

namespace {

struct Routine {
    const char* name;
    std::function<std::unique_ptr<Bitmap>(Bitmap*)> run;
};

const Routine kRoutines[] = {
    {"emboss", [](Bitmap* b) { return EmbossBitmap(b); }},
    {"grayscale", [](Bitmap* b) { return GrayscaleBitmap(b); }},
    {"invert", [](Bitmap* b) { return InvertBitmap(b); }},
    {"rotate 90", [](Bitmap* b) { return RotateBitmap(b, 90); }},
    {"rotate 180", [](Bitmap* b) { return RotateBitmap(b, 180); }},
    {"rotate -90", [](Bitmap* b) { return RotateBitmap(b, -90); }},
};

TEST(EffectErrors, MissingEmptyAndUnreadableSourcesAreRefusedInTheProgramsWords) {
    // The one value the format's storage can hold past the known layouts.
    const auto unknown = static_cast<PixelFormat>(7);
    struct Case {
        const char* what;
        Bitmap* source;
        std::string message;
    };
    Bitmap none, noWidth(0, 4, pf24bit), noHeight(4, 0, pf8bit), strange(3, 2, unknown);
    const Case cases[] = {
        {"null", nullptr, "Bitmapがありません"},
        {"default", &none, "Bitmapが空です"},
        {"width 0", &noWidth, "Bitmapが空です"},
        {"height 0", &noHeight, "Bitmapが空です"},
        {"unknown format", &strange, "対応していない形式のBitmapです"},
    };
    for (const Routine& r : kRoutines)
        for (const Case& c : cases)
            EXPECT_EQ(RaisedMessage([&] { r.run(c.source); }), c.message)
                << r.name << ", " << c.what;
}

TEST(EffectErrors, RotationChecksTheAngleBeforeTheSource) {
    Bitmap empty;
    // An unsupported angle takes precedence over a null or empty source; with 270 a null source
    // gives the missing-bitmap message.
    EXPECT_EQ(RaisedMessage([] { RotateBitmap(nullptr, 45); }), "対応していない加工内容です");
    EXPECT_EQ(RaisedMessage([&] { RotateBitmap(&empty, 0); }), "対応していない加工内容です");
    EXPECT_EQ(RaisedMessage([] { RotateBitmap(nullptr, 270); }), "Bitmapがありません");
}

}  // namespace
