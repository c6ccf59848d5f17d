/*
 * Answers the board's tool questions from the arguments alone and keeps no state, so equal
 * arguments give equal results. The hint texts lie here as constants; ToolButtonHint picks one or
 * joins the pieces of a pen hint, and its result is the kind of text that HintTextForMode takes as
 * buttonHint. The remaining functions turn a tool, a setting or a pair of ticks into a number or a
 * yes or no.
 */
#include "board/BoardTools.h"

#include <algorithm>

#include "board/ToolButtons.h"

namespace {

const char* const kHintDialog =
    "白板ﾀﾞｲｱﾛｸﾞ ﾎﾞﾀﾝ (Escｷｰ)\nこのﾎﾞﾀﾝのｸﾘｯｸで新規作成・開く,保存,終了等を行う白板ﾀﾞｲｱﾛｸﾞを開きます。Escキーでも開けます。\n\nこのﾎﾞﾀﾝの右ｸﾘｯｸやﾄﾞﾗｯｸﾞや長押しで部品情報が開きます。道具ﾎﾞﾀﾝの表示ON/OFFはF3ｷｰです。";
const char* const kHintZoom =
    "虫眼鏡ﾎﾞﾀﾝ (F11ｷｰ)\nﾄﾞﾗｯｸﾞした範囲を拡大表示します。ﾏｳｽﾎｲｰﾙでも可能です。拡大中はﾎﾞﾀﾝのｸﾘｯｸで拡大解除になります。このﾎﾞﾀﾝのｸﾘｯｸで緑の虫眼鏡(編集ﾓｰﾄﾞ)になり背景への描画や部品の移動等が行えます。\n\n１倍表示中は、このﾎﾞﾀﾝの右ｸﾘｯｸやﾄﾞﾗｯｸﾞや長押しで編集ﾓｰﾄﾞ(緑の虫眼鏡)に切り替わります。拡大中のこのﾎﾞﾀﾝの右ｸﾘｯｸやﾄﾞﾗｯｸﾞや長押しで同時に選択中のﾍﾟﾝ等があれば選択解除が出来ます。拡大中の画面内での虫眼鏡のﾄﾞﾗｯｸﾞやｸﾘｯｸで拡大範囲が移動出来ます。";
const char* const kHintZoomEdit =
    "緑の虫眼鏡ﾎﾞﾀﾝ (F11ｷｰ)\n緑の虫眼鏡(編集ﾓｰﾄﾞ)では描画は前面ではなく背景に行われます。前面は半透明,背景色は市松模様,ﾛｰｶﾙな部品も表示され,固定中部品の移動も可能になります。ﾎﾞﾀﾝのｸﾘｯｸで通常ﾓｰﾄﾞに戻ります。\n\n１倍表示中は、このﾎﾞﾀﾝの右ｸﾘｯｸやﾄﾞﾗｯｸﾞや長押しで編集ﾓｰﾄﾞ(緑の虫眼鏡)に切り替わります。編集ﾓｰﾄﾞ(緑の虫眼鏡)では、ﾏｳｽ操作は全て部品のﾄﾞﾗｯｸﾞ移動や変形になります。拡大中は虫眼鏡と同時に選択中のﾍﾟﾝ等の選択解除を行います。虫眼鏡だけが選択中はﾄﾞﾗｯｸﾞやｸﾘｯｸで拡大範囲の移動が出来ます。";
const char* const kHintCutter =
    "はさみﾎﾞﾀﾝ (Insertｷｰ)\nはさみは、ﾄﾞﾗｯｸﾞで囲んで新しい部品を作成したり、ｸﾘｯｸして編集ﾀﾞｲｱﾛｸﾞを表示します。部品の赤い枠を全て囲んだ場合は部品がグループ化され、一部を囲んだ場合は画像部品が作成されます。\n\n閉じて囲まない場合（斜めの直線をﾄﾞﾗｯｸﾞ等）は四角での切り取りになります。画面内の右ｸﾘｯｸで消しｺﾞﾑに切り替わります。このﾎﾞﾀﾝのｸﾘｯｸではさみﾀﾞｲｱﾛｸﾞが表示されます。";
const char* const kHintArrow =
    "矢印ﾎﾞﾀﾝ (Deleteｷｰ)\n矢印は、部品のｸﾘｯｸやﾄﾞﾗｯｸﾞ移動等を行います。選択中のこのﾎﾞﾀﾝのｸﾘｯｸや部品選択中のInsertやDeleteｷｰは編集ﾀﾞｲｱﾛｸﾞを表示します。\n\n画面内の右ｸﾘｯｸはﾚｲﾔや拡大等のﾎﾟｯﾌﾟｱｯﾌﾟﾒﾆｭｰを表示します。";
const char* const kHintEraser =
    "消しゴムﾎﾞﾀﾝ (F4ｷｰ)\nﾍﾟﾝやﾊﾞｹﾂで書いたものを消します。選択中のこのﾎﾞﾀﾝのｸﾘｯｸで消しｺﾞﾑﾀﾞｲｱﾛｸﾞが表示されます。";
// The title of a pen hint is split in two because the key number goes between the pieces. The
// three pen texts below therefore have no title line of their own, unlike the other hints.
const char* const kHintPenHead = "ﾍﾟﾝ・ﾊﾞｹﾂﾎﾞﾀﾝ (F";
const char* const kHintPenKeyEnd = "ｷｰ)\n";
const char* const kHintDrawPen =
    "作図ﾍﾟﾝは、点を結んで図形部品を作成します。同じ点の２回ｸﾘｯｸで作図終了、右ｸﾘｯｸで点削除、ﾄﾞﾗｯｸﾞで円弧点挿入です。閉じてない図形の両端にはｺﾈｸﾀが作成されます。作成した図形部品は、はさみでｸﾘｯｸして削除可能です。\n\n１回ｸﾘｯｸし２回目は同じ位置からﾄﾞﾗｯｸﾞすることで円がかけます。図形の線の色や塗り潰しの色は色設定で変更可能です。線の太さや種類の設定ﾀﾞｲｱﾛｸﾞはありません。図形の両端のｺﾈｸﾀは別のｺﾈｸﾀと接続されﾄﾞﾗｯｸﾞで選択中以外の移動は接続された状態での移動になります。選択中（選択枠表示中）は接続がはずれた状態での移動になります。";
const char* const kHintBucket =
    "ﾊﾞｹﾂは囲んだ範囲を塗ります。ﾄﾞﾗｯｸﾞで閉じた形で囲んだ場合はその形、直線に近ければ直線、それ以外は四角を塗ります。ｸﾘｯｸはｸﾘｯｸ位置と同じ色の範囲を塗りつぶします。同じ色へのｸﾘｯｸは消しｺﾞﾑのようにその色を透明にします。\n\nＬ字型にﾄﾞﾗｯｸﾞすることで四角を描画してﾃｷｽﾄや背景等を隠すことや、同じ色のﾊﾞｹﾂでｸﾘｯｸして一度に透明にして見せる使い方も出来ます。";
const char* const kHintPen =
    "選択中のこのﾎﾞﾀﾝのｸﾘｯｸで設定ﾀﾞｲｱﾛｸﾞが開きます。画面内の右ｸﾘｯｸで消しｺﾞﾑと切り替わります。\n\nこのﾎﾞﾀﾝの右ｸﾘｯｸやﾄﾞﾗｯｸﾞでﾀﾞｲｱﾛｸﾞ表示とﾍﾟﾝの選択を同時に行うことが出来ます。。画面内の右の長押しや右ﾄﾞﾗｯｸﾞではさみになります。右ﾎﾞﾀﾝを押したままの左ｸﾘｯｸで順番に切り替えることも出来ます。";
const char* const kHintPrevPage =
    "前ページﾎﾞﾀﾝ (PageUp,BackSpaceｷｰ)\n１つ前のﾍﾟｰｼﾞに戻ります。\n\nHomeｷｰで先頭まで戻ります。このﾎﾞﾀﾝのﾄﾞﾗｯｸﾞか右ｸﾘｯｸでﾍﾟｰｼﾞﾀﾞｲｱﾛｸﾞが表示されます。";
const char* const kHintPageNo =
    "ページ番号ﾎﾞﾀﾝ\nｸﾘｯｸでﾍﾟｰｼﾞﾀﾞｲｱﾛｸﾞが表示されます。\n\nｱﾆﾒｰｼｮﾝ中はページ番号の色が緑に変化します。ｱﾆﾒｰｼｮﾝはﾍﾟｰｼﾞ番号の変更やﾍﾟｰｼﾞﾀﾞｲｱﾛｸﾞ表示で停止します。";
const char* const kHintPageNoNext =
    "ページ番号ﾎﾞﾀﾝ\n次のﾍﾟｰｼﾞに進みます。\n\nこのﾎﾞﾀﾝの右ｸﾘｯｸやﾄﾞﾗｯｸﾞや長押しでﾍﾟｰｼﾞﾀﾞｲｱﾛｸﾞが表示されます。";
const char* const kHintNextPage =
    "次ページﾎﾞﾀﾝ (PageDown,Space,Enterｷｰ)\n次のﾍﾟｰｼﾞに進みます。\n\n次のﾍﾟｰｼﾞがない場合は追加ﾀﾞｲｱﾛｸﾞが表示されます設定で表示しない選択も可能です。Endｷｰで最後まで進みます。ﾄﾞﾗｯｸﾞか右ｸﾘｯｸでﾍﾟｰｼﾞﾀﾞｲｱﾛｸﾞが表示されます。";

} // namespace

