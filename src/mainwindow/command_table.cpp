/*
 * Holds the main window's menu bar, pop-up menu and tool buttons as three constant tables handed
 * out as spans, plus the split of a tool-button hint into its two parts. Every entry names its
 * parent, and each submenu's own entry comes before the entries that hang under it, so walking a
 * table in order meets a submenu before its items. A tool button names, in command, the main-menu
 * item whose handler it runs, so a button and its menu item share one action. Hints carry a short
 * and a long part in one string, cut at the first bar by ShortHint and LongHint.
 */
#include "mainwindow/command_table.h"

namespace {

// The menu bar in menu order, rooted at mm1. It nests as deep as mm1_opreate_move_full, which sits
// under mm1_opreate_move, which sits under mm1_opreate. Every separator shares the name "-", so
// names are unique only among the other entries. Shortcut text may hold two sequences, as "Ctrl++;
// Ctrl+=" for zoom in. The 変更 submenu is named pm1_change here, and its child names that same
// parent.
constexpr MenuEntry kMainMenu[] = {
    {"mm1", "mm1_file", "ﾌｧｲﾙ(&F)", ""},
    {"mm1_file", "mm1_file_new", "新規作成(&N)", ""},
    {"mm1_file", "mm1_file_open", "開く(&O)...", ""},
    {"mm1_file", "mm1_file_reopen", "開き直す(&T)", ""},
    {"mm1_file", "mm1_file_owrite", "上書き保存(&S)", ""},
    {"mm1_file", "mm1_file_nwrite", "名前をつけて保存(&A)...", ""},
    {"mm1_file", "-", "", ""},
    {"mm1_file", "mm1_file_print", "印刷(&P)...", ""},
    {"mm1_file", "mm1_file_prtpreview", "印刷プレビュー(&V)", ""},
    {"mm1_file", "mm1_file_prtsetup", "プリンターの設定(&R)...", ""},
    {"mm1_file", "-", "", ""},
    {"mm1_file", "mm1_file_ewrite", "保存終了(&E)", ""},
    {"mm1_file", "mm1_file_end", "終了(&X)", ""},
    {"mm1", "mm1_edit", "編集(&E)", ""},
    {"mm1_edit", "mm1_edit_undo", "元に戻す(&U)", "Ctrl+Z"},
    {"mm1_edit", "-", "", ""},
    {"mm1_edit", "mm1_edit_cut", "切り取り(&T)", "Ctrl+X"},
    {"mm1_edit", "mm1_edit_copy", "ｺﾋﾟｰ(&C)", "Ctrl+C"},
    {"mm1_edit", "mm1_edit_paste", "貼り付け(&P)", "Ctrl+V"},
    {"mm1", "mm1_view", "表示(&V)", ""},
    {"mm1_view", "mm1_view_zoomin", "拡大(&I)", "Ctrl++; Ctrl+="},
    {"mm1_view", "mm1_view_zoomout", "縮小(&O)", "Ctrl+-"},
    {"mm1_view", "mm1_view_actual", "等倍表示(&A)", "Ctrl+0"},
    {"mm1_view", "mm1_view_fit", "ウィンドウに合わせる(&F)", "Ctrl+B"},
    {"mm1", "mm1_opreate", "操作(&O)", ""},
    {"mm1_opreate", "mm1_opreate_whraito", "選択範囲の縦横比率", ""},
    {"mm1_opreate_whraito", "mm1_opreate_whraito_free", "自由", ""},
    {"mm1_opreate_whraito", "mm1_opreate_whraito_equ", "１：１", ""},
    {"mm1_opreate_whraito", "mm1_opreate_whraito_grph", "画像の縦横比", ""},
    {"mm1_opreate", "-", "", ""},
    {"mm1_opreate", "mm1_opreate_move", "選択範囲の表示と移動", ""},
    {"mm1_opreate_move", "mm1_opreate_move_frame", "枠のみ", ""},
    {"mm1_opreate_move", "mm1_opreate_move_full", "全体を移動", ""},
    {"mm1_opreate_move_full", "mm1_opreate_move_full_nonclear", "背景を消去しない", ""},
    {"mm1_opreate_move_full", "mm1_opreate_move_full_while", "白で消去", ""},
    {"mm1_opreate_move_full", "mm1_opreate_move_full_black", "黒で消去", ""},
    {"mm1", "pm1_change", "変更(&C)", ""},
    {"pm1_change", "mm1_change_fullcolor", "フルカラー化する", ""},
    {"mm1", "mm1_deal", "加工(&D)", ""},
    {"mm1_deal", "mm1_deal_emboss", "エンボス(&E)", ""},
    {"mm1_deal", "mm1_deal_rotate", "回転(&R)", ""},
    {"mm1_deal_rotate", "mm1_deal_rotate_R90", "右90度", ""},
    {"mm1_deal_rotate", "mm1_deal_rotate_R180", "１８０度", ""},
    {"mm1_deal_rotate", "mm1_deal_rotate_R270", "左90度", ""},
    {"mm1_deal", "mm1_deal_grayscale", "グレースケール(&G)", ""},
    {"mm1_deal", "mm1_deal_inverseRGB", "ネガポジ反転", ""},
    {"mm1", "mm1_setup", "設定(&S)", ""},
    {"mm1_setup", "mm1_setup_option", "オプション(&O)...", ""},
    {"mm1_setup", "-", "", ""},
    {"mm1_setup", "mm1_setup_makesc", "ショートカットの作成(&M)", ""},
    {"mm1", "mm1_help", "ﾍﾙﾌﾟ(&H)", ""},
    {"mm1_help", "mm1_help_contents", "目次(&C)", ""},
    {"mm1_help", "mm1_help_search", "ﾄﾋﾟｯｸの検索(&S)...", ""},
    {"mm1_help", "mm1_help_howto", "ﾍﾙﾌﾟの使い方(&H)", ""},
    {"mm1_help", "mm1_help_verinfo", "ﾊﾞｰｼﾞｮﾝ情報(&A)...", ""},
};

// The pop-up menu, rooted at pm1: two selection-frame commands, then a 加工 submenu repeating the
// menu bar's processing items under their own pm1_ names. For example, pm1_deal_emboss stands
// beside mm1_deal_emboss. pm1_deal_InverseRGB is spelled with a capital I, where the menu bar has
// mm1_deal_inverseRGB.
constexpr MenuEntry kPopupMenu[] = {
    {"pm1", "pm1_clear_rng", "枠を消去する", ""},
    {"pm1", "pm1_set_allrange", "全体を指定する", ""},
    {"pm1", "-", "", ""},
    {"pm1", "pm1_deal", "加工", ""},
    {"pm1_deal", "pm1_deal_emboss", "エンボス", ""},
    {"pm1_deal", "pm1_deal_rotate", "回転", ""},
    {"pm1_deal_rotate", "pm1_deal_rotate_R90", "右90度", ""},
    {"pm1_deal_rotate", "pm1_deal_rotate_R180", "１８０度", ""},
    {"pm1_deal_rotate", "pm1_deal_rotate_R270", "左90度", ""},
    {"pm1_deal", "pm1_deal_grayscale", "グレースケール", ""},
    {"pm1_deal", "pm1_deal_InverseRGB", "ネガポジ反転", ""},
};

// Tool buttons listed bar by bar. separatorBefore opens a group: it is true on the first button of
// each bar, and within tb1 on cut, print and option. Every tb9 button has it, so each of those six
// stands apart. Each command is a main-menu name spelled exactly as there: tb_deal_InverseRGB runs
// mm1_deal_inverseRGB, with the lower-case i of the menu bar.
constexpr ToolButtonEntry kToolButtons[] = {
    {"tb1", "tb_file_new", "mm1_file_new", "file_new", "新規作成します|新規にデータを作成します", true},
    {"tb1", "tb_file_open", "mm1_file_open", "file_open", "ファイルを開く|既存のデータファイルを開きます", false},
    {"tb1", "tb_file_owrite", "mm1_file_owrite", "file_owrite", "上書き保存|既存のファイルに上書きします", false},
    {"tb1", "tb_file_nwrite", "mm1_file_nwrite", "file_nwrite", "新規保存|新規に画像を保存します", false},
    {"tb1", "tb_edit_cut", "mm1_edit_cut", "edit_cut", "切り取り|選択範囲をクリップボードへ切り取ります", true},
    {"tb1", "tb_edit_copy", "mm1_edit_copy", "edit_copy", "複写|選択範囲をクリップボードへ複写します", false},
    {"tb1", "tb_edit_paste", "mm1_edit_paste", "edit_paste", "貼り付け|クリップボードから貼り付けます", false},
    {"tb1", "tb_file_print", "mm1_file_print", "file_print", "印刷|画像を印刷します", true},
    {"tb1", "tb_file_prtpreview", "mm1_file_prtpreview", "file_prtpreview", "印刷プレビュー|画像を印刷プレビューします", false},
    {"tb1", "tb_file_prtsetup", "mm1_file_prtsetup", "file_prtsetup", "プリンタ設定|プリンタ設定をします", false},
    {"tb1", "tb_setup_option", "mm1_setup_option", "setup_option", "設定|設定フォームを表示します", true},
    {"tb2", "tb_opreate_whraito_free", "mm1_opreate_whraito_free", "whraito_free", "自由比率|選択範囲を自由比率で指定できるようにします", true},
    {"tb2", "tb_opreate_whraito_equ", "mm1_opreate_whraito_equ", "whraito_equ", "１：１|選択範囲を１：１の縦横比率で指定できるようにします", false},
    {"tb2", "tb_opreate_whraito_grph", "mm1_opreate_whraito_grph", "whraito_grph", "画像比率|選択範囲を画像比率の縦横比率で指定できるようにします", false},
    {"tb3", "tb_opreate_move_frame", "mm1_opreate_move_frame", "move_frame", "枠移動|選択範囲を枠のみで移動します", true},
    {"tb3", "tb_opreate_move_full_nonclear", "mm1_opreate_move_full_nonclear", "move_full_nonclear", "全体移動（消去しない）|選択範囲を全体移動で移動します。移動元は消去しません", false},
    {"tb3", "tb_opreate_move_full_while", "mm1_opreate_move_full_while", "move_full_while", "全体移動（白クリア）|選択範囲を全体移動で移動します。移動元は白で消去します", false},
    {"tb3", "tb_opreate_move_full_black", "mm1_opreate_move_full_black", "move_full_black", "全体移動（黒クリア）|選択範囲を全体移動で移動します。移動元は黒で消去します", false},
    {"tb9", "tb_deal_emboss", "mm1_deal_emboss", "deal_emboss", "エンボス化|選択範囲をエンボス化します", true},
    {"tb9", "tb_deal_rotate_R90", "mm1_deal_rotate_R90", "deal_rotate_R90", "右９０゜回転|選択範囲を右９０゜回転します", true},
    {"tb9", "tb_deal_rotate_R180", "mm1_deal_rotate_R180", "deal_rotate_R180", "１８０゜回転|選択範囲を１８０゜回転します", true},
    {"tb9", "tb_deal_rotate_R270", "mm1_deal_rotate_R270", "deal_rotate_R270", "左９０゜回転|選択範囲を左９０゜回転します", true},
    {"tb9", "tb_deal_grayscale", "mm1_deal_grayscale", "deal_grayscale", "グレースケール化|選択範囲をグレースケール化します", true},
    {"tb9", "tb_deal_InverseRGB", "mm1_deal_inverseRGB", "deal_inverseRGB", "ネガポジ反転|選択範囲をネガポジ反転します", true},
};

}  // namespace

// The spans view namespace-scope constant arrays that live as long as the program, so callers may
// keep them.
std::span<const MenuEntry> MainMenuEntries() { return kMainMenu; }
std::span<const MenuEntry> PopupMenuEntries() { return kPopupMenu; }
std::span<const ToolButtonEntry> ToolButtonEntries() { return kToolButtons; }

// Cuts at the first bar: "印刷|画像を印刷します" gives "印刷". A hint with no bar is returned whole.
std::string ShortHint(const std::string& hint) {
    const auto bar = hint.find('|');
    return bar == std::string::npos ? hint : hint.substr(0, bar);
}

// Everything after the first bar, so any later bar stays in the long part. A hint ending in a bar
// gives an empty long part. With no bar, both functions return the same whole text.
std::string LongHint(const std::string& hint) {
    const auto bar = hint.find('|');
    return bar == std::string::npos ? hint : hint.substr(bar + 1);
}
