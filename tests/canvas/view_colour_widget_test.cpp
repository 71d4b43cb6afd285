#include <gtest/gtest.h>

#include <QImage>

#include "../colour_fixtures.h"
#include "../fake_host.h"
#include "canvas/editor.h"
#include "canvas/ui/view_image.h"
#include "settings/handoff.h"
#include "settings/settings.h"

namespace {

using namespace colour_fixtures;

// What the view image draws of the editor's display, as B,G,R triples row by row.
std::vector<uint8_t> Drawn(Editor& editor, int width, int height) {
    ViewImage view(editor.display, editor.window, editor.displayColour, nullptr);
    view.SetViewSize(width, height);
    view.resize(width + 40, height + 40);  // room for the whole view: no scroll bars
    view.show();
    const QImage shot = view.viewport()->grab().toImage().convertToFormat(QImage::Format_BGR888);
    std::vector<uint8_t> out;
    for (int y = 0; y < height; ++y)
        out.insert(out.end(), shot.constScanLine(y), shot.constScanLine(y) + 3 * width);
    return out;
}

}  // namespace

// The view draws the document's values as the screen shows them, at 100 % and zoomed: the
// library's own conversion from the document's profile to the display's.
TEST(ViewColour, DrawnPixelsAreTheLibrarysConversion) {
    settings = Settings{};
    handoff = HandoffState{};
    const std::vector<uint8_t> adobe = Icc(kAdobeRgb), p3 = Icc(kDisplayP3);
    const Bitmap picture = Gradient(32, 24);
    const struct {
        const char* name;
        std::vector<uint8_t> document, display;
    } cases[] = {
        {"Adobe RGB on an sRGB screen", adobe, {}},
        {"sRGB on a Display P3 screen", {}, p3},
        {"Adobe RGB on a Display P3 screen", adobe, p3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHost host;
        host.client = {200, 200};
        host.displayProfile = ColourProfile::FromIcc(c.display);
        Editor editor(host);
        editor.LoadPicture(picture, ColourProfile::FromIcc(c.document));
        editor.WindowShown(false);
        const std::vector<uint8_t> expected = LibraryConversion(c.document, c.display, Pixels(picture));
        EXPECT_LE(Compare(Drawn(editor, 32, 24), expected).max, 1);

        editor.ZoomTo(2.0L, Point{0, 0});
        const std::vector<uint8_t> zoomed = Drawn(editor, 64, 48);
        std::vector<uint8_t> everyOther;
        for (int y = 0; y < 48; y += 2)
            for (int x = 0; x < 64; x += 2)
                everyOther.insert(everyOther.end(), &zoomed[3 * (y * 64 + x)], &zoomed[3 * (y * 64 + x)] + 3);
        EXPECT_LE(Compare(everyOther, expected).max, 1);
    }
    // Untagged on an sRGB screen: the display's bytes as they are.
    FakeHost host;
    host.client = {200, 200};
    Editor editor(host);
    editor.LoadPicture(picture);
    editor.WindowShown(false);
    EXPECT_TRUE(editor.displayColour.Identity());
    EXPECT_EQ(Drawn(editor, 32, 24), Pixels(picture));
}
