/*
 * Turns the eight CommandInputs flags into a map from control name to enabled state, rebuilt from
 * nothing on every call. Menu items get their values from rules over the flags. Pop-up items and
 * tool buttons then take the value of the menu item they copy, so the rule map must be complete
 * before the copies run.
 */
#include "canvas/command_state.h"

std::map<std::string, bool> ComputeCommandState(const CommandInputs& in) {
    // S counts a frame only with a picture loaded, and W counts only when S holds. E gates every
    // rule.
    const bool E = in.E, P = in.P, F = in.F, S = in.P && in.F, W = S && in.W, U = in.U, K = in.K,
               H = in.H, I = in.I;
    // Print and print preview are always off. Select-all example: a picture with a frame over part
    // of it (S true, W false) enables it. A frame over the whole image disables it, since S && !W
    // and P && !F are then both false.
    std::map<std::string, bool> on = {
        {"mm1_file_new", E && !H},
        {"mm1_file_open", E && !H},
        {"mm1_file_reopen", E && P && !I},
        {"mm1_file_owrite", E && P},
        {"mm1_file_nwrite", E && P && !H && !I},
        {"mm1_file_print", false},
        {"mm1_file_prtpreview", false},
        {"mm1_file_prtsetup", E && !H},
        {"mm1_file_ewrite", E && P},
        {"mm1_edit", E},
        {"mm1_edit_undo", E && U},
        {"mm1_edit_cut", E && S},
        {"mm1_edit_copy", E && S},
        {"mm1_edit_paste", E && K},
        {"mm1_opreate_move", E && !F},
        {"mm1_deal", E && S},
        {"mm1_deal_emboss", E && S},
        {"mm1_deal_rotate", E && S},
        {"mm1_deal_rotate_R90", E && S},
        {"mm1_deal_rotate_R180", E && S},
        {"mm1_deal_rotate_R270", E && S},
        {"mm1_deal_grayscale", E && S},
        {"mm1_deal_inverseRGB", E && S},
        {"mm1_change_fullcolor", E && P},
        {"pm1_clear_rng", E && S},
        {"pm1_set_allrange", E && ((S && !W) || (P && !F))},
    };
    // Every right-hand name must be a key of the rule map, or at() throws std::out_of_range. One
    // menu item may feed several controls: the four move buttons all follow mm1_opreate_move.
    const std::pair<const char*, const char*> copies[] = {
        {"pm1_deal", "mm1_deal"},
        {"pm1_deal_emboss", "mm1_deal_emboss"},
        {"pm1_deal_rotate", "mm1_deal_rotate"},
        {"pm1_deal_rotate_R90", "mm1_deal_rotate_R90"},
        {"pm1_deal_rotate_R180", "mm1_deal_rotate_R180"},
        {"pm1_deal_rotate_R270", "mm1_deal_rotate_R270"},
        {"pm1_deal_grayscale", "mm1_deal_grayscale"},
        {"pm1_deal_InverseRGB", "mm1_deal_inverseRGB"},
        {"tb_file_new", "mm1_file_new"},
        {"tb_file_open", "mm1_file_open"},
        {"tb_file_owrite", "mm1_file_owrite"},
        {"tb_file_nwrite", "mm1_file_nwrite"},
        {"tb_file_print", "mm1_file_print"},
        {"tb_file_prtpreview", "mm1_file_prtpreview"},
        {"tb_file_prtsetup", "mm1_file_prtsetup"},
        {"tb_edit_cut", "mm1_edit_cut"},
        {"tb_edit_copy", "mm1_edit_copy"},
        {"tb_edit_paste", "mm1_edit_paste"},
        {"tb_opreate_move_full_while", "mm1_opreate_move"},
        {"tb_opreate_move_full_black", "mm1_opreate_move"},
        {"tb_opreate_move_frame", "mm1_opreate_move"},
        {"tb_opreate_move_full_nonclear", "mm1_opreate_move"},
        {"tb_deal_emboss", "mm1_deal_emboss"},
        {"tb_deal_rotate_R90", "mm1_deal_rotate_R90"},
        {"tb_deal_rotate_R180", "mm1_deal_rotate_R180"},
        {"tb_deal_rotate_R270", "mm1_deal_rotate_R270"},
        {"tb_deal_grayscale", "mm1_deal_grayscale"},
        {"tb_deal_InverseRGB", "mm1_deal_inverseRGB"},
    };
    // Copies never chain: every source is an mm1_ rule, so the table's order does not matter.
    for (const auto& [copy, item] : copies) on[copy] = on.at(item);
    // tb_setup_option copies mm1_setup_option, which no rule touches: always enabled.
    on["tb_setup_option"] = true;
    return on;
}
