#include "mainwindow/desktop_shortcut.h"

#include <filesystem>

#include "settings/startup_values.h"
#include "mainwindow/confirmations.h"
#include "platform/program_files.h"
#include "support/paths.h"
#include "support/shell_link.h"
#include "support/system_info.h"

namespace {

// The program's icon, installed or beside the program in the build; none when it is missing,
// so the desktop shows its default rather than a broken picture.
std::string LauncherIcon() {
    const std::string icon = FindProgramFile(kProgramIcon, startup.programFolder);
    std::error_code ec;
    return std::filesystem::is_regular_file(icon, ec) ? icon : std::string();
}

}  // namespace

void CreateDesktopShortcut(Host& host) {
    std::string folder = GetSpecialFolderPath(kFolderDesktop);
    bool made = false;
    if (!folder.empty()) {
        AddOrRemoveTrailingBackslash(folder, 2);
        made = CreateShellLink(folder + startup.programBaseName + ".desktop", startup.programPath,
                               startup.programFolder, LauncherIcon());
    }
    if (made)
        host.ShowInfoMessage(kTextShortcutMade);
    else
        host.ShowErrorMessage(kTextShortcutNotMade);
}