// Only the pen tools look at penType, and only the eraser looks at eraserPasses. A tool without a
// case, such as the arrow, falls through to 0.
int ToolCursorNo(int tool, int penType, bool eraserPasses) {
    switch (tool) {
    case tbErase: return eraserPasses ? 0 : kCursorEraser;
    case tbZoom: return kCursorZoom;
    case tbCutter: return kCursorCutter;
    default:
        if (tool >= tbPen0 && tool <= tbPen4)
            return penType == kPenTypeBucket ? kCursorBucket : penType == kPenTypeDrawPen ? kCursorDrawPen : kCursorPen;
        return 0;
    }
}

std::string ToolButtonHint(int button, bool editMode, int penType, bool noClickDialogs) {
    switch (button) {
    case tbDialog: return kHintDialog;
    case tbZoom: return editMode ? kHintZoomEdit : kHintZoom;
    case tbCutter: return kHintCutter;
    case tbArrow: return kHintArrow;
    case tbErase: return kHintEraser;
    case tbPrevPage: return kHintPrevPage;
    case tbPageNo: return noClickDialogs ? kHintPageNoNext : kHintPageNo;
    case tbNextPage: return kHintNextPage;
    default: break;
    }
    // What is neither a named button nor a pen gives an empty text, so the joining below runs for
    // pens only.
    if (button < tbPen0 || button > tbPen4) return {};
    std::string s = kHintPenHead;
    // The button number is printed as the F key number, so the values of tbPen0 to tbPen4 have to
    // stay equal to their keys.
    s += std::to_string(button);
    s += kHintPenKeyEnd;
    s += penType == kPenTypeDrawPen ? kHintDrawPen : penType == kPenTypeBucket ? kHintBucket : kHintPen;
    return s;
}

