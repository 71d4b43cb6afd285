/*
 * Runs the file commands of the window's single document. New, open, reopen and dropped files
 * first confirm that unsaved changes may go. Opening reads the whole picture before touching the
 * editor, then hands it the bitmap and profile and records metadata, file name and a cleared
 * modified flag in the editor's shared state. Saving picks a target: a dialog, or the current name
 * kept as .JPG or .BMP or else turned into .BMP. It asks before overwriting, then writes by
 * extension, converting to sRGB for BMP. In handoff in-place mode, only BMP is read and written,
 * and no name or overwrite question is asked.
 */
#include "mainwindow/document.h"

#include <strings.h>

#include <cstring>
#include <filesystem>

#include "settings/handoff.h"
#include "settings/settings.h"
#include "mainwindow/confirmations.h"
#include "formats/bmp_codec.h"
#include "formats/colour_transform.h"
#include "formats/jpeg_codec.h"
#include "formats/png_codec.h"
#include "platform/save_target.h"
#include "support/paths.h"
#include "support/ui_answers.h"

namespace fs = std::filesystem;

namespace {

// Compares ignoring case, with the dot prepended to what ExtensionOf returns: "photo.jpg" and
// "photo.JPG" both match ".JPG". A name without an extension never matches.
bool HasExtension(const std::string& path, const char* upperWithDot) {
    const std::string ext = ExtensionOf(path);
    return !ext.empty() && strcasecmp(("." + ext).c_str(), upperWithDot) == 0;
}

}  // namespace

// Makes the path absolute (keeping it as given if that fails), takes its parent and passes it
// through AddOrRemoveTrailingBackslash. A path with no parent yields just the separator rather
// than an empty folder.
std::string FolderOf(const std::string& path) {
    std::error_code ec;
    fs::path full = fs::absolute(fs::path(path), ec);
    if (ec) full = path;
    std::string folder = full.parent_path().string();
    AddOrRemoveTrailingBackslash(folder, 1);
    return folder.empty() ? std::string(1, kPathSeparator) : folder;
}

// Asks only when modified. Any answer other than kAnswerNo, a closed question included, lets the
// command go on.
bool Document::MayDiscardChanges() {
    return !state.modified || ConfirmDiscardChanges(host_) != kAnswerNo;
}

void Document::OpenDocumentFile(const std::string& path) {
    // Read everything first: a file that fails leaves the open document, its name and view alone.
    Picture picture;
    // In handoff in-place mode the file is read as BMP whatever its name, with the profile
    // returned through the out parameter. Otherwise the format registry chooses the reader.
    if (handoff.inPlaceMode) picture.bitmap = ReadBmpFile(path, &picture.profile);
    else picture = ReadPictureFile(formats_, path);
    // Profile and metadata are taken out before AssignToBitmap consumes the picture.
    ColourProfile profile = picture.profile;
    PhotoMetadata metadata = std::move(picture.metadata);
    Bitmap content = AssignToBitmap(std::move(picture));
    editor_.LoadPicture(std::move(content), std::move(profile));
    state.metadata = std::move(metadata);
    // Name, caption and the modified flag change only once the editor holds the new picture.
    state.fileName = path;
    editor_.UpdateCaption(path);
    editor_.DocumentReplaced();
    state.modified = false;
}

void Document::LoadPictureIntoDocument(Bitmap picture) { editor_.LoadPicture(std::move(picture)); }

void Document::New() {
    if (!MayDiscardChanges()) return;
    Bitmap fresh(settings.val_nsizex, settings.val_nsizey, pf24bit);
    const uint32_t c = static_cast<uint32_t>(settings.val_rcolor);
    // The colour's high byte goes first in each pixel: a val_rcolor of 0x123456 gives the bytes 12
    // 34 56.
    const uint8_t bgr[3] = {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8),
                            static_cast<uint8_t>(c)};
    // A bitmap with a zero size has no first row to copy from, so the fill is skipped.
    if (!fresh.empty()) {
        // The first row is filled pixel by pixel. Each later row then copies it whole, stride
        // bytes including any padding.
        uint8_t* first = fresh.scanLine(0);
        for (int x = 0; x < fresh.width(); ++x) std::memcpy(first + 3 * x, bgr, 3);
        for (int y = 1; y < fresh.height(); ++y)
            std::memcpy(fresh.scanLine(y), first, fresh.stride());
    }
    LoadPictureIntoDocument(std::move(fresh));
    editor_.UpdateCommandState();
}

