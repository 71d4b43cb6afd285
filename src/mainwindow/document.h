#pragma once

#include <string>
#include <vector>

#include "canvas/editor.h"
#include "formats/picture_formats.h"
#include "platform/bitmap.h"
#include "support/host.h"

inline const char* const kOpenDialogTitle = "画像の設定";
inline const char* const kSaveDialogTitle = "データの保存";
inline const char* const kOpenFilter =
    "すべてのﾌｧｲﾙ (*.*)|*.*|基本対応ファイル (*.bmp;*.ico;*.emf;*.wmf;*.jpg;*jpeg)|*.bmp;*.ico;*.emf;"
    "*.wmf;*.jpg;*jpeg|ﾋﾞｯﾄﾏｯﾌﾟ (*.bmp)|*.bmp|Jpeg(*.jpg;*jpeg)|*.jpg;*jpeg|ｱｲｺﾝ (*.ico)|*.ico|ｴﾝﾊﾝｽ "
    "ﾒﾀﾌｧｲﾙ (*.emf)|*.emf|ﾒﾀﾌｧｲﾙ (*.wmf)|*.wmf";
inline const char* const kSaveFilter =
    "ﾋﾞｯﾄﾏｯﾌﾟ (*.bmp)|*.bmp|Jpeg(*.jpg)|*.jpg|PNG 画像 (*.png)|*.png";

// The one document of the main window and its file commands.
class Document {
public:
    Document(Host& host, Editor& editor, PictureFormatRegistry& formats)
        : host_(host), editor_(editor), formats_(formats) {}

    // Reads the file into the document; on failure the previous document stays as it was.
    void OpenDocumentFile(const std::string& path);
    void LoadPictureIntoDocument(Bitmap picture);
    // 0 when written, 1 when not.
    int SaveDocument(bool askForName);
    void WriteDocumentFile(const std::string& path);

    // Commands.
    void New();
    void Open();
    void Reopen();
    void DropFiles(const std::vector<std::string>& names);
    // True when the document was written and the window may close.
    bool SaveForExit() { return SaveDocument(false) == 0; }

private:
    bool MayDiscardChanges();
    std::string OverwriteTarget(const std::string& fileName) const;

    Host& host_;
    Editor& editor_;
    DocumentState& state = editor_.state;
    PictureFormatRegistry& formats_;
};

// Folder of a chosen file, as the dialogs remember it.
std::string FolderOf(const std::string& path);
