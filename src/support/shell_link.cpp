#include "support/shell_link.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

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
    // Inside double quotes, ", `, $ and \ are escaped by a backslash; the result is then
    // escaped once more as a string value.
    std::string quoted = "\"";
    for (char c : programPath) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    return EscapeValue(quoted);
}

bool CreateShellLink(const std::string& linkPath, const std::string& targetPath,
                     const std::string& workingFolder, const std::string& iconPath) {
    namespace fs = std::filesystem;
    const fs::path link(linkPath);
    const fs::path temp = link.parent_path() / (link.filename().string() + ".tmp");
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out << "[Desktop Entry]\n"
            << "Type=Application\n"
            << "Name=" << EscapeValue(link.stem().string()) << "\n"
            << "Exec=" << LauncherExecValue(targetPath) << "\n"
            << "Path=" << EscapeValue(workingFolder) << "\n"
            << "Terminal=false\n";
        if (!iconPath.empty()) out << "Icon=" << EscapeValue(iconPath) << "\n";
        out.flush();
        if (!out) {
            out.close();
            std::error_code ec;
            fs::remove(temp, ec);
            return false;
        }
    }
    std::error_code ec;
    if (::chmod(temp.c_str(), 0755) != 0) {
        fs::remove(temp, ec);
        return false;
    }
    fs::rename(temp, link, ec);
    if (ec) {
        fs::remove(temp, ec);
        return false;
    }
    return true;
}
