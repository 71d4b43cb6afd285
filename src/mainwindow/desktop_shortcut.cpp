#include "mainwindow/desktop_shortcut.h"

#include "app/startup_values.h"
#include "mainwindow/confirmations.h"
#include "support/paths.h"
#include "support/shell_link.h"
#include "support/system_info.h"

void CreateDesktopShortcut(Host& host) {
    std::string folder = GetSpecialFolderPath(kFolderDesktop);
    bool made = false;
    if (!folder.empty()) {
        AddOrRemoveTrailingBackslash(folder, 2);
        made = CreateShellLink(folder + startup.programBaseName + ".desktop", startup.programPath,
                               startup.programFolder);
    }
    if (made)
        host.ShowInfoMessage(kTextShortcutMade);
    else
        host.ShowErrorMessage(kTextShortcutNotMade);
}
