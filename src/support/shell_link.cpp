#include "support/shell_link.h"

#include <filesystem>
#include <stdexcept>

#include "platform/atomic_file.h"

namespace {

// Escapes for a launcher string value: backslash and control characters.
std::string EscapeValue(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace

std::string LauncherExecValue(const std::string& programPath) {
    // Inside double quotes, ", `, $ and \ are escaped by a backslash; % starts a field code
    // anywhere, so a literal one is doubled. The result is then escaped once more as a string
    // value.
    std::string quoted = "\"";
    for (char c : programPath) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += '"';
    return EscapeValue(quoted);
}

bool CreateShellLink(const std::string& linkPath, const std::string& targetPath,
                     const std::string& workingFolder, const std::string& iconPath) {
    std::string text = "[Desktop Entry]\nType=Application\n";
    text += "Name=" + EscapeValue(std::filesystem::path(linkPath).stem().string()) + "\n";
    text += "Exec=" + LauncherExecValue(targetPath) + "\n";
    text += "Path=" + EscapeValue(workingFolder) + "\n";
    text += "Terminal=false\n";
    if (!iconPath.empty()) text += "Icon=" + EscapeValue(iconPath) + "\n";
    try {
        ReplaceFileAtomically(
            linkPath, [&](int fd) { return WriteFully(fd, text.data(), text.size()); }, 0755);
    } catch (const std::runtime_error&) {
        return false;
    }
    return true;
}
