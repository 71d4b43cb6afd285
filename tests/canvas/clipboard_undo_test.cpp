#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "editor_fixture.h"

using ClipboardUndo = EditorTest;

TEST_F(ClipboardUndo, UndoAfterAWholeContentsMoveReturnsToThePress) {
    Load(50, 50, 2);
    Drag({10, 10}, {20, 20});
    const Bitmap original = ed().document;
    Drag({15, 15}, {35, 35});
    EXPECT_EQ(ed().document.pixelRgb(12, 12), 0xFFFFFFu);  // lifted with a white fill
    ASSERT_TRUE(ed().undo.available);
    ed().Undo();
    EXPECT_TRUE(SamePixels(ed().document, original));
    EXPECT_EQ(ed().sel.rect, (Rect{10, 10, 20, 20}));
    EXPECT_TRUE(ed().sel.shown);
    EXPECT_FALSE(ed().sel.lifted);
    EXPECT_FALSE(ed().undo.available);
    EXPECT_FALSE(host.enabled.at("mm1_edit_undo"));
    EXPECT_TRUE(SamePixels(ed().display, FullRepaint()));
    // A second undo changes nothing.
    const Bitmap after = ed().document;
    ed().Undo();
    EXPECT_TRUE(SamePixels(ed().document, after));
    EXPECT_TRUE(ed().state.modified);  // undo does not clear it
}

TEST_F(ClipboardUndo, CutInEachMode) {
    struct Case {
        int mode;
        uint32_t left;  // what the area holds after the cut
    } cases[] = {{0, 0x0000FF}, {1, 0}, {2, 0xFFFFFF}, {3, 0x000000}};
    for (const auto& c : cases) {
        SetUp();
        Fresh();
        settings.val_rcolor = 0xFF0000;  // 00BBGGRR: blue fills a frame-only cut
        Load(30, 30, c.mode);
        Drag({5, 5}, {15, 10});
        const Bitmap original = ed().document;
        ed().Cut();
        ASSERT_TRUE(host.clipboard.has_value()) << c.mode;
        EXPECT_EQ(host.clipboard->width(), 10);
        EXPECT_EQ(host.clipboard->height(), 5);
        EXPECT_EQ(host.clipboard->pixelRgb(0, 0), Rgb(5, 5));
        EXPECT_EQ(ed().document.pixelRgb(7, 7), c.mode == 1 ? Rgb(7, 7) : c.left) << c.mode;
        EXPECT_FALSE(ed().sel.shown);
        EXPECT_FALSE(ed().sel.lifted);
        EXPECT_TRUE(ed().state.modified);
        EXPECT_TRUE(SamePixels(ed().display, FullRepaint()));
        ed().Undo();
        EXPECT_TRUE(ed().sel.shown);
        EXPECT_EQ(ed().sel.rect, (Rect{5, 5, 15, 10}));
        // Frame-only undo restores the pixels; the whole-contents modes return to the lift.
        if (c.mode == 0) {
            EXPECT_TRUE(SamePixels(ed().document, original));
        }
        EXPECT_EQ(ed().sel.lifted, c.mode != 0);
    }
}

TEST_F(ClipboardUndo, CopyLiftsInWholeContentsModesOnly) {
    Load(30, 30, 2);
    Drag({5, 5}, {15, 10});
    ed().state.modified = false;  // drawing in this mode marks it
    ed().Copy();
    EXPECT_EQ(host.clipboard->pixelRgb(0, 0), Rgb(5, 5));
    EXPECT_TRUE(ed().sel.lifted);
    EXPECT_EQ(ed().document.pixelRgb(6, 6), 0xFFFFFFu);
    EXPECT_FALSE(ed().state.modified);
    EXPECT_TRUE(SamePixels(ed().display, FullRepaint()));  // the view still shows the pixels
    EXPECT_EQ(ed().display.pixelRgb(6, 7), Rgb(6, 7));
}

TEST_F(ClipboardUndo, AMoveModeCommandMakesUndoUnavailable) {
    Load(30, 30);
    Drag({5, 5}, {15, 10});
    Click({20, 20});
    ASSERT_TRUE(ed().undo.available);
    ed().SetMoveModeCommand(2);
    EXPECT_FALSE(ed().undo.available);
    EXPECT_EQ(ed().sel.wholeMove, 1);
}

