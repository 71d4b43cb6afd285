/*
 * Asks the host's yes-or-no questions before changes are discarded or a file overwritten.
 */
#include "mainwindow/confirmations.h"

int ConfirmDiscardChanges(Host& host) { return host.AskYesNo(kTextDiscardChanges); }

int ConfirmOverwrite(Host& host, const std::string& path) {
    return host.AskYesNo(path + "\r\nは存在します。よろしいですか？");
}
