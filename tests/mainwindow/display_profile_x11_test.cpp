#include <gtest/gtest.h>

#include <QImage>
#include <QTest>

#include "../colour_fixtures.h"
#include "canvas/ui/view_image.h"
#include "mainwindow/ui/main_form.h"
#include "settings/handoff.h"
#include "settings/settings.h"

// Last: Xlib defines macros that clash with Qt and GoogleTest.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

using namespace colour_fixtures;

// Sets the root window's _ICC_PROFILE as a desktop colour manager does; none deletes it.
void SetScreenProfile(const std::vector<uint8_t>& icc) {
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr) << "needs an X server";
    const Atom atom = XInternAtom(display, "_ICC_PROFILE", False);
    if (icc.empty())
        XDeleteProperty(display, DefaultRootWindow(display), atom);
    else
        XChangeProperty(display, DefaultRootWindow(display), atom, XA_CARDINAL, 8, PropModeReplace,
                        icc.data(), static_cast<int>(icc.size()));
    XSync(display, False);
    XCloseDisplay(display);
}

std::vector<uint8_t> DrawnAfterOpening(Tmainf_f1& w, const Bitmap& picture) {
    w.document.LoadPictureIntoDocument(picture);
    QTest::qWait(50);
    const QImage shot =
        w.View()->viewport()->grab().toImage().convertToFormat(QImage::Format_BGR888);
    std::vector<uint8_t> out;
    for (int y = 0; y < picture.height(); ++y)
        out.insert(out.end(), shot.constScanLine(y), shot.constScanLine(y) + 3 * picture.width());
    return out;
}

}  // namespace

// The screen's profile, as the desktop publishes it, is what the view converts to.
TEST(DisplayProfile, TheRootWindowsProfileChangesWhatIsDrawn) {
    settings = Settings{};
    handoff = HandoffState{};
    const Bitmap picture = Gradient(32, 24);
    Tmainf_f1 w;
    w.show();
    SetScreenProfile({});
    EXPECT_EQ(DrawnAfterOpening(w, picture), Pixels(picture));

    const std::vector<uint8_t> p3 = Icc(kDisplayP3);
    SetScreenProfile(p3);
    const std::vector<uint8_t> onP3 = DrawnAfterOpening(w, picture);
    SetScreenProfile({});
    // sRGB values on a P3 screen: the library's conversion from sRGB to P3.
    const std::vector<uint8_t> expected = LibraryConversion({}, p3, Pixels(picture));
    EXPECT_LE(Compare(onP3, expected).max, 1);
    EXPECT_GT(Compare(onP3, Pixels(picture)).mean, 3.0);
}
