#pragma once

#include <optional>
#include <string>
#include <vector>

#include "canvas/document_state.h"
#include "platform/bitmap.h"
#include "platform/rect.h"
#include "support/host.h"

// Hit codes of the pointer against the selection.
enum HitCode {
    kHitNone = 0,
    kHitInside = 1,
    kHitOutside = 2,
    kHitTopLeft = 21,
    kHitTopRight = 22,
    kHitBottomLeft = 23,
    kHitBottomRight = 24,
};

enum class MouseButton { Left, Right, Middle };

struct SelectionRecord {
    Rect rect;
    bool shown = false;
    bool dragActive = false;
    bool moving = false;
    Point anchor;
    Point corner;  // the moving corner
    int hit = kHitNone;
    Rect moveArea;
    int aspectMode = -1;  // -1 none, 0 width from height, 1 height from width
    long double aw = 1.0L;
    long double ah = 1.0L;
    int wholeMove = 0;
    bool lifted = false;
    Bitmap floating;
    int keepOnResize = 0;
    bool moveBusy = false;
};

struct UndoStore {
    std::optional<Bitmap> document;
    std::optional<Bitmap> floating;
    bool shown = false;
    Rect rect;
    bool lifted = false;
    bool available = false;
};

// The document's pixels, how they are shown, the selection on them, the clipboard commands and
// the one-step undo. Everything the screen does for it goes through the Host.
class Editor {
public:
    explicit Editor(Host& host) : host_(host) {}

    Bitmap document;
    DocumentState state;
    SelectionRecord sel;
    UndoStore undo;
    // The view image's own pixels: the document, lifted contents over the selection, the frame.
    Bitmap display;
    long double scaleX = 1.0L;
    long double scaleY = 1.0L;
    int32_t limitX = 0;
    int32_t limitY = 0;
    int32_t viewWidth = 0;
    int32_t viewHeight = 0;

    // The caption: the application title and the path; the title alone in in-place mode.
    void UpdateCaption(const std::string& path);

    // View.
    void LoadPicture(Bitmap picture);  // the document takes the picture; a new view shows it
    void RepaintView();
    void ResetScroll();
    void ShowPointerStatus(int32_t x, int32_t y);
    void ShowRangeStatus(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void ShowSelectionStatus();
    void ClearPointerStatus();
    void AutoScrollForDrag(Point ref, int32_t& x, int32_t& y);

    // Selection.
    void ViewMouseDown(MouseButton button, int32_t x, int32_t y);
    void ViewMouseMove(int32_t x, int32_t y);
    void ViewMouseUp(MouseButton button, int32_t x, int32_t y);
    void HitTestSelection(int32_t x, int32_t y);
    void ToggleSelectionFrame();
    void ShowSelectionFrame();
    void HideSelectionFrame();
    void RedrawSelectionFrame();
    void SetSelectionRect(const Rect& r);
    void ClearSelection();
    void ConstrainAspect(int32_t& w, int32_t& h, int mode) const;
    Rect FitDragRect(Rect r);
    void SetAspect(int mode, long double aw, long double ah);
    void ApplyAspectMode();
    void ApplyMoveMode();
    std::optional<Bitmap> CutOutSelection(uint32_t colorRgb, bool clear);
    // Fills the area of the document with the colour (nearest palette entry when indexed).
    void ClearArea(const Rect& area, uint32_t colorRgb);
    // The selection is exactly the document's rectangle.
    bool SelectsWholeDocument() const;
    std::optional<Bitmap> ExtractSelectionByMode(int kind);
    void LiftSelection(int kind);
    void DropSelection();
    void WindowResized();
    void WindowShown(bool irfrp);

    // Commands.
    void ClearRange();  // "枠を消去する"
    void SelectAll();   // "全体を指定する"
    void SetAspectCommand(int mode);
    void SetMoveModeCommand(int mode);

    // Clipboard and undo.
    void TakeUndoSnapshot();
    // The snapshot for a command that writes every pixel of the document (or of the lifted
    // contents) anew from it: their pixels move into the snapshot instead of being copied, and
    // they get a block of the same size in `format` (the old palette when indexed) to be written.
    enum class Rewritten { Document, Floating };
    void TakeUndoSnapshotForRewrite(Rewritten which, PixelFormat format);
    void RestoreUndoSnapshot();
    void Undo();
    void Copy();
    void Cut();
    void Paste();
    void ToFullColor();

    // Decides which commands are enabled, then applies the aspect mode.
    void UpdateCommandState();

    // Forgets lifted contents and undo: a file was opened.
    void DocumentReplaced();

private:
    void RecomputeLimits();
    // Repaint after a drag step. Only what differs from the document is restored (the lifted
    // contents' old place and the frame), so a step costs the selection's size, not the picture's.
    void RepaintDragStep();
    // Where the lifted contents will be drawn, or an empty rectangle when they are not shown.
    Rect FloatingArea() const;
    void DrawFloating();
    int ClearingKind() const;
    // Has blocks of the document's size made ready in the background for what the next effect on
    // the whole picture takes beyond the blocks it gives back.
    void PrepareBlocksForNextEffect();

    Host& host_;
    // Where the display may differ from the document: lifted contents drawn or lifted in place,
    // and the frame's strips.
    std::vector<Rect> stale_;
    std::vector<Rect> frameStrips_;
};

// Width of the view's display bitmap for a view of that size: a few spare columns where row
// strides would alias in the cache, never past the pixel cap.
int32_t DisplayBitmapWidth(int32_t viewWidth, int32_t viewHeight);

// Fill colours of the clearing kinds: 1 white, 2 black.
constexpr uint32_t kWhiteRgb = 0xFFFFFF;
constexpr uint32_t kBlackRgb = 0x000000;