void Document::Open() {
    if (!MayDiscardChanges()) return;
    // Starts on the second filter, the basic-formats one, in the last data folder.
    FileDialogSetup setup{kOpenDialogTitle, kOpenFilter, 2, "*.bmp", "", settings.val_lastdatadir};
    const auto chosen = host_.ShowOpenDialog(setup);
    if (!chosen) return;
    OpenDocumentFile(*chosen);
    // The folder is remembered only once OpenDocumentFile has returned.
    settings.val_lastdatadir = FolderOf(*chosen);
    editor_.UpdateCommandState();
}

// Rereads the current file from disk, dropping unsaved edits once that is confirmed.
void Document::Reopen() {
    if (!MayDiscardChanges()) return;
    OpenDocumentFile(state.fileName);
    editor_.UpdateCommandState();
}

// Only the first dropped name is opened. An empty drop asks nothing.
void Document::DropFiles(const std::vector<std::string>& names) {
    if (names.empty() || !MayDiscardChanges()) return;
    OpenDocumentFile(names.front());
    editor_.UpdateCommandState();
}

// Names ending in JPG or BMP are kept. Any other name has its extension replaced by .BMP, or gets
// .BMP appended when it has none: "scan.png" and "scan" both become "scan.BMP".
std::string Document::OverwriteTarget(const std::string& fileName) const {
    if (HasExtension(fileName, ".JPG")) return fileName;
    // Names are case-sensitive here: x.bmp stays x.bmp rather than gaining a twin x.BMP.
    if (HasExtension(fileName, ".BMP")) return fileName;
    fs::path target(fileName);
    if (!ExtensionOf(fileName).empty()) target.replace_extension();
    return target.string() + ".BMP";
}

int Document::SaveDocument(bool askForName) {
    // The save dialog starts on its first filter, bitmap, and proposes the name "default".
    const FileDialogSetup setup{kSaveDialogTitle, kSaveFilter, 1, "bmp", "default",
                                settings.val_lastdatadir};
    std::string target = state.fileName;
    // In-place mode goes straight to writing under the current name, with no dialog and no
    // overwrite question.
    if (!handoff.inPlaceMode) {
        // A dialog comes up for an unnamed document or when a name is asked for. A cancel or an
        // empty choice returns 1 with nothing written.
        if (target.empty() || askForName) {
            const auto chosen = host_.ShowSaveDialog(setup);
            if (!chosen || chosen->empty()) return 1;
            settings.val_lastdatadir = FolderOf(*chosen);
            target = *chosen;
            // A name chosen without an extension gets ".bmp", so "pic" is saved as "pic.bmp".
            if (ExtensionOf(target).empty()) target += "." + setup.defaultExtension;
        } else {
            target = OverwriteTarget(target);
            // A link is named by where it leads, and one planted by someone else stops here.
            const std::string written = ResolveSaveTarget(target);
            std::error_code ec;
            // Existence is tested on the resolved name, and that is the name the question shows.
            // Only Yes goes on; No or a closed question returns 1.
            if (fs::exists(written, ec) && ConfirmOverwrite(host_, written) != kAnswerYes) return 1;
        }
    }
    // The new file replaces the old one only once it is complete (written beside it, renamed).
    WriteDocumentFile(target);
    host_.ShowInfoMessage(kTextSaveFinished);
    // The target becomes the document's name only after writing and the message.
    state.fileName = target;
    return 0;
}

void Document::WriteDocumentFile(const std::string& path) {
    // Lifted contents are part of what is saved.
    if (editor_.sel.wholeMove == 1) editor_.DropSelection();
    const Bitmap& bitmap = editor_.document;
    const ColourProfile& profile = state.profile;
    // The format follows the extension, ignoring case: .JPG uses the jpeg settings, .PNG is
    // written as PNG, and anything else as BMP. In-place mode always writes BMP.
    if (!handoff.inPlaceMode && HasExtension(path, ".JPG"))
        WriteJpegFile(bitmap, path, settings.jpeg_CQuality, settings.jpeg_Grayscale,
                      settings.jpeg_PEncoding, profile, state.metadata);
    else if (!handoff.inPlaceMode && HasExtension(path, ".PNG"))
        WritePngFile(bitmap, path, profile, state.metadata);
    else if (profile.IsSrgb())
        WriteBmpFile(bitmap, path);
    else  // the header written here carries no profile: other programs take it as sRGB
        WriteBmpFile(ToSrgb(bitmap, profile), path);
    state.saved = true;
    state.modified = false;
    editor_.UpdateCaption(path);
}
