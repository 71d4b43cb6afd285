/*
 * Builds a pixel-sized font that tries the listed families in order.
 */
#include "support/ui/fonts.h"

#include <QStringList>

QFont ProportionalGothicFont(int pixelSize) {
    QFont font;
    font.setFamilies({QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("IPAPGothic"),
                      QStringLiteral("IPAGothic")});
    font.setPixelSize(pixelSize);
    return font;
}
