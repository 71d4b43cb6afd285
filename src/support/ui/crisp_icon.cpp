/*
 * Builds an icon from one image plus copies of it at double and triple size.
 */
#include "support/ui/crisp_icon.h"

#include <QImage>
#include <QPixmap>

QIcon CrispIcon(const QString& path) {
    const QImage image(path);
    QIcon icon;
    // An unreadable file gives an empty icon.
    if (image.isNull()) return icon;
    for (const int factor : {1, 2, 3})
        icon.addPixmap(QPixmap::fromImage(
            image.scaled(image.size() * factor, Qt::IgnoreAspectRatio, Qt::FastTransformation)));
    return icon;
}
