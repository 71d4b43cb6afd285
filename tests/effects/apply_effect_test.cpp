/*
 * Drives RunEffectCommand through the editor fixture and checks the document, the selection, the
 * modified flag, the undo step and the repaint together. Each test loads a picture, sets the move
 * mode and a selection, and runs one effect kind. It then inspects ed().document or, for lifted
 * contents, ed().sel.floating. The last argument of RunEffectCommand is true for every effect
 * except rotation; the failure tests name it to24. A display equal to FullRepaint() shows that the
 * whole window was redrawn after the command.
 */
#include <gtest/gtest.h>

#include "../canvas/editor_fixture.h"
#include "effect_fixtures.h"
#include "effects/apply_effect.h"
#include "platform/stretch_copy.h"
#include "platform/errors.h"

using ApplyEffectTest = EditorTest;

TEST_F(ApplyEffectTest, EmbossOnAnEightBitDocumentConvertsTheWholeDocument) {
    // An 8-bit picture whose last row is set to palette entry 1, white.
    Bitmap indexed(20, 10, pf8bit);
    indexed.setPalette({{0, 0, 0, 0}, {255, 255, 255, 0}});
    for (int x = 0; x < 20; ++x) indexed.setPixel(x, 9, 1);
    ed().LoadPicture(std::move(indexed));
    ed().WindowShown(false);
    ed().ApplyMoveMode();
    Drag({2, 2}, {6, 6});
    // Only the dragged area is embossed, but the format change covers the whole document, as the
    // two pixel checks below show.
    RunEffectCommand(ed(), ekEmboss, 0, true);
    EXPECT_EQ(ed().document.format(), pf24bit);
    EXPECT_EQ(ed().document.pixelRgb(3, 3), 0x808080u);   // uniform area embosses to 128
    EXPECT_EQ(ed().document.pixelRgb(15, 9), 0xFFFFFFu);  // outside the area: converted only
    EXPECT_TRUE(ed().state.modified);
    EXPECT_TRUE(ed().undo.available);
    // The display is repainted in full, not only the embossed area.
    EXPECT_TRUE(SamePixels(ed().display, FullRepaint()));
}

TEST_F(ApplyEffectTest, QuarterTurnOfAWideAreaIsFittedBackIntoIt) {
    Load(200, 100);
    // A 100 x 50 selection, twice as wide as it is tall, so a quarter-turned result must be
    // stretched to fit back.
    ed().SetSelectionRect(Rect{0, 0, 100, 50});
    RunEffectCommand(ed(), ekRotate, 90, false);
    // The selection keeps its rectangle; the turned contents are fitted into it instead of
    // resizing it.
    EXPECT_EQ(ed().sel.rect, (Rect{0, 0, 100, 50}));
    // The turned area is 50 x 100, stretched to 100 x 50: target (tx, ty) takes turned pixel
    // (tx / 2, ty * 2), which came from source (ty * 2, 49 - tx / 2).
    for (const Point p : {Point{0, 0}, Point{99, 0}, Point{10, 20}, Point{99, 49}})
        EXPECT_EQ(ed().document.pixelRgb(p.X, p.Y), Rgb(p.Y * 2, 49 - p.X / 2)) << p.X << "," << p.Y;
    // A pixel outside the rectangle keeps its loaded colour. Inside, for example, (10, 20) takes
    // turned pixel (5, 40), which came from source (40, 44), and (99, 0) comes from source (0, 0).
    EXPECT_EQ(ed().document.pixelRgb(150, 60), Rgb(150, 60));
}

TEST_F(ApplyEffectTest, WholeContentsEffectLiftsFirstAndUndoReturnsToTheLift) {
    // In this move mode the spot the contents are lifted from is left black, as the check at (6,
    // 6) shows.
    Load(40, 40, 3);  // black fill
    Drag({4, 4}, {12, 12});
    ed().state.modified = false;
    // The area is lifted first and the inversion applied to the floating copy. Floating (2, 2) is
    // document (6, 6) because the area starts at (4, 4).
    RunEffectCommand(ed(), ekInverseRGB, 0, true);
    EXPECT_TRUE(ed().sel.lifted);
    EXPECT_EQ(ed().document.pixelRgb(6, 6), 0x000000u);           // vacated, black
    EXPECT_EQ(ed().sel.floating.pixelRgb(2, 2), ~Rgb(6, 6) & 0xFFFFFF);  // inverted contents
    EXPECT_TRUE(SamePixels(ed().display, FullRepaint()));
    // Undo restores the state right after the lift: the floating contents return to their original
    // colour and the vacated spot stays black.
    ed().Undo();
    EXPECT_TRUE(ed().sel.lifted);  // back to the lifted state, not before it
    EXPECT_EQ(ed().sel.floating.pixelRgb(2, 2), Rgb(6, 6));
    EXPECT_EQ(ed().document.pixelRgb(6, 6), 0x000000u);
}

