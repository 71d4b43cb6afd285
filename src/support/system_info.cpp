/*
 * Looks up the effective user's name in the password database and asks Qt for the desktop folder.
 */
#include "support/system_info.h"

#include <pwd.h>
#include <unistd.h>

#include <QStandardPaths>
#include <vector>

std::string GetUserLoginName() {
    std::vector<char> buffer(65535);
    passwd entry{};
    passwd* found = nullptr;
    // A lookup error or a missing entry gives an empty name.
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return {};
    return found->pw_name ? std::string(found->pw_name) : std::string();
}

std::string GetSpecialFolderPath(int folderId) {
    // Only the desktop identifier is known; any other gives an empty path.
    if (folderId != kFolderDesktop) return {};
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation).toStdString();
}
