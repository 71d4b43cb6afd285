/*
 * Fixed message texts for unsaved data, a finished save and the desktop shortcut's result, with
 * the two questions asked before data is lost.
 */
#pragma once

#include <string>

#include "support/host.h"

inline const std::string kTextDiscardChanges = "データがセーブされていません。よろしいですか？";
inline const std::string kTextSaveFinished = "保存が終了しました";
inline const std::string kTextShortcutMade = "ショートカットを作成しました";
inline const std::string kTextShortcutNotMade = "ショートカットが作成できません";

// Both answer as AskYesNo does: 6 yes, 7 no, 2 closed.
int ConfirmDiscardChanges(Host& host);
int ConfirmOverwrite(Host& host, const std::string& path);
