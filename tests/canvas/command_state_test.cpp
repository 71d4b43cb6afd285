/*
 * Checks ComputeCommandState, which turns a CommandInputs value into an enabled flag per command
 * name. The table test reads fifteen of those flags as a string of digits for each input
 * combination. The second test checks that popup and toolbar copies match their menu items and
 * that the print commands stay off. It also checks that clearing E turns off every name but
 * tb_setup_option.
 */
#include <gtest/gtest.h>

#include "canvas/command_state.h"

namespace {

CommandInputs With(std::initializer_list<char> on) {
    CommandInputs in;
    for (char c : on) {
        switch (c) {
            case 'P': in.P = true; break;
            case 'F': in.F = true; break;
            case 'W': in.W = true; break;
            case 'U': in.U = true; break;
            case 'K': in.K = true; break;
            case 'H': in.H = true; break;
            case 'I': in.I = true; break;
        }
    }
    return in;
}

}  // namespace

// Each expected string is read position by position against names, so adding a name means adding a
// digit to every case in the same place.
TEST(CommandState, TableOverTheInputsThatMatter) {
    const char* names[] = {"mm1_file_new",     "mm1_file_open",    "mm1_file_reopen", "mm1_file_owrite",
                           "mm1_file_nwrite",  "mm1_file_prtsetup", "mm1_file_ewrite", "mm1_edit_undo",
                           "mm1_edit_cut",     "mm1_edit_paste",   "mm1_opreate_move", "mm1_deal_emboss",
                           "mm1_change_fullcolor", "pm1_clear_rng", "pm1_set_allrange"};
    struct Case {
        const char* label;
        CommandInputs in;
        const char* expect;  // one digit per name above
    } cases[] = {
        {"no picture", With({}), "110001000010000"},
        {"no picture, clipboard", With({'K'}), "110001000110000"},
        {"picture", With({'P'}), "111111100010101"},
        {"selection", With({'P', 'F'}), "111111101001111"},
        {"whole-image selection", With({'P', 'F', 'W'}), "111111101001110"},
        {"frame without picture", With({'F'}), "110001000000000"},
        {"undo", With({'P', 'U'}), "111111110010101"},
        {"hand-off", With({'P', 'H'}), "001100100010101"},
        {"in-place", With({'P', 'H', 'I'}), "000100100010101"},
    };
    for (const auto& c : cases) {
        const auto on = ComputeCommandState(c.in);
        std::string got;
        // Builds one character per name in the order of names, so a failure prints the whole row
        // next to the case label and the differing digits show which commands disagree.
        for (const char* n : names) got += on.at(n) ? '1' : '0';
        EXPECT_EQ(got, c.expect) << c.label;
    }
}

TEST(CommandState, CopiesFollowTheirMenuItemsAndPrintingNeverEnables) {
    // The pairings must hold for each of the three input sets, whatever state each item itself is
    // in.
    for (const auto& in : {With({}), With({'P', 'F'}), With({'P', 'F', 'K', 'U'})}) {
        auto on = ComputeCommandState(in);
        EXPECT_EQ(on.at("pm1_deal_InverseRGB"), on.at("mm1_deal_inverseRGB"));
        EXPECT_EQ(on.at("tb_deal_rotate_R270"), on.at("mm1_deal_rotate_R270"));
        EXPECT_EQ(on.at("tb_edit_paste"), on.at("mm1_edit_paste"));
        for (const char* tb : {"tb_opreate_move_frame", "tb_opreate_move_full_nonclear",
                               "tb_opreate_move_full_while", "tb_opreate_move_full_black"})
            EXPECT_EQ(on.at(tb), on.at("mm1_opreate_move"));
        EXPECT_FALSE(on.at("mm1_file_print"));
        EXPECT_FALSE(on.at("tb_file_prtpreview"));
    }
    CommandInputs disabled = With({'P', 'F', 'U', 'K'});
    disabled.E = false;
    // Walks every name the result holds, listed above or not, so any command in the result must be
    // off when E is false.
    for (const auto& [name, enabled] : ComputeCommandState(disabled)) {
        if (name != "tb_setup_option") {
            EXPECT_FALSE(enabled) << name;
        }
    }
}
