#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "../fake_host.h"
#include "../temp_dir.h"
#include "formats/jpeg_codec.h"
#include "mainwindow/document.h"
#include "settings/handoff.h"
#include "settings/settings.h"

namespace {

// One tag as exiftool reads it (numbers as numbers); empty when the file has none.
std::string Tag(const std::string& file, const std::string& tag) {
    const std::string command = "exiftool -s3 -n -" + tag + " '" + file + "' 2>/dev/null";
    FILE* out = ::popen(command.c_str(), "r");
    std::string text;
    char buffer[512];
    while (out && std::fgets(buffer, sizeof buffer, out)) text += buffer;
    if (out) ::pclose(out);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

bool RunTool(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

Bitmap Sized(int width, int height) {
    Bitmap b(width, height, pf24bit);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            b.setPixelRgb(x, y, static_cast<uint32_t>(x * 255 / width) << 16 | static_cast<uint32_t>(y * 4));
    return b;
}

}  // namespace

// A camera's JPEG, turned by its Exif and carrying a thumbnail, GPS, XMP and IPTC: opened and
// saved as JPEG it keeps every value, and its Exif says what the saved file is: upright, of the
// saved size, without the stale thumbnail.
TEST(PhotoMetadata, AJpegKeepsWhatItCarriesAndItsExifStaysTrue) {
    if (!RunTool("exiftool -ver")) GTEST_SKIP() << "exiftool is not installed";
    settings = Settings{};
    settings.jpeg_CQuality = 90;
    handoff = HandoffState{};
    TempDir dir;
    const std::string camera = dir / "camera.jpg", thumb = dir / "thumb.jpg";
    WriteJpegFile(Sized(64, 48), camera, 90, false, false);
    WriteJpegFile(Sized(16, 12), thumb, 80, false, false);
    ASSERT_TRUE(RunTool("exiftool -q -overwrite_original -n -Orientation=6 -Make=Quorix -Model='QX 1' "
                    "-DateTimeOriginal='2026:07:01 10:20:30' -ExifImageWidth=64 "
                    "-ExifImageHeight=48 -GPSLatitude=35.6586 -GPSLatitudeRef=N "
                    "-GPSLongitude=139.7454 -GPSLongitudeRef=E -Copyright='(c) Kaito' "
                    "-XMP-dc:Creator='Kaito' -IPTC:Keywords=tower -IPTC:City=Tokyo "
                    "'-ThumbnailImage<=" + thumb + "' '" + camera + "'"));
    ASSERT_EQ(Tag(camera, "Orientation"), "6");
    ASSERT_FALSE(Tag(camera, "ThumbnailImage").empty());

    FakeHost host;
    PictureFormatRegistry formats;
    Editor editor(host);
    Document doc(host, editor, formats);
    doc.OpenDocumentFile(camera);
    ASSERT_EQ(editor.document.width(), 48);  // turned upright by its orientation
    const std::string saved = dir / "saved.jpg";
    host.dialogAnswers = {saved};
    ASSERT_EQ(doc.SaveDocument(true), 0);

    for (const char* tag : {"Make", "Model", "DateTimeOriginal", "GPSLatitude", "GPSLatitudeRef",
                            "GPSLongitude", "Copyright", "XMP-dc:Creator", "IPTC:Keywords",
                            "IPTC:City"}) {
        EXPECT_FALSE(Tag(camera, tag).empty()) << tag;
        EXPECT_EQ(Tag(saved, tag), Tag(camera, tag)) << tag;
    }
    const std::string orientation = Tag(saved, "Orientation");
    EXPECT_TRUE(orientation.empty() || orientation == "1") << orientation;
    EXPECT_EQ(Tag(saved, "ExifImageWidth"), "48");
    EXPECT_EQ(Tag(saved, "ExifImageHeight"), "64");
    EXPECT_EQ(Tag(saved, "ThumbnailImage"), "");
    // Read again, it is not turned a second time.
    EXPECT_EQ(ReadJpegFile(saved).width(), 48);

    // Saved as PNG: the Exif (true as well) and the XMP; PNG has no place for IPTC.
    const std::string png = dir / "saved.png";
    host.dialogAnswers = {png};
    ASSERT_EQ(doc.SaveDocument(true), 0);
    for (const char* tag : {"Make", "Model", "DateTimeOriginal", "GPSLatitude", "GPSLongitude",
                            "Copyright", "XMP-dc:Creator"})
        EXPECT_EQ(Tag(png, tag), Tag(camera, tag)) << tag;
    const std::string pngOrientation = Tag(png, "Orientation");
    EXPECT_TRUE(pngOrientation.empty() || pngOrientation == "1") << pngOrientation;
    EXPECT_EQ(Tag(png, "ExifImageWidth"), "48");
    EXPECT_EQ(Tag(png, "ThumbnailImage"), "");

    // A new picture carries nothing.
    doc.New();
    const std::string fresh = dir / "fresh.jpg";
    host.dialogAnswers = {fresh};
    ASSERT_EQ(doc.SaveDocument(true), 0);
    EXPECT_EQ(Tag(fresh, "Make"), "");
    EXPECT_EQ(Tag(fresh, "XMP-dc:Creator"), "");
}
