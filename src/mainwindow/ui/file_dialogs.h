#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <string>

#include "support/host.h"

class QWidget;

// The open dialog with a picture preview beside the file list, and the save dialog.
std::optional<std::string> RunOpenPictureDialog(QWidget* parent, const FileDialogSetup& setup);
std::optional<std::string> RunSaveDialog(QWidget* parent, const FileDialogSetup& setup);

// "desc|patterns|desc|patterns" as Qt name filters. Qt takes the patterns from the last
// parenthesised group, so each description keeps its own text and gets the patterns appended;
// the dialog hides that appended part.
QStringList QtNameFilters(const std::string& filter);
