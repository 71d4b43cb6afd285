/*
 * Test fixture that gives each test a FakeHost and an Editor built on it. Its helpers load a
 * picture in which each pixel's colour encodes its position and drive the mouse through a hover,
 * press, move and release. It can also build the image a full repaint would show, so that
 * incremental drawing can be compared with it. Tests that loop over cases call SetUp and Fresh
 * themselves, so that each case starts from default settings and a new editor.
 */
#pragma once

#include <gtest/gtest.h>

#include "../fake_host.h"
#include "settings/handoff.h"
#include "settings/settings.h"
#include "settings/startup_values.h"
#include "canvas/editor.h"

#include <cstring>
#include <memory>

// An editor on a picture whose every pixel has its own colour: 0x00RRGGBB = (x, y, 7).
class EditorTest : public ::testing::Test {
protected:
    // settings and handoff are not members of the fixture, so they are reset here to keep values
    // set by one test from reaching the next.
    void SetUp() override {
        settings = Settings{};
        handoff = HandoffState{};
    }
    static Bitmap Pattern(int w, int h) {
        Bitmap b(w, h, pf24bit);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) b.setPixelRgb(x, y, Rgb(x, y));
        return b;
    }
    // Packs x into the red byte and y into the green byte, with blue fixed at 7, and keeps only
    // the low 8 bits. Positions 256 apart therefore share a colour: Rgb(300, 5) equals Rgb(44, 5),
    // 0x2C0507.
    static uint32_t Rgb(int x, int y) {
        return static_cast<uint32_t>((x & 0xFF) << 16 | (y & 0xFF) << 8 | 7);
    }
    // Starts over with a new ed().
    void Fresh() { editorStore = std::make_unique<Editor>(host); }
    // val_fldmode is set before ApplyMoveMode so that the editor takes the requested mode up.
    // Tests that pass no mode run in mode 0.
    void Load(int w, int h, int moveMode = 0) {
        ed().LoadPicture(Pattern(w, h));
        ed().WindowShown(false);
        settings.val_fldmode = moveMode;
        ed().ApplyMoveMode();
    }
    // The hover comes first so that the press sees the hit test result for its point, as it would
    // after real pointer movement.
    void Drag(Point from, Point to) {
        ed().ViewMouseMove(from.X, from.Y);  // hover: hit test
        ed().ViewMouseDown(MouseButton::Left, from.X, from.Y);
        ed().ViewMouseMove(to.X, to.Y);
        ed().ViewMouseUp(MouseButton::Left, to.X, to.Y);
    }
    void Click(Point at) { Drag(at, at); }
    // What a full repaint shows for the current state.
    Bitmap FullRepaint() {
        // Builds a second editor on a silent host from the state that affects drawing, with a
        // blank display of the same size. It repaints that display and draws the frame on top when
        // the selection is shown, giving the reference image that incremental updates must match.
        FakeHost quiet;
        Editor copy(quiet);
        copy.document = ed().document;
        copy.state = ed().state;
        copy.sel.rect = ed().sel.rect;
        copy.sel.shown = false;
        copy.sel.lifted = ed().sel.lifted;
        copy.sel.floating = ed().sel.floating;
        copy.sel.wholeMove = ed().sel.wholeMove;
        copy.viewWidth = ed().viewWidth;
        copy.viewHeight = ed().viewHeight;
        copy.imageWidth = ed().imageWidth;
        copy.imageHeight = ed().imageHeight;
        copy.scaleX = ed().scaleX;
        copy.scaleY = ed().scaleY;
        copy.window = ed().window;
        copy.display = Bitmap(ed().display.width(), ed().display.height(), pf24bit);
        copy.sel.shown = ed().sel.shown;
        copy.RepaintView();
        if (ed().sel.shown) copy.RedrawSelectionFrame();
        return copy.display;
    }
    // Compares only the first width * 3 bytes of each row, which fits 24-bit bitmaps and ignores
    // row padding.
    static bool SamePixels(const Bitmap& a, const Bitmap& b) {
        if (a.width() != b.width() || a.height() != b.height()) return false;
        for (int y = 0; y < a.height(); ++y)
            if (std::memcmp(a.scanLine(y), b.scanLine(y), static_cast<size_t>(a.width()) * 3) != 0)
                return false;
        return true;
    }

    FakeHost host;
    std::unique_ptr<Editor> editorStore = std::make_unique<Editor>(host);
    Editor& ed() { return *editorStore; }
};
