#pragma once

#include <optional>
#include <string>
#include <vector>

#include "canvas/document_state.h"
#include "canvas/view_window.h"
#include "formats/colour_transform.h"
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
    // The view image's own pixels for the part of the view in `window`: the document at the
    // display scale, lifted contents over the selection, the frame.
    Bitmap display;
    // The document's colours as the screen shows them: the view converts what it draws.
    ColourTransform displayColour;
    ViewWindow window;
    long double scaleX = 1.0L;
    long double scaleY = 1.0L;
    int32_t limitX = 0;
    int32_t limitY = 0;
    int32_t viewWidth = 0;
    int32_t viewHeight = 0;
    // The size of the picture when it was loaded: the view's extent in image pixels.
    int32_t imageWidth = 0;
    int32_t imageHeight = 0;

    // The caption: the application title and the path; the title alone in in-place mode.
    void UpdateCaption(const std::string& path);

    // View.
    // The document takes the picture and what its values mean; a new view shows it.
    void LoadPicture(Bitmap picture, ColourProfile profile = {});
    void RepaintView();
    void ResetScroll();
    void ShowPointerStatus(int32_t x, int32_t y);
    void ShowRangeStatus(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void ShowSelectionStatus();
    void ClearPointerStatus();
    void AutoScrollForDrag(Point ref, int32_t& x, int32_t& y);
    // The scroll position or the client size changed: the display follows the visible part.
    void ViewScrolled();

    // Zoom. `pointer` is in client coordinates; the image point under it stays under it where
    // the scroll range allows. Nothing happens without a picture or during a drag.
    void ZoomTo(long double scale, Point pointer);
    void ZoomIn(Point pointer);
    void ZoomOut(Point pointer);
    void ZoomActual();
    void ZoomFit();
    Point ClientCentre();
    void ShowScaleStatus();
    // Memory the view's pixels take: the display and its backdrop.
    size_t DisplayBytes() const {
        return display.stride() * static_cast<size_t>(display.height()) +
               backdrop_.stride() * static_cast<size_t>(backdrop_.height());
    }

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
    // The selection is exactly the document's rectangle.
    bool SelectsWholeDocument() const;
    std::optional<Bitmap> ExtractSelectionByMode(int kind);
    void LiftSelection(int kind);
    // What lifting would give, made aside so that a command can fail before it changes anything:
    // the selected contents, and the document with the area cleared as `kind` clears it (none
    // for kind 0, which leaves the area as it is).
    struct PreparedLift {
        Bitmap contents;
        std::optional<Bitmap> cleared;
    };
    PreparedLift PrepareLift(int kind);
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
    // Other programs take clipboard pixels as sRGB.
    void GiveClipboard(const Bitmap& bitmap);
    // Repaint after a drag step. Only what differs from the document is restored (the lifted
    // contents' old place and the frame), so a step costs the selection's size, not the picture's.
    void RepaintDragStep();
    // Where the lifted contents will be drawn, or an empty rectangle when they are not shown.
    Rect FloatingArea() const;
    // An image rectangle in view pixels: the frame at the truncated scaled edges, and the view
    // pixels whose shown colour depends on the rectangle's pixels.
    Rect ViewFrame(const Rect& r) const;
    Rect ViewArea(const Rect& r) const;
    void DrawFloating();
    // The document at the display scale into the backdrop (and the display too when show), in
    // the part of the window in area; the backdrop only while a drag or a lift may read it.
    void RenderBackdrop(const Rect& area, bool show = false);
    // The document at the display scale into first (and second when given), in the part of the
    // window in area; what the document does not cover there is cleared.
    void RenderDocument(const Rect& area, Bitmap* first, Bitmap* second);
    // The backdrop's pixels onto the display, in the part of the window in area.
    void ShowBackdrop(const Rect& area);
    void DrawDocument(const Rect& area);  // both
    // The document, the lifted contents and the frame as the display shows them elsewhere.
    void ComposeArea(const Rect& area);
    // Inverts the dotted outline of the view rectangle n where it meets clip and the window.
    void InvertFrameOutline(const Rect& n, const Rect& clip);
    // A display of the size the client area needs, around the visible part.
    void ResetWindow();
    Rect VisibleRect();
    bool Smooth() const { return scaleX < 1.0L || scaleY < 1.0L; }
    int ClearingKind() const;
    // Has blocks of the document's size made ready in the background for what the next effect on
    // the whole picture takes beyond the blocks it gives back.
    void PrepareBlocksForNextEffect();

    Host& host_;
    // Where the display may differ from the document: lifted contents drawn or lifted in place,
    // and the frame's strips.
    std::vector<Rect> stale_;
    std::vector<Rect> frameStrips_;
    // What the display shows besides the document: the lifted contents' frame and the outline,
    // so that newly exposed parts look like the rest.
    Rect floatingDrawn_;
    Rect frameDrawn_;
    bool frameOnDisplay_ = false;
    bool zooming_ = false;  // scroll notices during a zoom wait for its full repaint
    // The document as the display shows it, for the same part of the view: a drag step restores
    // from it, so that its cost does not depend on how far apart the picture's rows lie.
    Bitmap backdrop_;
    bool backdropCurrent_ = false;  // the backdrop holds the whole window's document pixels
};

// Width of the view's display bitmap for a view of that size: a few spare columns where row
// strides would alias in the cache, never past the pixel cap.
int32_t DisplayBitmapWidth(int32_t viewWidth, int32_t viewHeight);
// A black backdrop for a window of that size, its pages in memory already.
Bitmap BackdropBitmap(int32_t wrapWidth, int32_t wrapHeight);

// Fills the area of `b` with the colour (0x00RRGGBB; nearest palette entry when indexed).
void FillRect(Bitmap& b, const Rect& area, uint32_t rgb);

// Fill colours of the clearing kinds: 1 white, 2 black.
constexpr uint32_t kWhiteRgb = 0xFFFFFF;
constexpr uint32_t kBlackRgb = 0x000000;
