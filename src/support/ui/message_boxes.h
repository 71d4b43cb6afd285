#pragma once

#include <string>

#include "support/ui_answers.h"

class QMessageBox;

// Shows the box modally in the middle of the screen; the box's result.
int ExecCentred(QMessageBox& box);

void ShowErrorMessage(const std::string& text);
int AskYesNo(const std::string& text);
void ShowInfoMessage(const std::string& text);

// The box of the top-level error handler: stop icon, OK, titled with the application title.
void ShowErrorBox(const std::string& title, const std::string& message);

// Runs the default action of the desktop for a file (the help page, say); failures are ignored.
void ShellOpen(const std::string& file, const std::string& parameters);
