/*
 * Checks two texts shown while plug-ins read a picture: the progress line, which stays hidden
 * before 500 ms and carries a percent capped at 100 when one is known, and the notice for a
 * left-out plug-in, which names only its file.
 */
#include "plugins/read_progress.h"

#include <gtest/gtest.h>

TEST(PictureReadProgressText, ShowsAfterHalfASecondWithThePercentWhenKnown) {
    struct Case {
        int elapsedMs, percent;
        std::optional<std::string> text;
    };
    for (const Case& c : {
             Case{0, 50, std::nullopt},
             Case{499, 50, std::nullopt},
             Case{500, -1, "画像を読み込んでいます (Escキーで中止)"},
             Case{1200, 0, "画像を読み込んでいます 0% (Escキーで中止)"},
             Case{1200, 37, "画像を読み込んでいます 37% (Escキーで中止)"},
             Case{1200, 250, "画像を読み込んでいます 100% (Escキーで中止)"},
         }) {
        EXPECT_EQ(PictureReadProgressText(c.elapsedMs, c.percent), c.text)
            << c.elapsedMs << " " << c.percent;
    }
}

TEST(PluginExcludedText, NamesTheFileWithoutItsFolder) {
    EXPECT_EQ(PluginExcludedText("/opt/spi/crash.spi"),
              "プラグイン crash.spi は続けて異常終了したため、使用を停止しました");
}