TEST_F(ApplyEffectTest, FailingEffectLeavesTheModifiedFlag) {
    Load(10, 10);
    ed().SetSelectionRect(Rect{1, 1, 5, 5});
    const Bitmap before = ed().document;
    // A 45-degree turn raises EGeneral, and the modified flag and every pixel must stay as they
    // were.
    EXPECT_THROW(RunEffectCommand(ed(), ekRotate, 45, false), EGeneral);
    EXPECT_FALSE(ed().state.modified);
    EXPECT_TRUE(SamePixels(ed().document, before));
    // Without a selection nothing happens at all, so there is nothing to save either.
    ed().HideSelectionFrame();
    // Cleared by hand, so any undo step the loop takes shows up as available turning true.
    ed().undo.available = false;
    const struct {
        TEffectKind kind;
        int angle;
    } effects[] = {{ekEmboss, 0}, {ekRotate, 90}, {ekGrayscale, 0}, {ekInverseRGB, 0}};
    for (const auto& e : effects) {
        // With no selection, each of the four effects, rotation included, must leave undo, the
        // modified flag and the pixels untouched.
        RunEffectCommand(ed(), e.kind, e.angle, e.kind != ekRotate);
        EXPECT_FALSE(ed().undo.available) << e.kind;
        EXPECT_FALSE(ed().state.modified) << e.kind;
        EXPECT_TRUE(SamePixels(ed().document, before)) << e.kind;
    }
}

// Whole-picture effects write straight into the document or the lifted contents: the outcome
// must be what fitting the routine's separate result into the rectangle gives, and undo must
// bring back every byte.
TEST_F(ApplyEffectTest, WholePictureEffectsGiveTheFittedResultAndUndoRestoresEveryByte) {
    struct Case {
        TEffectKind kind;
        int angle;
    };
    // Covers the three colour effects and all three accepted turn angles.
    const Case cases[] = {{ekEmboss, 0},    {ekGrayscale, 0}, {ekInverseRGB, 0},
                          {ekRotate, 90},   {ekRotate, 180},  {ekRotate, 270}};
    // A square and a non-square size: 37 x 37 turns without stretching, while 41 x 23 becomes 23 x
    // 41 and must be stretched back.
    const int sizes[][2] = {{37, 37}, {41, 23}};
    // Formats of 24, 16 and 8 bits with move modes 0 and 2. Mode 0 results are read from the
    // document and mode 2 results from the floating contents.
    for (PixelFormat format : {pf24bit, pf16bit, pf8bit})
        for (int mode : {0, 2})
            for (const auto& size : sizes)
                for (const Case& c : cases) {
                    // Fresh is called for each of the 3 x 2 x 2 x 6 = 72 runs.
                    Fresh();
                    Bitmap picture(size[0], size[1], format);
                    uint32_t seed = 99;
                    for (int y = 0; y < size[1]; ++y)
                        for (int x = 0; x < size[0]; ++x) {
                            // A linear congruential step; seed >> 8 keeps the top 24 bits as a
                            // 0x00RRGGBB colour, so every run gets the same fixed noise.
                            seed = seed * 1664525u + 1013904223u;
                            picture.setPixelRgb(x, y, seed >> 8);
                        }
                    const Bitmap original = picture;
                    ed().LoadPicture(std::move(picture));
                    ed().WindowShown(false);
                    settings.val_fldmode = mode;
                    ed().ApplyMoveMode();
                    // SelectAll makes this a whole-picture effect, the case the comment above the
                    // test describes.
                    ed().SelectAll();
                    RunEffectCommand(ed(), c.kind, c.angle, c.kind != ekRotate);

                    // The old way: a separate result fitted into a copy of the area.
                    Bitmap area = original;
                    // Only RotateBitmap takes the angle; the other routines ignore c.angle here.
                    const std::unique_ptr<Bitmap> result =
                        c.kind == ekEmboss      ? EmbossBitmap(&area)
                        : c.kind == ekGrayscale ? GrayscaleBitmap(&area)
                        : c.kind == ekInverseRGB ? InvertBitmap(&area)
                                                 : RotateBitmap(&area, c.angle);
                    Bitmap expected = original;
                    // The colour effects give 24-bit results, so the expected picture is converted
                    // first; a rotation keeps the source format.
                    if (c.kind != ekRotate) expected.setPixelFormat(pf24bit);
                    StretchCopyRect(expected, Rect{0, 0, size[0], size[1]}, *result,
                                    Rect{0, 0, result->width(), result->height()});
                    const Bitmap& got = mode == 0 ? ed().document : ed().sel.floating;
                    const std::string where = "kind " + std::to_string(c.kind) + ", angle " +
                                              std::to_string(c.angle) + ", format " +
                                              std::to_string(format) + ", mode " +
                                              std::to_string(mode) + ", " +
                                              std::to_string(size[0]) + " x " +
                                              std::to_string(size[1]);
                    // Compared byte by byte, so palette and padding must match as well as the
                    // colours.
                    EXPECT_TRUE(SameBytes(got, expected)) << where;
                    EXPECT_TRUE(SamePixels(ed().display, FullRepaint())) << where;

                    ed().Undo();
                    if (mode == 0) {
                        EXPECT_TRUE(SameBytes(ed().document, original)) << where;
                    } else {
                        // Undo returns to the lifted state: the contents as lifted, the area
                        // under them cleared with white.
                        EXPECT_TRUE(SameBytes(ed().sel.floating, original)) << where;
                        // Checks the centre pixel only, which is (18, 18) for 37 x 37 and (20, 11)
                        // for 41 x 23.
                        EXPECT_EQ(ed().document.pixelRgb(size[0] / 2, size[1] / 2), 0xFFFFFFu)
                            << where;
                    }
                }
}
