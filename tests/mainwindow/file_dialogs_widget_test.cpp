#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include "../temp_dir.h"
#include "mainwindow/ui/file_dialogs.h"
#include "formats/bmp_codec.h"
#include "formats/jpeg_codec.h"

// The preview is read away from the dialog's thread: a selection returns at once, the picture
// follows, and of two selections in a row only the newer one is shown.
TEST(OpenDialog, ThePreviewArrivesAfterTheSelectionAndTheNewestSelectionWins) {
    TempDir dir;
    const std::string wide = dir.file("wide.jpg"), tall = dir.file("tall.jpg");
    const std::string small = dir.file("small.bmp");
    WriteJpegFile(Bitmap(1600, 1200, pf24bit), wide, 90, false, false);
    WriteJpegFile(Bitmap(1200, 1600, pf24bit), tall, 90, false, false);
    WriteBmpFile(Bitmap(40, 20, pf24bit), small);
    FileDialogSetup setup;
    setup.title = "開く";
    setup.filter = "画像|*.jpg;*.bmp";
    setup.folder = dir.path().string();

    bool ran = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        auto* preview = dialog->findChild<QLabel*>("opd1_preview");
        ASSERT_NE(preview, nullptr);
        auto shown = [&](QSize size) {
            return QTest::qWaitFor([&] { return preview->pixmap().size() == size; }, 10000);
        };
        emit dialog->currentChanged(QString::fromStdString(wide));
        EXPECT_TRUE(preview->pixmap().isNull());  // not read on this thread
        EXPECT_TRUE(shown(QSize(160, 120)));

        emit dialog->currentChanged(QString::fromStdString(small));
        emit dialog->currentChanged(QString::fromStdString(tall));
        EXPECT_TRUE(shown(QSize(120, 160)));
        QTest::qWait(200);  // nothing older arrives after it
        EXPECT_EQ(preview->pixmap().size(), QSize(120, 160));
        ran = true;
        dialog->reject();
    });
    EXPECT_EQ(RunOpenPictureDialog(nullptr, setup), std::nullopt);
    EXPECT_TRUE(ran);
}
