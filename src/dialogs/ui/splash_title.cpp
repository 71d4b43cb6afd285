/*
 * Shows one borderless, always-on-top splash window centred on the primary screen. It draws a
 * picture, combined through a mask with a capture of what the screen showed beneath it, under a
 * caption label. ShowSplash builds the widget and calls PrepareShow to load the bitmaps, place the
 * window, grab the background and set the caption. It then shows the window and pumps events until
 * the window is exposed. The file-scope pointer holds the single live instance until CloseSplash
 * deletes it, and closeEvent refuses any close that CloseSplash did not start.
 */
#include "dialogs/ui/splash_title.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QWindow>
#include <cstring>

#include "settings/startup_values.h"
#include "dialogs/splash_picture.h"
#include "formats/bmp_codec.h"
#include "platform/errors.h"
#include "program_resources.h"

namespace {

// Pixel height of the caption font; SplashCaptionTop also uses it to place the caption above the
// bottom edge.
constexpr int kCaptionFontHeight = 13;

// Raw owner of the live splash between ShowSplash and CloseSplash; the destructor clears it if it
// points at the dying widget.
Ttitle3_f1* showing = nullptr;

// Reads the whole resource into memory and decodes it with ReadBmp; a failed open and any
// std::exception from decoding both end in the same message error.
Bitmap LoadBitmapResource(const QString& name) {
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly)) RaiseMessageError("LoadBitMap err");
    const QByteArray bytes = file.readAll();
    try {
        return ReadBmp(reinterpret_cast<const uint8_t*>(bytes.constData()),
                       static_cast<size_t>(bytes.size()));
    } catch (const std::exception&) {
        RaiseMessageError("LoadBitMap err");
    }
}

// Copies width×4 bytes from each bitmap row, so the bitmap must hold 32-bit pixels; the top byte
// is then forced to 0xFF so every pixel is opaque.
QImage ToImage(const Bitmap& b) {
    QImage image(b.width(), b.height(), QImage::Format_RGB32);
    for (int y = 0; y < b.height(); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(image.scanLine(y));
        std::memcpy(row, b.scanLine(y), static_cast<size_t>(b.width()) * 4);
        for (int x = 0; x < b.width(); ++x) row[x] |= 0xFF000000u;
    }
    return image;
}

// Only the overlap with the image is copied: for a 400-pixel-wide target and a 300-pixel-wide
// image, 300 pixels per row; pixels outside it are not written.
Bitmap FromImage(const QImage& source, int width, int height) {
    Bitmap b(width, height, pf32bit);
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    const int w = std::min(width, image.width());
    for (int y = 0; y < std::min(height, image.height()); ++y)
        std::memcpy(b.scanLine(y), image.constScanLine(y), static_cast<size_t>(w) * 4);
    return b;
}

}  // namespace

Ttitle3_f1* Ttitle3_f1::ShowSplash(const QString& pictureResource, const QString& maskResource) {
    if (showing) return showing;
    // Held in a unique_ptr so that if PrepareShow raises, the widget is destroyed and showing
    // stays null.
    auto splash =
        std::make_unique<Ttitle3_f1>(pictureResource, maskResource, startup.userName, clRed);
    splash->PrepareShow();
    splash->show();
    // Start-up blocks after this; get the window mapped and drawn first.
    if (QWindow* window = splash->windowHandle()) {
        // Waits at most 500 ms, in slices of up to 20 ms, skipping user input so that clicks and
        // keys do nothing during start-up.
        QElapsedTimer waited;
        waited.start();
        while (!window->isExposed() && waited.elapsed() < 500)
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
    }
    // repaint paints at once instead of queueing an update that the blocked start-up would not
    // process.
    splash->repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // Ownership moves to the static pointer only after every step succeeded.
    showing = splash.release();
    return showing;
}

void Ttitle3_f1::CloseSplash() {
    if (!showing) return;
    // Clearing showing before deletion makes Current return null and leaves nothing for the
    // destructor to clear.
    std::unique_ptr<Ttitle3_f1> splash(showing);
    showing = nullptr;
    // Must be set before close(), or closeEvent ignores the request.
    splash->closing_ = true;
    splash->close();
    // Let the windows that it covered repaint.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

Ttitle3_f1* Ttitle3_f1::Current() { return showing; }

Ttitle3_f1::Ttitle3_f1(const QString& pictureResource, const QString& maskResource,
                       const std::string& caption, TColor captionColor)
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      pictureResource_(pictureResource),
      maskResource_(maskResource),
      captionText_(caption),
      captionColor_(captionColor) {
    InitProgramResources();
    setObjectName(QStringLiteral("title3"));
    // Closing the splash must not quit the application when it is the last visible window.
    setAttribute(Qt::WA_QuitOnClose, false);
    QFont font;
    font.setFamilies({QStringLiteral("System"), QStringLiteral("IPAPGothic")});
    font.setPixelSize(kCaptionFontHeight);
    setFont(font);
    caption_ = new QLabel(this);
    caption_->setObjectName(QStringLiteral("caption"));
    caption_->setAttribute(Qt::WA_TranslucentBackground);
    caption_->hide();
}

Ttitle3_f1::~Ttitle3_f1() {
    if (showing == this) showing = nullptr;
}

void Ttitle3_f1::PrepareShow() {
    picture_ = LoadBitmapResource(pictureResource_);
    mask_ = LoadBitmapResource(maskResource_);
    const int w = picture_.width();
    const int h = picture_.height();
    QRect screen(0, 0, 0, 0);
    QScreen* primary = QGuiApplication::primaryScreen();
    if (primary) screen = primary->geometry();
    const int left = CentredOrigin(screen.width(), w);
    const int top = CentredOrigin(screen.height(), h);
    setGeometry(screen.x() + left, screen.y() + top, w, h);
    // What the screen shows there now; black where nothing can be had.
    QImage under;
    // PrepareShow runs before show(), so the capture holds what lies under the window rather than
    // the splash itself.
    if (primary) under = primary->grabWindow(0, left, top, w, h).toImage();
    background_ = FromImage(under, w, h);

    caption_->setText(QString::fromStdString(captionText_));
    QPalette p = caption_->palette();
    // The colour keeps red in the low byte, green in the next and blue in the third: 0x0000FF
    // gives QColor(255, 0, 0).
    p.setColor(QPalette::WindowText, QColor(captionColor_ & 0xFF, (captionColor_ >> 8) & 0xFF,
                                            (captionColor_ >> 16) & 0xFF));
    caption_->setPalette(p);
    caption_->adjustSize();
    caption_->move(0, SplashCaptionTop(h, kCaptionFontHeight));
    caption_->show();
}

QImage Ttitle3_f1::Composite() const {
    // The composite is rebuilt from the three bitmaps on every paint.
    return ToImage(CombineSplashPicture(picture_, background_, mask_));
}

void Ttitle3_f1::paintEvent(QPaintEvent* /*e*/) {
    QPainter painter(this);
    painter.drawImage(0, 0, Composite());
}

void Ttitle3_f1::closeEvent(QCloseEvent* e) {
    if (closing_)
        e->accept();
    else
        e->ignore();
}
