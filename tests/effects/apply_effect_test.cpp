#include <gtest/gtest.h>

#include "../canvas/editor_fixture.h"
#include "effects/apply_effect.h"
#include "support/errors.h"

using ApplyEffectTest = EditorTest;

TEST_F(ApplyEffectTest, EmbossOnAnEightBitDocumentConvertsTheWholeDocument) {
    Bitmap indexed(20, 10, pf8bit);
    indexed.setPalette({{0, 0, 0, 0}, {255, 255, 255, 0}});
    for (int x = 0; x < 20; ++x) indexed.setPixel(x, 9, 1);
    ed().LoadPicture(std::move(indexed));
    ed().WindowShown(false);
    ed().ApplyMoveMode();
    Drag({2, 2}, {6, 6});
    RunEffectCommand(ed(), ekEmboss, 0, true);
    EXPECT_EQ(ed().document.format(), pf24bit);
    EXPECT_EQ(ed().document.pixelRgb(3, 3), 0x808080u);   // uniform area embosses to 128
    EXPECT_EQ(ed().document.pixelRgb(15, 9), 0xFFFFFFu);  // outside the area: converted only
    EXPECT_TRUE(ed().state.modified);
    EXPECT_TRUE(ed().undo.available);
    EXPECT_TRUE(SamePixels(ed().display, FullRepaint()));
}

TEST_F(ApplyEffectTest, QuarterTurnOfAWideAreaIsFittedBackIntoIt) {
    Load(200, 100);
    ed().SetSelectionRect(Rect{0, 0, 100, 50});
    RunEffectCommand(ed(), ekRotate, 90, false);
    EXPECT_EQ(ed().sel.rect, (Rect{0, 0, 100, 50}));
    // The turned area is 50 x 100, stretched to 100 x 50: target (tx, ty) takes turned pixel
    // (tx / 2, ty * 2), which came from source (ty * 2, 49 - tx / 2).
    for (const Point p : {Point{0, 0}, Point{99, 0}, Point{10, 20}, Point{99, 49}})
        EXPECT_EQ(ed().document.pixelRgb(p.X, p.Y), Rgb(p.Y * 2, 49 - p.X / 2)) << p.X << "," << p.Y;
    EXPECT_EQ(ed().document.pixelRgb(150, 60), Rgb(150, 60));
}

TEST_F(ApplyEffectTest, WholeContentsEffectLiftsFirstAndUndoReturnsToTheLift) {
    Load(40, 40, 3);  // black fill
    Drag({4, 4}, {12, 12});
    ed().state.modified = false;
    RunEffectCommand(ed(), ekInverseRGB, 0, true);
    EXPECT_TRUE(ed().sel.lifted);
    EXPECT_EQ(ed().document.pixelRgb(6, 6), 0x000000u);           // vacated, black
    EXPECT_EQ(ed().sel.floating.pixelRgb(2, 2), ~Rgb(6, 6) & 0xFFFFFF);  // inverted contents
    EXPECT_TRUE(SamePixels(ed().display, FullRepaint()));
    ed().Undo();
    EXPECT_TRUE(ed().sel.lifted);  // back to the lifted state, not before it
    EXPECT_EQ(ed().sel.floating.pixelRgb(2, 2), Rgb(6, 6));
    EXPECT_EQ(ed().document.pixelRgb(6, 6), 0x000000u);
}

TEST_F(ApplyEffectTest, FailingEffectLeavesTheModifiedFlag) {
    Load(10, 10);
    ed().SetSelectionRect(Rect{1, 1, 5, 5});
    const Bitmap before = ed().document;
    EXPECT_THROW(RunEffectCommand(ed(), ekRotate, 45, false), EGeneral);
    EXPECT_FALSE(ed().state.modified);
    EXPECT_TRUE(SamePixels(ed().document, before));
    // Without a selection nothing happens at all, so there is nothing to save either.
    ed().HideSelectionFrame();
    ed().undo.available = false;
    const struct {
        TEffectKind kind;
        int angle;
    } effects[] = {{ekEmboss, 0}, {ekRotate, 90}, {ekGrayscale, 0}, {ekInverseRGB, 0}};
    for (const auto& e : effects) {
        RunEffectCommand(ed(), e.kind, e.angle, e.kind != ekRotate);
        EXPECT_FALSE(ed().undo.available) << e.kind;
        EXPECT_FALSE(ed().state.modified) << e.kind;
        EXPECT_TRUE(SamePixels(ed().document, before)) << e.kind;
    }
}