TEST_F(ClipboardUndo, PasteIntoAnEmptyWindow) {
    startup.applicationTitle = "vornix";
    host.clipboard = Pattern(12, 8);
    ed().WindowShown(false);
    ed().Paste();
    EXPECT_TRUE(ed().state.pictureLoaded);
    EXPECT_EQ(ed().document.width(), 12);
    EXPECT_EQ(ed().document.height(), 8);
    EXPECT_EQ(ed().state.fileName, "default.bmp");
    EXPECT_EQ(host.captions.back(), "vornix default.bmp");
    EXPECT_FALSE(ed().undo.available);
    EXPECT_EQ(settings.val_fldmode, 1);
    EXPECT_TRUE(ed().sel.lifted);
    EXPECT_EQ(ed().sel.rect, (Rect{0, 0, 12, 8}));
    EXPECT_EQ(ed().display.pixelRgb(5, 3), Rgb(5, 3));  // inside the frame
    EXPECT_TRUE(ed().state.modified);
}

TEST_F(ClipboardUndo, PasteOfALargerPictureIsShownAndWrittenScaled) {
    Load(200, 100);
    host.clipboard = Pattern(300, 200);
    ed().Paste();
    EXPECT_EQ(ed().sel.rect, (Rect{0, 0, 200, 100}));
    EXPECT_EQ(ed().sel.floating.width(), 300);
    EXPECT_TRUE(ed().undo.available);
    EXPECT_TRUE(SamePixels(ed().display, FullRepaint()));
    Click({150, 90});  // inside: a move of nothing keeps it lifted
    EXPECT_TRUE(ed().sel.lifted);
    ed().ClearRange();  // "枠を消去する" writes it back
    EXPECT_FALSE(ed().sel.lifted);
    // Nearest neighbour: target x takes source x * 300 / 200.
    EXPECT_EQ(ed().document.pixelRgb(2, 2), Rgb(3, 4));
    EXPECT_EQ(ed().document.pixelRgb(199, 99), Rgb(298, 198));
    EXPECT_TRUE(SamePixels(ed().display, FullRepaint()));
}

TEST_F(ClipboardUndo, FullColourConvertsDocumentAndFloating) {
    Bitmap indexed(4, 4, pf8bit);
    ed().LoadPicture(std::move(indexed));
    ed().ToFullColor();
    EXPECT_EQ(ed().document.format(), pf24bit);
    EXPECT_EQ(host.plainMessages, std::vector<std::string>{"完了しました"});
    EXPECT_FALSE(ed().state.modified);
}

TEST_F(ClipboardUndo, UndoAcrossNewShowsTheOldPictureUnscaledAtTheOrigin) {
    Load(6, 4);
    ed().TakeUndoSnapshot();
    ed().LoadPicture(Bitmap(12, 3, pf24bit));  // New: another size, undo kept
    ASSERT_TRUE(ed().undo.available);
    ed().Undo();
    ASSERT_EQ(ed().document.width(), 6);
    // The view keeps its 12 x 3 pixels; the picture is drawn into them pixel for pixel.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(ed().display.pixelRgb(x, y), Rgb(x, y)) << x << "," << y;
}

TEST_F(ClipboardUndo, BlocksMadeReadyForTheNextEffectFollowTheMoveMode) {
    // Each block holds a 1001 x 1000 picture: 3 MiB rounded up to whole 2 MiB pages.
    const size_t block = size_t{4} << 20;
    auto ready = [] {
        for (int i = 0; i < 1000 && PreparingSpareBlock(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return SpareBlockBytes();
    };
    ReleaseSpareBlocks();
    Load(1001, 1000, 0);
    // The frame mode's effect takes one, its result; a paste two, the clipboard's picture and
    // the snapshot's copy of the document.
    EXPECT_EQ(ready(), 2 * block);
    ed().SetMoveModeCommand(2);
    EXPECT_EQ(ready(), 3 * block);  // lifted area, snapshot's copy of the document, result
    ed().SelectAll();
    ed().LiftSelection(1);
    ReleaseSpareBlocks();
    ed().SetMoveModeCommand(3);
    EXPECT_EQ(ready(), 2 * block);  // lifted already
    ed().SetMoveModeCommand(0);
    EXPECT_EQ(ready(), 2 * block);
    ed().DropSelection();
    ed().TakeUndoSnapshot();
    ReleaseSpareBlocks();
    ed().SetMoveModeCommand(0);
    EXPECT_EQ(ready(), block);  // the old snapshot counts against the paste's two
    ReleaseSpareBlocks();
    ed().SetMoveModeCommand(2);
    EXPECT_EQ(ready(), 3 * block);  // but an effect keeps it until it has all it needs
    ReleaseSpareBlocks();
}