// Settings 1 and 2 are special steps (2 and 5); from 3 on the spacing is linear: 3 gives 10, 4
// gives 20, 7 gives 50. Larger settings are held at 50, and 0 or less means no grid.
int32_t DrawPenGridSpacing(int32_t setting) {
    if (setting <= 0) return 0;
    if (setting == 1) return 2;
    if (setting == 2) return 5;
    return 10 * std::min<int32_t>(setting, 7) - 20;
}

// The limit is toolDisp * 2000 - 3000 ms, so mode 2 waits 1000 and mode 5 waits 7000. Exactly at
// the limit the answer is still false, and modes outside 2 to 5 never hide.
bool ToolBtnsHideDue(uint32_t shownTick, int32_t toolDisp, uint32_t now) {
    if (toolDisp < 2 || toolDisp > 5) return false;
    // Wrap-safe: the time since the buttons were last shown or hovered.
    return now - shownTick > uint32_t(toolDisp * 2000 - 3000);
}

// The text is cleared before buttonHint is read, so the two must not be the same string. Mode 0
// returns true with an empty text, which blanks the hint; mode 1 does so on buttons only.
bool HintTextForMode(int hintMode, bool onButton, const std::string& buttonHint, std::string& text, bool& partHint) {
    partHint = false;
    text.clear();
    switch (hintMode) {
    case 0: return true;
    case 1:
        if (onButton) return true;
        partHint = true;
        return false;
    case 3:
        if (onButton) {
            text = buttonHint;
            return true;
        }
        partHint = true;
        return false;
    default:
        if (onButton) text = buttonHint;
        return true;
    }
}
