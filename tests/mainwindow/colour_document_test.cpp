#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "../colour_fixtures.h"
#include "../fake_host.h"
#include "../temp_dir.h"
#include "formats/bmp_codec.h"
#include "formats/colour_transform.h"
#include "formats/jpeg_codec.h"
#include "mainwindow/document.h"
#include "settings/handoff.h"
#include "settings/settings.h"

namespace {

using namespace colour_fixtures;

std::vector<uint8_t> FileBytes(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class ColourDocument : public ::testing::Test {
  protected:
    void SetUp() override {
        settings = Settings{};
        settings.jpeg_CQuality = 95;
        handoff = HandoffState{};
    }
    void SaveAs(const std::string& path) {
        host.dialogAnswers = {path};
        ASSERT_EQ(doc.SaveDocument(true), 0);
    }
    TempDir dir;
    FakeHost host;
    PictureFormatRegistry formats;
    Editor editor{host};
    Document doc{host, editor, formats};
};

}  // namespace

// A tagged photo keeps its values and its profile through edits and saves; what leaves for
// programs that know no profile (the clipboard, a BMP file) is sRGB, and what comes from the
// clipboard is taken from sRGB.
TEST_F(ColourDocument, TheProfileTravelsWithTheDocumentAndSrgbIsSpokenOutside) {
    const ColourProfile tagged = ColourProfile::FromIcc(Icc(kProPhoto));
    const Bitmap picture = Gradient(40, 20);
    const std::string jpeg = dir / "photo.jpg";
    WriteJpegFile(picture, jpeg, 95, false, false, tagged);
    doc.OpenDocumentFile(jpeg);
    ASSERT_EQ(editor.state.profile, tagged);
    const Bitmap values = editor.document;

    editor.SelectAll();
    editor.Copy();
    ASSERT_TRUE(host.clipboard);
    EXPECT_EQ(Pixels(*host.clipboard), Pixels(ToSrgb(values, tagged)));

    // Saved as PNG and JPEG: the same values, the same profile.
    SaveAs(dir / "copy.png");
    EXPECT_EQ(PngProfile(FileBytes(dir / "copy.png")), tagged.Icc());
    SaveAs(dir / "copy.jpg");
    ColourProfile read;
    ReadJpegFile(dir / "copy.jpg", &read);
    EXPECT_EQ(read, tagged);
    // A BMP carries no profile here: its pixels are the sRGB colours.
    SaveAs(dir / "copy.bmp");
    EXPECT_EQ(Pixels(ReadBmpFile(dir / "copy.bmp")), Pixels(ToSrgb(values, tagged)));
    EXPECT_EQ(editor.state.profile, tagged);
    EXPECT_EQ(Pixels(editor.document), Pixels(values));

    // Pasted sRGB colours become the document's values for them.
    Bitmap red(2, 2, pf24bit);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) red.setPixelRgb(x, y, 0xC02020);
    host.clipboard = red;
    editor.Paste();
    Bitmap expected = red;
    ColourTransform(ColourProfile(), tagged).ConvertBitmap(expected);
    EXPECT_EQ(Pixels(editor.sel.floating), Pixels(expected));
    EXPECT_NE(Pixels(editor.sel.floating), Pixels(red));

    // A new document is sRGB, and so is one pasted into from nothing.
    doc.New();
    EXPECT_TRUE(editor.state.profile.IsSrgb());
}
