/*
 * Builds the Japanese status-bar texts for a picture that is being read and for a plug-in taken
 * out of use.
 */
#include "plugins/read_progress.h"

#include <algorithm>

std::optional<std::string> PictureReadProgressText(int elapsedMs, int percent) {
    if (elapsedMs < kShowReadProgressAfterMs) return std::nullopt;
    std::string text = "画像を読み込んでいます";
    if (percent >= 0) {
        text += ' ';
        // Reported values above 100 are capped, so 130 shows as 100%.
        text += std::to_string(std::min(percent, 100));
        text += '%';
    }
    text += " (Escキーで中止)";
    return text;
}

std::string PluginExcludedText(const std::string& fileName) {
    const size_t slash = fileName.find_last_of('/');
    // "/a/b/x.spi" gives "x.spi"; a name without a slash is used whole.
    const std::string name = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    return "プラグイン " + name + " は続けて異常終了したため、使用を停止しました";
}
