#pragma once

#include <QFont>

// The user-interface face: the Japanese proportional Gothic face, else the IPA fonts.
QFont ProportionalGothicFont(int pixelSize);
