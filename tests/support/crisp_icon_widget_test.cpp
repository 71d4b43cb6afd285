/*
 * Checks that CrispIcon enlarges an icon by repeating whole pixels: a 16×16 picture is saved as
 * PNG, loaded through CrispIcon, drawn at ratios 1 to 3, and every output pixel is compared with
 * its source; a missing file must give a null icon.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <QTemporaryDir>

#include "support/ui/crisp_icon.h"

namespace {

TEST(CrispIcon, EachDevicePixelRatioGetsThePictureWithEveryPixelRepeated) {
    // A small picture whose every pixel has its own colour.
    QImage picture(16, 16, QImage::Format_RGB32);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) picture.setPixel(x, y, qRgb(16 * x, 16 * y, (x * y) & 0xFF));
    QTemporaryDir dir;
    const QString path = dir.filePath("icon.png");
    ASSERT_TRUE(picture.save(path));
    const QIcon icon = CrispIcon(path);
    for (const int ratio : {1, 2, 3}) {
        const QImage shown = icon.pixmap(QSize(16, 16), ratio).toImage();
        ASSERT_EQ(shown.size(), QSize(16 * ratio, 16 * ratio)) << ratio;
        int wrong = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                wrong += (shown.pixel(x, y) & 0xFFFFFF) != (picture.pixel(x / ratio, y / ratio) & 0xFFFFFF);
        EXPECT_EQ(wrong, 0) << ratio;
    }
    EXPECT_TRUE(CrispIcon(dir.filePath("missing.png")).isNull());
}

}  // namespace
