#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "formats/colour_profile.h"
#include "platform/rect.h"

class Bitmap;

// How a file dialog is set up. filter: pairs of description and patterns separated by "|".
struct FileDialogSetup {
    std::string title;
    std::string filter;
    int filterIndex = 1;  // 1-based
    std::string defaultExtension;
    std::string fileName;
    std::string folder;
};

enum class PointerShape { Arrow, Cross, PointingHand };

// What the logic needs from the screen and the desktop. The main window implements it;
// tests fake it.
class Host {
public:
    virtual ~Host() = default;

    virtual void ShowErrorMessage(const std::string& text) = 0;
    virtual int AskYesNo(const std::string& text) = 0;  // 6 yes, 7 no, 2 closed
    virtual void ShowInfoMessage(const std::string& text) = 0;
    // A plain box with the text and OK.
    virtual void ShowPlainMessage(const std::string& text) = 0;
    // WM_APP-style message to another program's window.
    virtual void SendWindowMessage(uint32_t window, int32_t message, intptr_t first,
                                   intptr_t second) = 0;

    // The chosen file, or nothing when the user cancels.
    virtual std::optional<std::string> ShowOpenDialog(const FileDialogSetup& setup) = 0;
    virtual std::optional<std::string> ShowSaveDialog(const FileDialogSetup& setup) = 0;
    virtual void SetCaption(const std::string& caption) = 0;

    // A new view image of this size for a freshly loaded document.
    virtual void ShowNewView(int width, int height) = 0;
    // The screen's colour profile; sRGB where the desktop sets none.
    virtual ColourProfile DisplayProfile() { return {}; }
    // The view image takes a new size (the display scale changed). A host without a view, such
    // as a benchmark's, ignores this and the scale text.
    virtual void ResizeView(int /*width*/, int /*height*/) {}
    // The view's display bitmap changed inside the area.
    virtual void ViewChanged(const Rect& area) = 0;
    virtual void SetStatusText(const std::string& text) = 0;  // first status panel
    virtual void SetScaleText(const std::string& /*text*/) {}  // second status panel
    virtual void SetViewPointer(PointerShape shape) = 0;       // over the scroll box
    virtual void SetScreenPointer(PointerShape shape) = 0;     // whole screen, until restored
    virtual void RestoreScreenPointer() = 0;
    // Scroll box: positions and the visible client size, in device pixels as the view is.
    virtual Point ScrollPosition() = 0;
    virtual void SetScrollPosition(const Point& p) = 0;
    virtual Point ClientSize() = 0;

    virtual bool ClipboardHasBitmap() = 0;
    virtual std::optional<Bitmap> ClipboardBitmap() = 0;
    virtual void SetClipboardBitmap(const Bitmap& bitmap) = 0;

    // Whether the main window takes input at all.
    virtual bool WindowEnabled() = 0;
    // Enables or disables each named command.
    virtual void ApplyCommandState(const std::map<std::string, bool>& enabled) = 0;
    // Menu checks and tool buttons follow val_whraito and val_fldmode.
    virtual void ShowModeChecks() = 0;
};
