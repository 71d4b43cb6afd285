#pragma once

#include <QIcon>
#include <QString>

// An icon drawn pixel by pixel, kept crisp on screens of two or three device pixels a logical
// pixel: besides the picture it holds copies enlarged by repeating each pixel, which the icon
// takes instead of smoothing the small one up.
QIcon CrispIcon(const QString& path);
