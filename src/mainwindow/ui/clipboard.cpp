/*
 * Moves bitmaps between the editor and the system clipboard through Qt mime data. Copy offers the
 * bitmap's own BMP encoding under image/bmp, plus a 24-bit copy as a Qt image. Paste decodes the
 * image/bmp bytes first. It falls back to the clipboard's image when those bytes are missing or
 * fail to decode, and gives nothing when neither yields a picture.
 */
#include "mainwindow/ui/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <cstring>

#include "formats/bmp_codec.h"

namespace {

const QString kBmpType = QStringLiteral("image/bmp");

QImage ToImage(const Bitmap& b) {
    // A copy is converted to 24 bits so its rows match Format_BGR888. copy() detaches the image
    // from rgb's buffer, which is freed on return.
    Bitmap rgb = b;
    rgb.setPixelFormat(pf24bit);
    return QImage(rgb.scanLine(0), rgb.width(), rgb.height(), static_cast<qsizetype>(rgb.stride()),
                  QImage::Format_BGR888)
        .copy();
}

Bitmap FromImage(const QImage& image) {
    const QImage bgr = image.convertToFormat(QImage::Format_BGR888);
    Bitmap b = Bitmap::ForOverwrite(bgr.width(), bgr.height(), pf24bit);
    for (int y = 0; y < bgr.height(); ++y)
        std::memcpy(b.scanLine(y), bgr.constScanLine(y), static_cast<size_t>(bgr.width()) * 3);
    return b;
}

}  // namespace

bool ClipboardOffersImage() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data && (data->hasFormat(kBmpType) || data->hasImage());
}

std::optional<Bitmap> ReadClipboardBitmap() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data) return std::nullopt;
    if (data->hasFormat(kBmpType)) {
        const QByteArray bytes = data->data(kBmpType);
        try {
            return ReadBmp(reinterpret_cast<const uint8_t*>(bytes.constData()),
                           static_cast<size_t>(bytes.size()));
        } catch (const std::exception&) {
            // Another program's damaged bitmap: fall back to its other image forms.
        }
    }
    if (data->hasImage()) {
        const QImage image = qvariant_cast<QImage>(data->imageData());
        if (!image.isNull()) return FromImage(image);
    }
    return std::nullopt;
}

void WriteClipboardBitmap(const Bitmap& bitmap) {
    // An empty bitmap leaves the clipboard as it was.
    if (bitmap.empty()) return;
    auto* data = new QMimeData;
    const std::vector<uint8_t> bmp = WriteBmp(bitmap);
    data->setData(kBmpType, QByteArray(reinterpret_cast<const char*>(bmp.data()),
                                       static_cast<qsizetype>(bmp.size())));
    data->setImageData(ToImage(bitmap));  // offered as PNG and the other image types
    // The clipboard takes ownership of data, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(data);
}
