/*
 * Drives the editor's selection through the fixture's mouse helpers. It covers drawing, moving and
 * resizing the frame by its corners, aspect-ratio rules, clamping at the picture's edges and
 * corner hit testing. It also covers lifting contents in the whole-contents move modes, auto
 * scroll and window resize. Several tests compare the view with FullRepaint to check that
 * incremental frame and contents drawing leaves the same pixels as a full redraw.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "editor_fixture.h"

using Selection = EditorTest;

TEST_F(Selection, DrawingMovingAndResizingByEachCorner) {
    Load(100, 100);
    Drag({10, 10}, {30, 25});
    EXPECT_TRUE(ed().sel.shown);
    EXPECT_EQ(ed().sel.rect, (Rect{10, 10, 30, 25}));
    EXPECT_EQ(host.status, "  (10,10)-(30,25)");

    // Moving: press inside and drag; the whole screen shows the hand meanwhile.
    ed().ViewMouseMove(20, 20);
    // A hover inside the frame sets the inside hit code, which makes the next press move the frame
    // rather than draw a new one.
    EXPECT_EQ(ed().sel.hit, kHitInside);
    ed().ViewMouseDown(MouseButton::Left, 20, 20);
    // While moving, exactly one screen-wide pointer is pushed, and it is gone again after the
    // release.
    ASSERT_EQ(host.screenPointers.size(), 1u);
    EXPECT_EQ(host.screenPointers[0], PointerShape::PointingHand);
    ed().ViewMouseMove(25, 27);
    ed().ViewMouseUp(MouseButton::Left, 25, 27);
    // The frame moves by (5, 7), the pointer's travel from 20,20 to 25,27.
    EXPECT_EQ(ed().sel.rect, (Rect{15, 17, 35, 32}));
    EXPECT_TRUE(host.screenPointers.empty());

    struct Case {
        Point corner, to;
        int hit;
        Rect result;
    } cases[] = {
        {{15, 17}, {5, 7}, kHitTopLeft, {5, 7, 35, 32}},
        {{35, 17}, {45, 7}, kHitTopRight, {15, 7, 45, 32}},
        {{15, 32}, {5, 40}, kHitBottomLeft, {5, 17, 35, 40}},
        {{35, 32}, {50, 50}, kHitBottomRight, {15, 17, 50, 50}},
    };
    // Each case resets the rectangle, hovers the corner so its hit code and the cross pointer are
    // set, then drags it while the opposite corner stays fixed. For example, dragging the top-left
    // from 15,17 to 5,7 gives 5,7 to 35,32.
    for (const auto& c : cases) {
        ed().SetSelectionRect(Rect{15, 17, 35, 32});
        ed().ViewMouseMove(c.corner.X, c.corner.Y);
        EXPECT_EQ(ed().sel.hit, c.hit);
        EXPECT_EQ(host.viewPointer, PointerShape::Cross);
        Drag(c.corner, c.to);
        EXPECT_EQ(ed().sel.rect, c.result) << c.hit;
        // Hides the frame so the next case does not start with one visible.
        ed().HideSelectionFrame();
    }
}

TEST_F(Selection, HoverStatusAndZeroSizeReleaseHides) {
    Load(640, 480);
    ed().ViewMouseMove(0, 0);
    EXPECT_EQ(host.status, "  (0,0)");
    // A drag with zero width leaves no selection shown.
    Drag({10, 10}, {10, 40});
    EXPECT_FALSE(ed().sel.shown);
    // SelectAll covers the whole 640 x 480 picture, and the status shows both corners.
    ed().SelectAll();
    EXPECT_EQ(ed().sel.rect, (Rect{0, 0, 640, 480}));
    EXPECT_EQ(host.status, "  (0,0)-(640,480)");
}

TEST_F(Selection, AspectRatioRules) {
    struct Case {
        int whraito, w, h;
        Point from, to;
        Rect result;
    } cases[] = {
        {1, 200, 200, {50, 50}, {50, 80}, {20, 50, 50, 80}},  // width grows to the left
        {2, 200, 100, {10, 10}, {15, 40}, {10, 10, 15, 12}},  // 2.5 rounds to 2
        {2, 200, 100, {10, 10}, {17, 40}, {10, 10, 17, 14}},  // 3.5 rounds to 4
        {2, 200, 100, {10, 50}, {30, 50}, {10, 40, 30, 50}},  // flat drag derives upwards
        {1, 100, 50, {90, 0}, {95, 50}, {90, 0, 100, 10}},    // cut at the right edge
        {0, 100, 100, {90, 90}, {150, 120}, {90, 90, 100, 100}},  // free: clamped to the image
    };
    // A fresh editor per case, with val_whraito set before loading, so each drag is drawn under
    // that case's rule alone.
    for (const auto& c : cases) {
        Fresh();
        settings.val_whraito = c.whraito;
        Load(c.w, c.h);
        Drag(c.from, c.to);
        EXPECT_EQ(ed().sel.rect, c.result) << c.whraito << " " << c.to.X << "," << c.to.Y;
    }
}

TEST_F(Selection, MovesStopAtTheEdgesWithTheTrackedPointClamped) {
    Load(100, 100);
    Drag({10, 10}, {30, 30});
    ed().ViewMouseMove(20, 20);
    ed().ViewMouseDown(MouseButton::Left, 20, 20);
    // Pushing left past the edge stops the frame at x 0. The tracked point is clamped to 10, which
    // is 20 minus the 10 the frame could actually move.
    ed().ViewMouseMove(-50, 20);
    EXPECT_EQ(ed().sel.rect, (Rect{0, 10, 20, 30}));
    EXPECT_EQ(ed().sel.anchor.X, 10);
    ed().ViewMouseMove(15, 20);  // back by 5 from the tracked point: moves at once
    EXPECT_EQ(ed().sel.rect, (Rect{5, 10, 25, 30}));
    ed().ViewMouseMove(500, 500);
    // A 20 x 20 frame pushed far down and right ends flush with the 100 x 100 picture.
    EXPECT_EQ(ed().sel.rect, (Rect{80, 80, 100, 100}));
    ed().ViewMouseUp(MouseButton::Left, 500, 500);
}

TEST_F(Selection, OverlappingCornerSquaresFollowTheirOrder) {
    Load(100, 100);
    // A 4 x 4 frame is small enough that its corner squares overlap, so one point can lie in more
    // than one of them.
    ed().SetSelectionRect(Rect{10, 10, 14, 14});
    struct Case {
        Point p;
        int hit;
    } cases[] = {{{12, 12}, kHitTopLeft}, {{16, 12}, kHitTopRight}, {{12, 16}, kHitBottomLeft},
                 {{16, 16}, kHitBottomRight}, {{40, 40}, kHitOutside}};
    for (const auto& c : cases) {
        // Called directly, without a mouse move, to check only the hit code. The expected codes
        // show which square wins where they overlap.
        ed().HitTestSelection(c.p.X, c.p.Y);
        EXPECT_EQ(ed().sel.hit, c.hit) << c.p.X << "," << c.p.Y;
    }
}

TEST_F(Selection, WholeContentsModes) {
    struct Case {
        int mode;
        uint32_t vacated;
    } cases[] = {{1, 0}, {2, 0xFFFFFF}, {3, 0x000000}};
    for (const auto& c : cases) {
        // SetUp and Fresh give each mode default settings and a new editor.
        SetUp();
        Fresh();
        Load(50, 50, c.mode);
        ed().ViewMouseDown(MouseButton::Left, 5, 5);
        ed().ViewMouseMove(15, 15);
        EXPECT_TRUE(ed().state.modified);  // already while drawing
        ed().ViewMouseUp(MouseButton::Left, 15, 15);
        ed().state.modified = false;
        // Move by (20, 0): the vacated area is left as the mode says.
        Drag({10, 10}, {30, 10});
        // The 10 x 10 frame from 5,5 to 15,15, moved by (20, 0).
        EXPECT_EQ(ed().sel.rect, (Rect{25, 5, 35, 15}));
        EXPECT_TRUE(ed().sel.lifted);
        const uint32_t expected = c.mode == 1 ? Rgb(7, 7) : c.vacated;
        // In mode 1 the vacated pixel keeps its original colour; modes 2 and 3 fill it with white
        // and black.
        EXPECT_EQ(ed().document.pixelRgb(7, 7), expected) << c.mode;
        EXPECT_TRUE(SamePixels(ed().display, FullRepaint())) << c.mode;
        // Pressing outside drops the contents at their new place, so pixel 25,5 takes the colour
        // that was at 5,5.
        Click({45, 45});  // press outside: drop
        EXPECT_FALSE(ed().sel.lifted);
        EXPECT_EQ(ed().document.pixelRgb(25, 5), Rgb(5, 5));
        EXPECT_EQ(ed().document.pixelRgb(34, 14), Rgb(14, 14));
    }
}

TEST_F(Selection, LiftingTheWholePictureLeavesTheModesColourAndLiftsEveryPixel) {
    struct Case {
        int mode;
        PixelFormat format;
        uint32_t vacated;
    } cases[] = {{1, pf24bit, 0},        {2, pf24bit, 0xFFFFFF}, {3, pf24bit, 0x000000},
                 {2, pf8bit, 0xFFFFFF}, {3, pf8bit, 0x000000},  {2, pf16bit, 0xFFFFFF}};
    for (const auto& c : cases) {
        SetUp();
        Fresh();
        Bitmap picture = Pattern(13, 7);  // 39-byte rows: padding after every row
        picture.setPixelFormat(c.format);
        const Bitmap original = picture;
        ed().LoadPicture(std::move(picture));
        ed().WindowShown(false);
        settings.val_fldmode = c.mode;
        ed().ApplyMoveMode();
        ed().SelectAll();
        ed().LiftSelection(ed().sel.wholeMove == 1 ? c.mode - 1 : 0);
        // Reading the colour back through the original palette gives the value the format can
        // actually hold, which in 8-bit or 16-bit may differ from the exact colour.
        Bitmap probe(1, 1, c.format);  // the mode's colour as the format holds it
        probe.setPalette(original.palette());
        probe.setPixelRgb(0, 0, c.vacated);
        const uint32_t vacated = probe.pixelRgb(0, 0);
        const Bitmap& doc = ed().document;
        const Bitmap& lifted = ed().sel.floating;
        ASSERT_EQ(lifted.format(), c.format);
        EXPECT_EQ(lifted.palette(), original.palette());
        EXPECT_EQ(doc.palette(), original.palette());
        // Lifted rows must match the original byte for byte, padding included. In the document,
        // every byte past the last pixel must be zero: for 13 pixels at 8 bits that is from byte
        // 13, at 24 bits from byte 39.
        for (int y = 0; y < 7; ++y) {
            EXPECT_EQ(std::memcmp(lifted.scanLine(y), original.scanLine(y), original.stride()), 0)
                << c.mode << " row " << y;
            for (size_t i = (13 * doc.bitsPerPixel() + 7) / 8; i < doc.stride(); ++i)
                EXPECT_EQ(doc.scanLine(y)[i], 0) << "padding, row " << y;
            for (int x = 0; x < 13; ++x)
                EXPECT_EQ(doc.pixelRgb(x, y), c.mode == 1 ? original.pixelRgb(x, y) : vacated)
                    << c.mode << " at " << x << "," << y;
        }
        EXPECT_TRUE(SamePixels(ed().display, FullRepaint())) << c.mode;
    }
}

TEST_F(Selection, LiftedSelectionResizedByACornerDropsScaled) {
    Load(40, 40, 1);
    Drag({0, 0}, {8, 8});
    ed().ViewMouseMove(4, 4);
    // A press and release inside without moving lifts the 8 x 8 selection in mode 1.
    ed().ViewMouseDown(MouseButton::Left, 4, 4);  // lift
    ed().ViewMouseUp(MouseButton::Left, 4, 4);
    ASSERT_TRUE(ed().sel.lifted);
    // Dragging the bottom-right corner from 8,8 to 16,16 doubles the frame around the lifted
    // contents.
    Drag({8, 8}, {16, 16});
    EXPECT_EQ(ed().sel.rect, (Rect{0, 0, 16, 16}));
    EXPECT_TRUE(SamePixels(ed().display, FullRepaint()));
    // Pressing outside drops the contents scaled, so each source pixel covers a 2 x 2 block:
    // document pixel 5,3 holds Rgb(2, 1).
    Click({30, 30});
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) EXPECT_EQ(ed().document.pixelRgb(x, y), Rgb(x / 2, y / 2));
}

TEST_F(Selection, AspectCommandWhileLiftedHidesButKeepsContents) {
    Load(40, 40, 2);
    Drag({0, 0}, {10, 10});
    ed().ViewMouseMove(5, 5);
    ed().ViewMouseDown(MouseButton::Left, 5, 5);
    ed().ViewMouseUp(MouseButton::Left, 5, 5);
    ASSERT_TRUE(ed().sel.lifted);
    // Changing the aspect rule hides the frame but keeps the contents lifted, while sel.aspectMode
    // returns to 0.
    ed().SetAspectCommand(1);
    EXPECT_FALSE(ed().sel.shown);
    EXPECT_TRUE(ed().sel.lifted);
    EXPECT_EQ(settings.val_whraito, 1);
    EXPECT_EQ(ed().sel.aspectMode, 0);
}

TEST_F(Selection, FrameDrawnTwiceRestoresEveryPixel) {
    Load(30, 20);
    const Bitmap before = ed().display;
    // Includes a one-pixel frame, one covering the whole picture and one reaching outside it, so
    // the drawing is clipped in each shape and must still be undone by the second toggle.
    for (Rect r : {Rect{2, 3, 20, 15}, Rect{5, 5, 6, 6}, Rect{0, 0, 30, 20}, Rect{-5, -5, 3, 40}}) {
        ed().sel.rect = r;
        ed().ToggleSelectionFrame();
        EXPECT_FALSE(SamePixels(ed().display, before));
        ed().ToggleSelectionFrame();
        EXPECT_TRUE(SamePixels(ed().display, before));
    }
}

TEST_F(Selection, DragStepsShowWhatAFullRepaintShows) {
    Load(120, 90, 2);
    Drag({10, 10}, {50, 40});
    ed().ViewMouseMove(20, 20);
    ed().ViewMouseDown(MouseButton::Left, 20, 20);
    // Small steps, one of them pushing against the left edge.
    for (Point p : {Point{25, 22}, Point{30, 35}, Point{12, 30}, Point{-30, 31}, Point{-20, 28}}) {
        // Cleared each step so only the areas this move reports are checked against half the 120 x
        // 90 picture, 5400 pixels.
        host.changedAreas.clear();
        ed().ViewMouseMove(p.X, p.Y);
        EXPECT_TRUE(SamePixels(ed().display, FullRepaint())) << p.X << "," << p.Y;
        for (const Rect& a : host.changedAreas)  // the selection's neighbourhood, not the picture
            EXPECT_LT(static_cast<long>(a.width()) * a.height(), 120L * 90 / 2);
    }
    ed().ViewMouseUp(MouseButton::Left, -20, 28);
}

TEST_F(Selection, AutoScrollPullsTheSelectionBack) {
    Load(400, 300);
    // A 100 x 100 client area shows only part of the 400 x 300 picture, so auto scroll has room to
    // move.
    host.client = Point{100, 100};
    ed().SetSelectionRect(Rect{50, 10, 105, 30});  // right edge 5 beyond the visible area
    int32_t x = 60, y = 20;
    // The right edge at 105 lies 5 past the visible 100, so the view scrolls by 5 and both the
    // frame and the pointer's x are pulled back by 5: 50 to 45 and 60 to 55.
    ed().AutoScrollForDrag(Point{55, 20}, x, y);
    EXPECT_EQ(host.scroll.X, 5);
    EXPECT_EQ(ed().sel.rect, (Rect{45, 10, 100, 30}));
    EXPECT_EQ(x, 55);
    // A flat drag (dy 0) with the bottom below the visible area scrolls down.
    ed().sel.rect = Rect{10, 80, 20, 110};
    y = 90;
    x = 12;
    ed().AutoScrollForDrag(Point{11, 90}, x, y);
    // The bottom at 110 lies 10 below the visible 100, so the vertical scroll becomes 10.
    EXPECT_EQ(host.scroll.Y, 10);
}

TEST_F(Selection, WindowResizeMovesTheSelectionHomeOnlyWhenAsked) {
    for (bool irfrp : {true, false}) {
        Fresh();
        Load(100, 100);
        // The argument to WindowShown decides whether a later resize sends the selection to the
        // origin and resets the scroll.
        ed().WindowShown(irfrp);
        ed().SetSelectionRect(Rect{30, 40, 50, 45});
        host.scroll = Point{7, 7};
        ed().WindowResized();
        // When asked, the 20 x 5 frame keeps its size and moves to 0,0.
        const Rect expectRect = irfrp ? Rect{0, 0, 20, 5} : Rect{30, 40, 50, 45};
        const Point expectScroll = irfrp ? Point{0, 0} : Point{7, 7};
        EXPECT_EQ(ed().sel.rect, expectRect);
        EXPECT_EQ(host.scroll, expectScroll);
    }
}
