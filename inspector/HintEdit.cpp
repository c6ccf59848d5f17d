/*
 * Shows one part in an editing window with its name, page, flags, number fields, memo, script and
 * message list, and writes changes back to the part. SetObj stores the texts of the old part and
 * loads the new one; RefreshAll and the 200 ms timer then bring the controls up to date, the timer
 * sparing those in use. Keys arrive in ControlKey, mouse, focus and drag events in eventFilter.
 * While the controls are filled a TBusy is held, so their change handlers do not write back. Shown
 * can become empty during a script build, so it is checked again afterwards.
 */
#include "inspector/HintEdit.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDropEvent>
#include <QEventLoop>
#include <QMimeData>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSplitter>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "imaging/ImageCodec.h"
#include "inspector/DraggedVar.h"
#include "inspector/InspectorWatch.h"
#include "inspector/WatchList.h"
#include "model/Kind.h"
#include "model/Host.h"
#include "model/Image.h"
#include "model/Obj.h"
#include "model/Progress.h"
#include "model/ScriptEngine.h"
#include "shell/AppGlobals.h"
#include "shell/BoardHooks.h"
#include "shell/CommandQueue.h"
#include "shell/DropTarget.h"
#include "shell/FileCommands.h"
#include "shell/MainForRun.h"

namespace {

// F1 without Ctrl, Alt or Shift: help at the word at the script editor's caret.
bool IsHelpKey(const QKeyEvent& e) {
    return e.key() == Qt::Key_F1 && !(e.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier));
}

THintEditF* gHintEditF = nullptr;

const char* const kEditorFont = "ＭＳ ゴシック";
constexpr int kDefaultSplit = 110;

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

std::string TrimRight(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.pop_back();
    return s;
}

std::string TrimBoth(const std::string& s) {
    size_t a = 0;
    while (a < s.size() && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r' || s[a] == '\n')) ++a;
    return TrimRight(s.substr(a));
}

// Takes off blanks only, not tabs or line breaks. The rows of the name list are indented, and the
// text in the box is compared with a part's name without that indent.
std::string TrimLeftBlanks(const std::string& s) {
    size_t a = 0;
    while (a < s.size() && s[a] == ' ') ++a;
    return s.substr(a);
}

// A memo with CR LF line breaks (as the document stores its texts) and without trailing
// blanks, from the editor's text or from a stored memo whose breaks may be bare LF or CR.
std::string StoredMemoForm(const std::string& text) {
    // Going through the editor's form first makes one LF of every kind of break;
    // SourceFromEditorText alone would drop a lone CR. "a\nb\r\n \r" becomes "a\nb\n \n", then CR
    // LF breaks, and "a\r\nb" after trimming.
    return TrimRight(SourceFromEditorText(EditorTextFromSource(text)));
}

// The memo as typed (trailing blanks dropped, CR LF line breaks) becomes the part's memo; false
// when it says the same, whatever its line breaks. A control shows the memo as its hint: its
// picture and live controls take it anew.
bool StoreMemo(TObj* part, const std::string& typed) {
    const std::string text = StoredMemoForm(typed);
    // An equal memo is not written back, so a part whose stored breaks are bare LF or CR is not
    // marked as modified just because it was shown.
    if (text == StoredMemoForm(part->Memo)) return false;
    part->Memo = text;
    if (TKindControl* control = part->KindData ? part->KindData->AsControl() : nullptr) control->SetImageStale();
    // The new flags are added to those already set, so a change noted earlier and not yet handled
    // is not lost.
    TObj::SetModified(part, uint8_t(part->ChangeFlags | kAllChanged));
    return true;
}

// The 38 x 38 picture of the shown part; a click opens the part's edit panel on the board.
class TIconBox : public QWidget {
public:
    explicit TIconBox(THintEditF* owner) : QWidget(owner), Owner(owner) { setFixedSize(38, 38); }

protected:
    void paintEvent(QPaintEvent*) override {
        TObj* part = Owner->GetObj();
        if (!part) return;
        // UpdateDispTimerTimer repaints the icon when this bit is set. It is cleared before the
        // drawing, so a change noted while the picture is made leads to another repaint.
        part->ChangeFlags = uint8_t(part->ChangeFlags & ~0x20);
        // From -19 to 19 is 38 pixels each way, the size of the widget, with the origin in the
        // middle.
        TImg img(-19, -19, 19, 19);
        TObj::DrawIconPreview(part, &img);
        QPainter p(this);
        p.drawImage(0, 0, AsQImage(img));
    }
    void mouseReleaseEvent(QMouseEvent*) override {
        TObj* part = Owner->GetObj();
        if (!part) return;
        SimMain().SetFocusObj(part);
        BoardHooks().RunBoardCommand(mcObjEditPanel, part, 0);
    }

private:
    THintEditF* Owner;
};

// One number field: the object names of its edit box and button, and the texts shown with them. An
// empty button name means that the field stands in a row without a button of its own.
struct TFieldDef {
    THintField field;
    const char* edit;
    const char* button;
    const char* buttonText;
    const char* hint;
};

// Indexed by THintField in BuildControls, so the rows must stay in the order of that enumeration;
// kButtonHints and kMenuNames depend on the same order.
constexpr TFieldDef kFields[hfCount] = {
    {hfPosX, "PosXEdit", "XYBtn", "XY",
     "位置(@X)\n部品の横方向の位置です。親部品の中心を(0,0)として右側がプラスになります。"},
    {hfPosY, "PosYEdit", "", "",
     "位置(@Ｙ)\n部品の縦方向の位置です。親部品の中心を(0,0)として上側がプラスです。"},
    {hfPosZ, "PosZEdit", "ZBtn", "Z",
     "ﾚｲﾔ\n部品の重なり順です。親部品の上にﾚｲﾔ0、ﾚｲﾔ1,2...の順に重なって表示されます。右ｸﾘｯｸﾒﾆｭｰでも変更可能です。"},
    {hfWidth, "WidthEdit", "SizeBtn", "WH",
     "横表示ｻｲｽﾞ\n部品の横方向の表示ｻｲｽﾞ（内部ｻｲｽﾞ(@W)ｘ横拡大率(@MX))です。右ｸﾘｯｸﾒﾆｭｰでも変更可能です。"},
    {hfHeight, "HeightEdit", "", "",
     "縦表示ｻｲｽﾞ\n部品の縦方向の表示ｻｲｽﾞ（内部ｻｲｽﾞ(@H)ｘ縦拡大率(@MY))です。右ｸﾘｯｸﾒﾆｭｰでも変更可能です。"},
    {hfMagX, "MagXEdit", "MagXBtn", "MX",
     "横拡大率(@MX)\n横方向の拡大率です。ﾏｲﾅｽの場合は左右反転になります。右ｸﾘｯｸﾒﾆｭｰでも変更可能です。拡大率を内部ｻｲｽに適用するには、拡大・縮小の適用で行います。"},
    {hfMagY, "MagYEdit", "MagYBtn", "MY",
     "縦拡大率(@MY)\n縦方向の拡大率です。ﾏｲﾅｽの場合は上下反転になります。拡大率を内部ｻｲｽに適用するには、拡大・縮小の適用で行います。"},
    {hfAngle, "AngleEdit", "AngleBtn", "A",
     "角度(@A) \n部品の回転角度です。反時計回りで２π（３６０度）で一回転します。左側のアイコンをクリックして度とラジアンの表示を切り替えることが出来ます。右ｸﾘｯｸﾒﾆｭｰでも変更可能です。"},
    {hfDrawRate, "DrawRateEdit", "DrawRateBtn", "R",
     "透明度(@R)\n部品の透明度です。255で不透明、128で半透明、0で完全に透明です。透明度０の部品は、ﾏｳｽ操作が無効になります。右ｸﾘｯｸﾒﾆｭｰでも変更可能です。"},
};

constexpr const char* kButtonHints[hfCount] = {
    "位置(@X , @Y)\n部品の位置を示します。",
    "",
    "ﾚｲﾔ\n部品の重なり順です。親部品の上にﾚｲﾔ0、ﾚｲﾔ1,2...の順に重なって表示されます。",
    "部品表示サイズ(@W*@MX , @H*@MY）\n部品の表示ｻｲｽﾞです。",
    "",
    "横拡大率(@MX)\n横方向の拡大率です。ﾏｲﾅｽの場合は左右反転になります。拡大率を内部ｻｲｽに適用するには、拡大・縮小の適用で行います。",
    "縦拡大率(@MY)\n縦方向の拡大率です。ﾏｲﾅｽの場合は上下反転になります。拡大率を内部ｻｲｽに適用するには、拡大・縮小の適用で行います。",
    "角度(@A) \n部品の回転角度です。ｸﾘｯｸしてラジアン表示と度表示を切り替えることが出来ます。",
    "透明度(@R)\n部品の透明度です。255で不透明、128で半透明、0で完全に透明です。透明度０の部品は、ﾏｳｽ操作が無効になります。",
};

// The field whose popup menu a field shares (the two position fields, the two size fields).
THintField MenuField(THintField f) {
    if (f == hfPosY) return hfPosX;
    if (f == hfHeight) return hfWidth;
    return f;
}

// The popup menus of the fields: each item with the field whose menu it is in, in menu order.
struct TMenuItemDef {
    THintField field;
    const char* name;
    const char* caption;
    THintMenuItem item;
};

constexpr TMenuItemDef kMenuItems[] = {
    {hfPosX, "PosXY0MItem", "中央に移動(&C)", hmPosXY0},
    {hfPosX, "PosXYXMItem", "左右の中央に移動(&X)", hmPosXYX},
    {hfPosX, "PosXYYMItem", "上下の中央に移動(&Y)", hmPosXYY},
    {hfPosZ, "ZMFMItem", "一番手前のﾚｲﾔへ", hmZFrontmost},
    {hfPosZ, "ZMBMItem", "一番後ろのﾚｲﾔへ", hmZBackmost},
    {hfPosZ, "ZFMItem", "１つ手前のﾚｲﾔへ", hmZForward},
    {hfPosZ, "ZBMItem", "１つ後ろのﾚｲﾔへ", hmZBackward},
    {hfPosZ, "ZMFAllMItem", "一番手前へ(全ﾍﾟｰｼﾞ)", hmZFrontmostAll},
    {hfPosZ, "ZMBAllMItem", "一番後ろへ(全ﾍﾟｰｼﾞ)", hmZBackmostAll},
    {hfWidth, "MagXY1MItem", "縦横１倍に戻す", hmMagXY1},
    {hfWidth, "MagXYM2MItem", "縦横２倍に拡大", hmMagXYM2},
    {hfWidth, "MagXYD2MItem", "縦横1/2に縮小", hmMagXYD2},
    {hfMagX, "MagX1MItem", "横を１倍に戻す", hmMagX1},
    {hfMagX, "MagXM2MItem", "横を２倍に拡大", hmMagXM2},
    {hfMagX, "MagXD2MItem", "横を1/2に縮小", hmMagXD2},
    {hfMagX, "MagXRevMItem", "左右反転", hmMagXRev},
    {hfMagX, "MagXSameYMItem", "縦の倍率と同じにする", hmMagXSameY},
    {hfMagY, "MagY1MItem", "縦を１倍に戻す", hmMagY1},
    {hfMagY, "MagYM2MItem", "縦を２倍に拡大", hmMagYM2},
    {hfMagY, "MagYD2MItem", "縦を1/2に縮小", hmMagYD2},
    {hfMagY, "MagYRevMItem", "上下反転", hmMagYRev},
    {hfMagY, "MagYSameXMItem", "横の倍率と同じにする", hmMagYSameX},
    {hfAngle, "Angle0MItem", "０度に戻す", hmAngle0},
    {hfDrawRate, "Tr100MItem", "不透明 (255) に設定", hmTr255},
    {hfDrawRate, "Tr25MItem", "75% 不透明 (192) に設定", hmTr192},
    {hfDrawRate, "Tr50MItem", "50% 不透明 (128) に設定", hmTr128},
    {hfDrawRate, "Tr75MItem", "25% 不透明 (64) に設定", hmTr64},
    {hfDrawRate, "Tr0MItem", "完全に透明 (0) に設定", hmTr0},
};

// The object name of each field's menu (fields sharing a menu: the first of the pair).
constexpr const char* kMenuNames[hfCount] = {"PosXYMenu", "", "PosZMenu", "SizeMenu", "",
                                             "MagXMenu", "MagYMenu", "AngleMenu", "DrawRateMenu"};

} // namespace

// ---------------------------------------------------------------------------------------------
// Script text in the editor and as stored

std::string EditorTextFromSource(const std::string& source) {
    // CR LF, a lone CR and a lone LF each become one LF: "a\r\nb\rc" gives "a\nb\nc". The LF of a
    // CR LF pair is skipped, or the pair would count as two breaks.
    std::string out;
    out.reserve(source.size());
    for (size_t i = 0; i < source.size(); ++i) {
        if (source[i] == '\r') {
            out += '\n';
            if (i + 1 < source.size() && source[i + 1] == '\n') ++i;
        } else {
            out += source[i];
        }
    }
    return out;
}

// A CR in the text is dropped and the LF alone makes the break, so text that has CR LF already
// does not get a second CR. A CR without LF disappears.
std::string SourceFromEditorText(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n') out += "\r\n";
        else if (c != '\r') out += c;
    }
    return out;
}

int SourcePosFromEditor(const std::string& editorText, int position) {
    // A position outside the text is brought to its nearest end, so the count below stays within
    // the string.
    position = std::clamp(position, 0, int(editorText.size()));
    // Each LF before the position is two characters in the stored source. In "ab\ncd" position 4,
    // before the d, becomes 5 in "ab\r\ncd". Positions count bytes of the std::string, not
    // characters.
    return position + int(std::count(editorText.begin(), editorText.begin() + position, '\n'));
}

int EditorPosFromPlace(const std::string& editorText, int line, int column) {
    int l = 1, c = 1, pos = 0;
    for (; pos < int(editorText.size()); ++pos) {
        if (l > line || (l == line && c >= column)) break;
        if (editorText[size_t(pos)] == '\n') {
            ++l;
            c = 1;
        } else {
            ++c;
        }
    }
    return pos;
}

// ---------------------------------------------------------------------------------------------
// Construction

THintEditF::THintEditF(QWidget* owner) : TInspectorWindow(owner) {
    setObjectName("HintEditF");
    setWindowTitle("部品情報");
    setMinimumSize(420, 240);
    resize(412, 225);
    setToolTip("部品情報ｳｨﾝﾄﾞｳ\n部品名,ﾒﾓ,関係式等を編集します。ｳｨﾝﾄﾞｳを閉じる場合は右上の[X]をｸﾘｯｸして下さい。");
    // Must come before SetEditorFontSize below, which changes the fonts of the editors and the
    // message list.
    BuildControls();
    UpdateDispTimer = new QTimer(this);
    // The timer is only set up here; showEvent starts it, and hideEvent and ExecPopup stop it.
    UpdateDispTimer->setInterval(200);
    connect(UpdateDispTimer, &QTimer::timeout, this, [this] { UpdateDispTimerTimer(); });
    if (TMainForRunF* form = AppGlobals().MainForRunF) SetEditorFontSize(form->EditorFontSize);
}

THintEditF::~THintEditF() {
    // The global pointer is cleared before UpdateInspectorWatch runs, so that call no longer finds
    // the window that is going.
    if (gHintEditF == this) gHintEditF = nullptr;
    UpdateInspectorWatch();
}

void THintEditF::BuildControls() {
    auto* top = new QHBoxLayout(this);
    top->setContentsMargins(2, 2, 2, 2);
    top->setSpacing(2);

    // Left panel: icon, kind, name and page, flags, fields, memo.
    auto* left = new QWidget(this);
    // DefaultSize adds this fixed width to the room it works out for the message list.
    left->setFixedWidth(206);
    auto* lv = new QVBoxLayout(left);
    lv->setContentsMargins(0, 0, 0, 0);
    lv->setSpacing(1);

    auto* head = new QHBoxLayout();
    auto* iconCol = new QVBoxLayout();
    IconBox = new TIconBox(this);
    IconBox->setObjectName("IconImgPaintBox");
    IconBox->setToolTip("部品画像\n選択中の部品または白板の画像です。ｸﾘｯｸで部品または白板の編集ダイアログが開きます。");
    IconName = new QLabel(left);
    IconName->setObjectName("IconName");
    IconName->setToolTip("部品種類\n部品の種類が表示されます。画像や図形、ﾍﾟﾝなどがあります。");
    iconCol->addWidget(IconBox);
    iconCol->addWidget(IconName);
    head->addLayout(iconCol);
    auto* boxes = new QVBoxLayout();
    auto makeCombo = [&](const char* name, const char* hint) {
        auto* c = new TListComboBox(left);
        c->setObjectName(name);
        c->setEditable(true);
        // NoInsert keeps a typed name or page out of the list: the rows mirror the document, and
        // their index is used to find the part or page.
        c->setInsertPolicy(QComboBox::NoInsert);
        c->setCompleter(nullptr);
        c->setMaxVisibleItems(24);
        c->setToolTip(hint);
        c->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(c, &QWidget::customContextMenuRequested, c, [c] { c->showPopup(); });
        WatchKeys(c);
        // In an editable combo box the inner line edit has the keyboard focus, so its keys are
        // watched as well as those of the box.
        if (c->lineEdit()) WatchKeys(c->lineEdit());
        boxes->addWidget(c);
        return c;
    };
    ObjNameCBox = makeCombo("ObjNameCBox", "部品名\n現在選択中の部品名です。上下矢印ｷｰ、右側の▼や右ｸﾘｯｸで部品選択が出来ます。新しい名前を入力してｴﾝﾀｰｷｰを押すことで変更出来ます。");
    PageCBox = makeCombo("PageCBox", "ﾍﾟｰｼﾞ番号:ﾍﾟｰｼﾞ名\n上下矢印ｷｰや新しい数値を入力してｴﾝﾀｰｷｰを押すことでﾍﾟｰｼﾞ番号の変更が出来ます。新しいﾍﾟｰｼﾞ名を入力してｴﾝﾀｰｷｰを押すことで変更出来ます。");
    // activated comes from a choice of the user, not from setCurrentIndex, so filling the list
    // does not move the focus part. The index leads to the part through NameRows, which
    // FillNameList keeps in step with the rows.
    connect(ObjNameCBox, &QComboBox::activated, this, [this](int i) {
        if (Busy() || !App().IsRunning || i < 0 || i >= int(NameRows.size())) return;
        TObj* part = NameRows[size_t(i)];
        if (part == GetObj()) return;
        BoardHooks().ResetToArrowTool();
        SimMain().SetFocusObj(part);
    });
    // Row i of this list is page i, so the index is passed on as the page number.
    connect(PageCBox, &QComboBox::activated, this, [this](int i) {
        TObj* part = GetObj();
        if (Busy() || !part || i < 0) return;
        TObj::SetPageNo(part, i);
        FillPageList(false);
    });
    head->addLayout(boxes, 1);
    lv->addLayout(head);

    auto* flags = new QHBoxLayout();
    auto makeCheck = [&](const char* name, const char* text, const char* color, const char* hint, int which) {
        auto* c = new QCheckBox(text, left);
        c->setObjectName(name);
        if (*color) c->setStyleSheet(QString("color: %1").arg(color));
        c->setToolTip(hint);
        // clicked is sent for the user's click but not for setChecked, so refreshing the boxes
        // does not change the part. The number is what ChkBoxClick and ApplyFlag know the flag by:
        // 0 Lock, 1 Local, 2 Clip.
        connect(c, &QCheckBox::clicked, this, [this, which] { ChkBoxClick(which); });
        WatchKeys(c);
        flags->addWidget(c);
        return c;
    };
    LockChkBox = makeCheck("LockChkBox", "Lock", "blue", "Lock(ﾛｯｸ)設定\nLock(ﾛｯｸ)した部品は親部品を変形しても同じ大きさに見えるよう拡大率を自動調整します。\n\n子部品に設定することで部品を拡大してもｻｲｽﾞが変わらない部品になります。", 0);
    LocalChkBox = makeCheck("LocalChkBox", "Local", "red", "Local(ﾛｰｶﾙ)設定\nLocal(ﾛｰｶﾙ)のみ設定した部品はﾏｳｽ操作は有効ですが見えなくなります。背景描画ﾓｰﾄﾞ時は半透明で表示されます。", 1);
    ClipChkBox = makeCheck("ClipChkBox", "Clip", "", "Clip(ｸﾘｯﾌﾟ)設定\nClip(ｸﾘｯﾌﾟ)のみを設定した部品は、親部品の外側に表示されません。Local(ﾛｰｶﾙ)とCLip(ｸﾘｯﾌﾟ)の両方を設定した部品は１つ上の階層までしか表示されません。", 2);
    lv->addLayout(flags);

    // Rows of fields: a button with the row's menu, then each field with its spinner.
    const int rows[][2] = {{hfPosX, hfPosY}, {hfPosZ, -1}, {hfWidth, hfHeight}, {hfMagX, hfMagY}, {hfAngle, hfDrawRate}};
    for (const auto& row : rows) {
        auto* h = new QHBoxLayout();
        h->setSpacing(1);
        for (int k : row) {
            // A -1 in the table fills the second half of a row that has one field.
            if (k < 0) {
                h->addStretch(1);
                continue;
            }
            const TFieldDef& d = kFields[k];
            const auto f = THintField(k);
            // Without a button name the entry in Buttons stays null, which RefreshFields allows
            // for.
            if (*d.button) {
                auto* b = new QToolButton(left);
                b->setObjectName(d.button);
                b->setText(d.buttonText);
                b->setToolTip(kButtonHints[k]);
                b->setFixedWidth(26);
                // Like the spinners, the buttons are for the mouse: Tab goes from field to field.
                b->setFocusPolicy(Qt::NoFocus);
                connect(b, &QToolButton::clicked, this, [this, f] {
                    // The angle button switches between degrees and radians.
                    if (f == hfAngle) {
                        // Just the display changes here; the fields are then written anew in the
                        // other unit.
                        AngleRadians = !AngleRadians;
                        RefreshFields(false);
                        return;
                    }
                    PopupFieldMenu(f);
                });
                Buttons[size_t(k)] = b;
                h->addWidget(b);
            }
            auto* e = new QLineEdit(left);
            e->setObjectName(d.edit);
            e->setToolTip(d.hint);
            e->setContextMenuPolicy(Qt::CustomContextMenu);
            connect(e, &QWidget::customContextMenuRequested, this, [this, f] { PopupFieldMenu(f); });
            WatchKeys(e);
            Edits[size_t(k)] = e;
            h->addWidget(e, 1);
            auto* spin = new QWidget(left);
            // The spinner is named after its field, for example "PosXUpDown" for "PosXEdit".
            spin->setObjectName(QString(d.edit).replace("Edit", "UpDown"));
            auto* sv = new QVBoxLayout(spin);
            sv->setContentsMargins(0, 0, 0, 0);
            sv->setSpacing(0);
            for (bool up : {true, false}) {
                auto* a = new QToolButton(spin);
                a->setArrowType(up ? Qt::UpArrow : Qt::DownArrow);
                a->setFixedSize(14, 10);
                a->setFocusPolicy(Qt::NoFocus);
                a->setObjectName(up ? "Up" : "Down");
                // The arrows step without Ctrl and Shift; the Up and Down keys pass both on to
                // StepField through ControlKey.
                connect(a, &QToolButton::clicked, this, [this, f, up] { StepField(f, up, false, false); });
                sv->addWidget(a);
            }
            Spinners[size_t(k)] = spin;
            h->addWidget(spin);
        }
        lv->addLayout(h);
    }

    ObjMemo = new QPlainTextEdit(left);
    ObjMemo->setObjectName("ObjMemo");
    ObjMemo->setToolTip("部品メモ\n部品メモは空白行までがﾎﾟｯﾌﾟｱｯﾌﾟﾋﾝﾄとして表示されます。ﾋﾝﾄｳｨﾝﾄﾞｳには全ての行が表示されます。\n\n選択中の部品のﾋﾝﾄはｳｨﾝﾄﾞｳのﾀｲﾄﾙ部分にも表示されます。");
    ObjMemo->setContextMenuPolicy(Qt::NoContextMenu);
    connect(ObjMemo, &QPlainTextEdit::textChanged, this, [this] { ObjMemoChange(); });
    WatchKeys(ObjMemo);
    lv->addWidget(ObjMemo, 1);
    top->addWidget(left);

    // Right panel: the script above the splitter, the message list below.
    Splitter1 = new QSplitter(Qt::Vertical, this);
    Splitter1->setObjectName("Splitter1");
    Splitter1->setHandleWidth(6);
    Splitter1->setChildrenCollapsible(false);
    EquMemo = new QPlainTextEdit(Splitter1);
    EquMemo->setObjectName("EquMemo");
    EquMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    EquMemo->setMinimumHeight(24);
    EquMemo->setToolTip("関係式の編集\nCtrlｷｰとｴﾝﾀｰｷｰを同時に押すことで構築と実行が行われます。F1キーでﾍﾙﾌﾟが表示されます。");
    WatchKeys(EquMemo);
    EquMemo->setContextMenuPolicy(Qt::NoContextMenu);
    // The mouse and drag events of a scroll area arrive at its viewport, so the filter is
    // installed there, and eventFilter compares with the viewport for them.
    EquMemo->viewport()->installEventFilter(this);
    MessagePanel = new QWidget(Splitter1);
    MessagePanel->setObjectName("MessagePanel");
    MessagePanel->setMinimumHeight(64);
    auto* mv = new QVBoxLayout(MessagePanel);
    mv->setContentsMargins(0, 0, 0, 0);
    MsgListBox = new QListWidget(MessagePanel);
    MsgListBox->setObjectName("MsgListBox");
    MsgListBox->setContextMenuPolicy(Qt::NoContextMenu);
    MsgListBox->setToolTip("ｴﾗｰﾒｯｾｰｼﾞ,変数の表示\n変数をｸﾘｯｸやｴﾝﾀｰｷｰで対象に移動します。右ｸﾘｯｸで参照先へ移動、左端ｸﾘｯｸで監視の切り替え、関係式編集部分へのﾄﾞﾗｯｸﾞで式の追加やｺﾈｸﾀ編集、画面へﾄﾞﾗｯｸﾞで部品の追加が出来ます。");
    WatchKeys(MsgListBox);
    MsgListBox->viewport()->installEventFilter(this);
    MsgListBox->viewport()->setAcceptDrops(true);
    MsgListBox->setUniformItemSizes(true);
    mv->addWidget(MsgListBox);
    Splitter1->addWidget(EquMemo);
    Splitter1->addWidget(MessagePanel);
    // Extra height goes to the script; the message list keeps its height when the window grows.
    Splitter1->setStretchFactor(0, 1);
    Splitter1->setStretchFactor(1, 0);
    connect(Splitter1, &QSplitter::splitterMoved, this, [this] { SplitterMoved(); });
    top->addWidget(Splitter1, 1);

    QFont f(kEditorFont);
    f.setStyleHint(QFont::Monospace);
    EquMemo->setFont(f);
}

QMenu* THintEditF::MenuOf(THintField field) {
    const THintField f = MenuField(field);
    // Each menu is built when first asked for and then kept. Fields that share a menu are mapped
    // to the same entry first, so it is not built twice.
    if (Menus[size_t(f)]) return Menus[size_t(f)];
    auto* m = new QMenu(this);
    m->setObjectName(kMenuNames[f]);
    auto add = [this](QMenu* into, const TMenuItemDef& d) {
        QAction* a = into->addAction(QString::fromUtf8(d.caption));
        a->setObjectName(d.name);
        // The item is captured by value, because the definitions of the angle submenus are
        // temporaries that are gone when the action is triggered.
        connect(a, &QAction::triggered, this, [this, item = d.item] { ChangeMItemClick(item); });
    };
    for (const TMenuItemDef& d : kMenuItems)
        if (d.field == f) add(m, d);
    switch (f) {
    case hfWidth: {
        m->addSeparator();
        QAction* apply = m->addAction("拡大縮小の適用");
        apply->setObjectName("ApplyMagMItem");
        connect(apply, &QAction::triggered, this, [] { MainForm().PostCommand(mcApplyScale, nullptr, 0); });
        QAction* resize = m->addAction("ｻｲｽﾞ調整・透明削除");
        resize->setObjectName("ResizeMItem");
        connect(resize, &QAction::triggered, this, [this] {
            TObj* part = GetObj();
            if (!part) return;
            // The command is posted without a part, so the shown part is made the focus part
            // before.
            SimMain().SetFocusObj(part);
            // The board's apply-scale command with any other item opens its resize dialog.
            MainForm().PostCommand(mcApplyScale, nullptr, 2);
        });
        break;
    }
    case hfAngle: {
        const char* captions[] = {"１５度", "４５度", "９０度", "１８０度", "３６０度"};
        QMenu* left = m->addMenu("左回転 （反時計回り）");
        QMenu* right = m->addMenu("右回転 （時計回り）");
        for (int i = 0; i < 5; ++i) {
            // The number is added to the first item of each direction, so the five items for left
            // and for right must follow one another in the enumeration in the order of these
            // captions.
            add(left, {hfAngle, "", captions[i], THintMenuItem(hmAngleLeft15 + i)});
            add(right, {hfAngle, "", captions[i], THintMenuItem(hmAngleRight15 + i)});
        }
        m->addSeparator();
        QAction* d = m->addAction("度 ( 0～360 ）");
        d->setObjectName("AngleScaleDMItem");
        QAction* r = m->addAction("ﾗｼﾞｱﾝ ( 0～2π )");
        r->setObjectName("AngleScaleRMItem");
        for (QAction* a : {d, r}) a->setCheckable(true);
        connect(d, &QAction::triggered, this, [this] { AngleRadians = false; RefreshFields(false); });
        connect(r, &QAction::triggered, this, [this] { AngleRadians = true; RefreshFields(false); });
        // The ticks are set each time the menu opens, since the angle button changes the unit too.
        connect(m, &QMenu::aboutToShow, this, [this, d, r] {
            d->setChecked(!AngleRadians);
            r->setChecked(AngleRadians);
        });
        break;
    }
    default: break;
    }
    Menus[size_t(f)] = m;
    return m;
}

void THintEditF::PopupFieldMenu(THintField f) {
    TObj* part = GetObj();
    if (!part) return;
    // The layer menu belongs to parts with a parent only.
    if (MenuField(f) == hfPosZ && !part->Parent) return;
    ExecPopup(MenuOf(f), QCursor::pos());
}

void THintEditF::ExecPopup(QMenu* menu, const QPoint& at) {
    // While a menu of the window is up the run is held, hints are off and the refresh waits.
    UpdateDispTimer->stop();
    TMainForRunF* form = AppGlobals().MainForRunF;
    if (form) form->SuppressHints(true);
    HoldRunForDialog(true);
    // exec returns when the menu has closed and the chosen action has run. The run and the hints
    // are released after that, each hold being matched by one release.
    menu->exec(at);
    HoldRunForDialog(false);
    if (form) form->SuppressHints(false);
    // The window may have been hidden while the menu was up; hideEvent stopped the timer then, and
    // it must not start again.
    if (isVisible()) UpdateDispTimer->start();
}

// ---------------------------------------------------------------------------------------------
// The shown part

TObj* THintEditF::GetObj() const { return Shown.Get(); }

void THintEditF::SetObj(TObj* part) {
    // Without a part the root of the run is shown, or the open document when there is no run root.
    if (!part) part = SimState().RootObj ? SimState().RootObj : App().OpenDoc;
    // Setting the same part again reloads nothing, so text being typed and the caret stay.
    if (part && part == GetObj()) return;
    // Both calls write to the part in Shown, so they must run before it is replaced; afterwards
    // the old texts would go into the new part.
    CommitObjMemo();
    EquMemoExit();
    Shown = TObjWatch(part);
    // Filling the memo sends textChanged, and ObjMemoChange would take the new part's text for the
    // user's typing without this.
    TBusy busy(*this);
    ObjMemo->setPlainText(part ? Q(EditorTextFromSource(part->Memo)) : QString());
    EquMemo->setPlainText(part ? Q(EditorTextFromSource(part->ScriptSource)) : QString());
}

void THintEditF::ShowObjAtLine(TObj* part, int line, int column) {
    if (!part || !App().IsRunning) return;
    SetObj(part);
    RefreshAll();
    QTextDocument* doc = EquMemo->document();
    // Lines and columns count from 1. A line of 0 or less, or behind the end, just shows the part,
    // which OnPartRemoved uses with -1.
    if (line > 0 && line <= doc->blockCount()) {
        QTextBlock block = doc->findBlockByNumber(line - 1);
        QTextCursor c(block);
        // block.length includes the break at the end, so one less is the last place in the line.
        // For "abcdef" and column 3 the selection starts at offset 2 and covers "cdef".
        const int col = column > 1 ? std::min(column - 1, block.length() - 1) : 0;
        c.setPosition(block.position() + col);
        c.setPosition(block.position() + block.length() - 1, QTextCursor::KeepAnchor);
        EquMemo->setTextCursor(c);
    }
}

void THintEditF::OnPartRemoved(TObj* part) {
    TObj* shown = GetObj();
    if (!shown || !TObj::Contains(part, shown)) return;
    TObj* root = SimState().RootObj;
    // A root that goes with the part cannot be shown; the window is then left without a part.
    if (root && TObj::Contains(part, root)) root = nullptr;
    // The going part's texts are not committed: the part is about to be destroyed.
    Shown = TObjWatch();
    // With Shown empty, the two commits in SetObj find no part and return, so nothing is written
    // to the one that goes.
    if (root) ShowObjAtLine(root, -1, -1);
}

void THintEditF::RefreshAll() {
    TObj* part = GetObj();
    if (!part || !App().IsRunning) return;
    {
        TBusy busy(*this);
        // The memo is compared in its stored form, so trailing blanks just typed or other line
        // breaks do not make setPlainText throw away the caret and the undo steps.
        if (StoredMemoForm(S(ObjMemo->toPlainText())) != StoredMemoForm(part->Memo))
            ObjMemo->setPlainText(Q(EditorTextFromSource(part->Memo)));
        const QString source = Q(EditorTextFromSource(part->ScriptSource));
        // The script is compared exactly, and a differing editor text is replaced by the part's
        // source. Typed script has to be taken over by EquMemoExit or ExecMItemClick before a
        // refresh.
        if (EquMemo->toPlainText() != source) EquMemo->setPlainText(source);
        const QString kind = part->Parent ? Q(TObj::GetKindName(part)) : QString("白板");
        if (IconName->text() != kind) IconName->setText(kind);
        LockChkBox->setChecked(part->Lock);
        LocalChkBox->setChecked(part->Local);
        ClipChkBox->setChecked(part->Clip);
        setWindowTitle(Q("部品情報 - " + TObj::GetRelPathName(part)));
    }
    IconBox->update();
    FillNameList(false);
    FillPageList(false);
    RefreshFields(false);
    RefreshMsgList();
    // The waiting row is handled after RefreshMsgList, when the list holds the rows of this part.
    if (!PendingRow.empty()) ApplyPendingRow();
}

void THintEditF::UpdateDispTimerTimer() {
    TObj* part = GetObj();
    if (!part || !App().IsRunning || !MainForm().IsMainFormEnabled() || !SimState().RunActive) return;
    // FormShow sets this flag instead of refreshing at once. Whichever comes first, this tick or
    // the activation of the window, does the full refresh and clears it.
    if (RefreshPending) {
        RefreshPending = false;
        RefreshAll();
        return;
    }
    if (part->ChangeFlags & 0x20) IconBox->update();
    {
        TBusy busy(*this);
        const QString kind = part->Parent ? Q(TObj::GetKindName(part)) : QString("白板");
        if (IconName->text() != kind) IconName->setText(kind);
        // On a tick each control is written only if its value has changed, as this runs five times
        // a second.
        if (LockChkBox->isChecked() != part->Lock) LockChkBox->setChecked(part->Lock);
        if (LocalChkBox->isChecked() != part->Local) LocalChkBox->setChecked(part->Local);
        if (ClipChkBox->isChecked() != part->Clip) ClipChkBox->setChecked(part->Clip);
        // A renamed part shows its new path.
        const QString caption = Q("部品情報 - " + TObj::GetRelPathName(part));
        if (windowTitle() != caption) setWindowTitle(caption);
    }
    FillNameList(true);
    FillPageList(true);
    RefreshFields(true);
    // The list stays as it is while it has the focus, so the row the user is on is not replaced
    // under the keys or the mouse.
    if (!MsgListBox->hasFocus()) RefreshMsgList();
}

// ---------------------------------------------------------------------------------------------
// Name and page lists

void THintEditF::FillNameList(bool tick) {
    TObj* part = GetObj();
    // An open list is not touched, or its rows would change while the user chooses one.
    if (!part || ObjNameCBox->view()->isVisible()) return;
    const bool typing = ObjNameCBox->hasFocus() || (ObjNameCBox->lineEdit() && ObjNameCBox->lineEdit()->hasFocus());
    // On a tick a name being typed is left alone. A box that has the focus but still shows the
    // part's name is refreshed like any other.
    if (tick && typing && TrimLeftBlanks(S(ObjNameCBox->currentText())) != part->Name) return;
    TBusy busy(*this);
    const auto rows = NameListRows(part);
    while (ObjNameCBox->count() > int(rows.size())) ObjNameCBox->removeItem(ObjNameCBox->count() - 1);
    // Rows are changed in place instead of clearing the list, and NameRows gets the same length,
    // so that index i means the same part in both.
    NameRows.resize(rows.size());
    int selected = -1;
    for (size_t i = 0; i < rows.size(); ++i) {
        const QString text = Q(rows[i].first);
        if (int(i) >= ObjNameCBox->count()) ObjNameCBox->addItem(text);
        else if (ObjNameCBox->itemText(int(i)) != text) ObjNameCBox->setItemText(int(i), text);
        NameRows[i] = rows[i].second;
        if (rows[i].second == part) selected = int(i);
    }
    if (selected >= 0) {
        if (ObjNameCBox->currentIndex() != selected) ObjNameCBox->setCurrentIndex(selected);
        // The edit text can still hold what was typed although the right row is current, so it is
        // compared separately.
        if (ObjNameCBox->currentText() != ObjNameCBox->itemText(selected)) ObjNameCBox->setEditText(ObjNameCBox->itemText(selected));
    } else {
        // The shown part is not among the rows: no row is current, and the box gets the part's
        // name as plain text.
        ObjNameCBox->setCurrentIndex(-1);
        ObjNameCBox->setEditText(Q(IndentedName(part)));
    }
}

void THintEditF::FillPageList(bool tick) {
    TObj* part = GetObj();
    if (!part || PageCBox->view()->isVisible()) return;
    // Unlike the name box, the page box is skipped on a tick whenever it has the focus, even with
    // its text unchanged.
    if (tick && (PageCBox->hasFocus() || (PageCBox->lineEdit() && PageCBox->lineEdit()->hasFocus()))) return;
    TBusy busy(*this);
    const int n = TObj::PageCount(part);
    while (PageCBox->count() > n) PageCBox->removeItem(PageCBox->count() - 1);
    for (int i = 0; i < n; ++i) {
        const QString text = Q(PageRowText(part, i));
        if (i >= PageCBox->count()) PageCBox->addItem(text);
        else if (PageCBox->itemText(i) != text) PageCBox->setItemText(i, text);
    }
    const QString text = Q(PageBoxText(part));
    if (PageCBox->currentText() != text) PageCBox->setEditText(text);
}

void THintEditF::ObjNameEnter() {
    TObj* part = GetObj();
    if (!part) return;
    const int i = ObjNameCBox->currentIndex();
    // Typing leaves the current row where it is, so the part of that row is renamed. Without a
    // valid row it is the shown part.
    TObj* target = i >= 0 && i < int(NameRows.size()) && NameRows[size_t(i)] ? NameRows[size_t(i)] : part;
    // The typed name is what the box shows without the indent of the row.
    const std::string name = RenameText(target, S(ObjNameCBox->currentText()));
    // An empty result of RenameText means that there is nothing to rename.
    if (name.empty()) return;
    ObjNameCBox->setEditText(Q(name));
    // With a main form the renaming is posted as a command, the part travelling as a number in the
    // argument; without one it is done at once.
    if (TMainForRunF* form = AppGlobals().MainForRunF)
        form->Commands.PostCommandText(nullptr, reinterpret_cast<intptr_t>(target), name, mcRenameObj);
    else
        TObj::Rename(target, name, false);
}

void THintEditF::PageEnter() {
    TObj* part = GetObj();
    if (!part) return;
    ApplyPageText(part, S(PageCBox->currentText()));
    // The box is refilled even if the text was refused, so it shows the part's real page again;
    // the text is then selected for the next entry.
    FillPageList(false);
    if (PageCBox->lineEdit()) PageCBox->lineEdit()->selectAll();
}

// ---------------------------------------------------------------------------------------------
// Fields

void THintEditF::RefreshFields(bool tick) {
    TObj* part = GetObj();
    if (!part || !App().IsRunning) return;
    TBusy busy(*this);
    for (int k = 0; k < hfCount; ++k) {
        QLineEdit* e = Edits[size_t(k)];
        // On a tick the field with the focus keeps the number being typed; a full refresh
        // overwrites it.
        if (tick && e->hasFocus()) continue;
        const QString text = Q(FormatField(THintField(k), part, AngleRadians));
        if (e->text() != text) e->setText(text);
        // Fields that need a parent are switched off for a part without one, together with their
        // spinner and button.
        const bool enabled = !FieldNeedsParent(THintField(k)) || part->Parent;
        e->setEnabled(enabled);
        Spinners[size_t(k)]->setEnabled(enabled);
        if (Buttons[size_t(k)]) Buttons[size_t(k)]->setEnabled(enabled);
    }
}

void THintEditF::ApplyFieldText(THintField f, const std::string& text) {
    TObj* part = GetObj();
    if (!part || Applying) return;
    // Applying a value can move the focus, and the FocusOut case of eventFilter would then call
    // this method again. The flag stops that second call.
    Applying = true;
    ::ApplyFieldText(f, part, text, AngleRadians);
    Applying = false;
    // Whether taken or refused, the field shows the part's value in its format again.
    if (!GetObj()) return;
    RefreshAll();
    TBusy busy(*this);
    // RefreshAll returns early when nothing is running, so the field is written here as well.
    Edits[size_t(f)]->setText(Q(FormatField(f, GetObj(), AngleRadians)));
}

void THintEditF::StepField(THintField f, bool up, bool ctrl, bool shift) {
    if (!GetObj()) return;
    std::string next;
    // When no next value can be formed, the text is applied as it stands, and the field then shows
    // the part's value again.
    if (StepFieldText(f, S(Edits[size_t(f)]->text()), up, ctrl, shift, next)) ApplyFieldText(f, next);
    else ApplyFieldText(f, S(Edits[size_t(f)]->text()));
}

void THintEditF::ChangeMItemClick(THintMenuItem item) {
    TObj* part = GetObj();
    if (!part) return;
    ApplyMenuItem(item, part);
    RefreshAll();
}

void THintEditF::ChkBoxClick(int which) {
    TObj* part = GetObj();
    if (Busy() || !part) return;
    // The same numbers as given in BuildControls: 0 Lock, 1 Local, 2 Clip.
    QCheckBox* box = which == 0 ? LockChkBox : (which == 1 ? LocalChkBox : ClipChkBox);
    ApplyFlag(part, which, box->isChecked());
    RefreshAll();
}

// ---------------------------------------------------------------------------------------------
// Memo and script

void THintEditF::ObjMemoChange() {
    TObj* part = GetObj();
    if (Busy() || !part || !App().IsRunning) return;
    // Called for every change of the text. Nothing is redrawn when the stored form stays the same,
    // for example after a trailing blank.
    if (!StoreMemo(part, S(ObjMemo->toPlainText()))) return;
    MainForm().RequestUpdate();
    MainForm().RefreshCaption();
}

void THintEditF::CommitObjMemo() {
    TObj* part = GetObj();
    if (!part || !App().IsRunning) return;
    // If ObjMemoChange has taken the text already, StoreMemo finds it equal and does nothing.
    StoreMemo(part, S(ObjMemo->toPlainText()));
}

void THintEditF::EquMemoExit() {
    TObj* part = GetObj();
    if (!part || !App().IsRunning) return;
    // The stored script ends in exactly one line break: "A=1\n\n" becomes "A=1\r\n", and an empty
    // editor gives a single CR LF. ExecMItemClick stores the text without this trimming.
    const std::string source = TrimRight(SourceFromEditorText(S(EquMemo->toPlainText()))) + "\r\n";
    if (source == part->ScriptSource) return;
    {
        TBusy busy(*this);
        const QString shown = Q(EditorTextFromSource(source));
        if (EquMemo->toPlainText() != shown) {
            // The caret stays where it was when only trailing blanks went.
            const int pos = EquMemo->textCursor().position();
            EquMemo->setPlainText(shown);
            QTextCursor c = EquMemo->textCursor();
            // setPlainText puts the caret at the start. The old position is limited to the new
            // length, because the trimmed text may be shorter.
            c.setPosition(std::min(pos, int(shown.size())));
            EquMemo->setTextCursor(c);
        }
    }
    // When only blanks or breaks at the ends differ, the source is stored without a build and
    // without marking the part as modified. An empty source that becomes a single line break ends
    // here.
    if (TrimBoth(source) == TrimBoth(part->ScriptSource)) {
        part->ScriptSource = source;
        return;
    }
    part->ScriptSource = source;
    ScriptEngine().BuildObj(part, true);
    // Building can remove the shown part; part must not be used after that, so the watch is asked
    // first.
    if (!Shown.Alive()) return;
    MainForm().RequestUpdate();
    TObj::SetModified(part, uint8_t(part->ChangeFlags | kAllChanged));
}

void THintEditF::ExecMItemClick() {
    TObj* part = GetObj();
    if (!part) return;
    // Builds every time, also when the script is unchanged, whereas EquMemoExit skips the build
    // then. The text is stored first because the part's ScriptSource is what the editor is
    // compared with later.
    part->ScriptSource = SourceFromEditorText(S(EquMemo->toPlainText()));
    TObj::SetModified(part, uint8_t(part->ChangeFlags | kAllChanged));
    ScriptEngine().BuildObj(part, true);
    if (!Shown.Alive()) return;
    RefreshMsgList();
    MainForm().RequestUpdate();
}

// ---------------------------------------------------------------------------------------------
// Keys

int THintEditF::FieldOf(QObject* control) const {
    // Returns -1 for a control that is no field and for null, so the focus widget can be passed in
    // unchecked.
    for (int k = 0; k < hfCount; ++k)
        if (Edits[size_t(k)] == control) return k;
    return -1;
}

bool THintEditF::ForwardsKey(QObject* control, const QKeyEvent& e) {
    // A plain Tab stays in the two editors.
    if ((control == ObjMemo || control == EquMemo) && e.key() == Qt::Key_Tab && !(e.modifiers() & Qt::ControlModifier))
        return false;
    // F1 opens the help here, at the script's word (Ctrl+F1 goes on to the board).
    if (IsHelpKey(e)) return false;
    return true;
}

bool THintEditF::ControlKey(QObject* control, QKeyEvent* e) {
    if (IsHelpKey(*e)) {
        ShowHelpFileAt(AppGlobals().MainForRunF, GetWordAtCaret());
        return true;
    }
    const int key = e->key();
    const Qt::KeyboardModifiers mods = e->modifiers();
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    // The controls are tried one after another, and true means that the key is used up here. Keys
    // a field does not use return false, so the control can handle them itself.
    if (const int k = FieldOf(control); k >= 0) {
        auto* edit = Edits[size_t(k)];
        if (enter) {
            ApplyFieldText(THintField(k), S(edit->text()));
            edit->selectAll();
            return true;
        }
        if (key == Qt::Key_Escape) {
            RefreshAll();
            TBusy busy(*this);
            // Escape drops the typed number and writes the part's value back, also when RefreshAll
            // returned early because nothing is running.
            if (GetObj()) edit->setText(Q(FormatField(THintField(k), GetObj(), AngleRadians)));
            edit->selectAll();
            return true;
        }
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            StepField(THintField(k), key == Qt::Key_Up, mods & Qt::ControlModifier, mods & Qt::ShiftModifier);
            edit->selectAll();
            return true;
        }
        return false;
    }
    const bool nameBox = control == ObjNameCBox || control == ObjNameCBox->lineEdit();
    const bool pageBox = control == PageCBox || control == PageCBox->lineEdit();
    if (nameBox || pageBox) {
        QComboBox* box = nameBox ? ObjNameCBox : PageCBox;
        const bool nav = key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp || key == Qt::Key_PageDown;
        // With the list closed, the arrow and page keys open it and choose nothing yet. With the
        // list open they are left to the list.
        if (nav && !box->view()->isVisible()) {
            box->showPopup();
            return true;
        }
        if (enter) {
            if (nameBox) ObjNameEnter();
            else PageEnter();
            return true;
        }
        if (key == Qt::Key_Escape) {
            if (nameBox) {
                TObj* part = GetObj();
                // Escape refills the name box only if the text differs from the part's name; in
                // both cases the text is selected.
                if (part && TrimLeftBlanks(S(box->currentText())) != part->Name) FillNameList(false);
            } else {
                FillPageList(false);
            }
            if (box->lineEdit()) box->lineEdit()->selectAll();
            return true;
        }
        return false;
    }
    if (control == MsgListBox) {
        if (enter || key == Qt::Key_Space) {
            JumpToSelectedRow();
            return true;
        }
        return false;
    }
    if (control == EquMemo) return EquMemoKey(e);
    if (control == ObjMemo) {
        // A plain Insert is swallowed. With Ctrl or Shift it goes on to the editor, where it
        // copies or pastes.
        if (key == Qt::Key_Insert && !(mods & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier))) return true;
        if (key == Qt::Key_A && (mods & Qt::ControlModifier)) {
            ObjMemo->selectAll();
            return true;
        }
    }
    return false;
}

bool THintEditF::eventFilter(QObject* watched, QEvent* e) {
    switch (e->type()) {
    case QEvent::FocusOut:
        if (const int k = FieldOf(watched); k >= 0 && !Busy()) {
            TObj* part = GetObj();
            const std::string text = S(Edits[size_t(k)]->text());
            // A field that is left untouched is not applied, since its text equals the formatted
            // value. A changed one is taken over on leaving, as with Enter.
            if (part && text != FormatField(THintField(k), part, AngleRadians)) ApplyFieldText(THintField(k), text);
        } else if (watched == EquMemo) {
            EquMemoExit();
        } else if (watched == ObjMemo) {
            CommitObjMemo();
        }
        break;
    case QEvent::KeyRelease:
        // The arrow keys walk the list row by row, each row jumping to its place.
        if (watched == MsgListBox && MsgListBox->currentRow() != LastJumpRow) JumpToSelectedRow();
        if (watched == ObjMemo) {
            const int key = static_cast<QKeyEvent*>(e)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) CommitObjMemo();
        }
        break;
    case QEvent::MouseButtonRelease:
        // The selection waits until the release has been processed, or the line edit's own
        // handling of the click could undo it.
        if (const int k = FieldOf(watched); k >= 0) QTimer::singleShot(0, Edits[size_t(k)], &QLineEdit::selectAll);
        if (watched == EquMemo->viewport() && static_cast<QMouseEvent*>(e)->button() == Qt::RightButton) {
            PopupEditMenu();
            return true;
        }
        if (watched == MsgListBox->viewport()) {
            // The right button opens the go-to menu; any other jumps to the row's place.
            DragStart = QPoint(-1, -1);
            if (static_cast<QMouseEvent*>(e)->button() == Qt::RightButton) ShowGoToMenu();
            else JumpToSelectedRow();
            return true;
        }
        break;
    case QEvent::MouseButtonPress:
        if (watched == MsgListBox->viewport()) {
            auto* m = static_cast<QMouseEvent*>(e);
            QListWidgetItem* item = MsgListBox->itemAt(m->position().toPoint());
            DragStart = QPoint(-1, -1);
            if (!item) {
                // A press below the last row clears the current row and is used up, so no earlier
                // row is taken for the one clicked.
                MsgListBox->setCurrentRow(-1);
                return true;
            }
            MsgListBox->setCurrentItem(item);
            // A press in the left margin of a variable row switches its watch.
            if (m->button() != Qt::RightButton && m->position().x() < 16) ToggleWatchOfSelectedRow();
            // A left press picks the row up for a drag.
            if (m->button() == Qt::LeftButton) {
                // The row is picked up on the press, before it is known whether a drag follows;
                // MouseMove starts the drag once the mouse has gone far enough.
                PickUpVariable();
                DragStart = m->position().toPoint();
            }
            return true;
        }
        break;
    case QEvent::MouseMove:
        if (watched == MsgListBox->viewport()) {
            auto* m = static_cast<QMouseEvent*>(e);
            if (DragStart.x() >= 0 && (m->buttons() & Qt::LeftButton) &&
                (m->position().toPoint() - DragStart).manhattanLength() >= QApplication::startDragDistance())
                StartVariableDrag();
            return true;
        }
        break;
    case QEvent::DragEnter:
    case QEvent::DragMove:
        // A variable of the list dropped on the script editor writes an equation with it; other
        // drags (text) are the editor's own.
        if (watched == EquMemo->viewport() && EquMemoDragOver(static_cast<QDropEvent*>(e)->mimeData())) {
            auto* d = static_cast<QDropEvent*>(e);
            d->setDropAction(Qt::CopyAction);
            d->accept();
            return true;
        }
        // A variable dragged back onto the list offers the parts it is referred to by.
        if (watched == MsgListBox->viewport()) {
            auto* d = static_cast<QDropEvent*>(e);
            if (d->mimeData()->hasFormat(kVariableDragMime)) d->acceptProposedAction();
            else d->ignore();
            // Used up in both cases, so the list's own drag handling does not change what was
            // accepted or ignored here.
            return true;
        }
        break;
    case QEvent::Drop:
        if (watched == EquMemo->viewport() && EquMemoDragOver(static_cast<QDropEvent*>(e)->mimeData())) {
            auto* d = static_cast<QDropEvent*>(e);
            d->setDropAction(Qt::CopyAction);
            d->accept();
            // The dialog runs after the drag has ended, outside the drop's own event.
            QTimer::singleShot(0, this, [this] { EquMemoDragDrop(kDragKindVariable); });
            return true;
        }
        if (watched == MsgListBox->viewport()) {
            auto* d = static_cast<QDropEvent*>(e);
            if (!d->mimeData()->hasFormat(kVariableDragMime)) break;
            d->acceptProposedAction();
            QTimer::singleShot(0, this, [this] { ShowGoToMenu(); });
            return true;
        }
        break;
    case QEvent::FocusIn:
        if (watched == ObjNameCBox->lineEdit() || watched == PageCBox->lineEdit())
            QTimer::singleShot(0, static_cast<QLineEdit*>(watched), &QLineEdit::selectAll);
        break;
    default: break;
    }
    return TInspectorWindow::eventFilter(watched, e);
}

// ---------------------------------------------------------------------------------------------
// Window

void THintEditF::FormShow(bool fromShow) {
    QFont f = EquMemo->font();
    if (f.family() != kEditorFont) {
        f.setFamily(kEditorFont);
        EquMemo->setFont(f);
    }
    TBoardHooks& board = BoardHooks();
    // Width and height share one number, width * 65536 + height: 412 by 225 is kept as 27001057,
    // and the division and the remainder give the two back.
    const int32_t size = board.InfoWinSize();
    int w = size / 65536, h = size % 65536;
    // None kept yet: a size that shows every control and the list's heading row whole (stored
    // below, as the size the window took).
    const bool kept = w > 0 && h > 0;
    if (!kept) {
        const QSize first = DefaultSize();
        w = first.width();
        h = first.height();
    }
    if (const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen()) {
        // A size kept from a larger screen is cut to the present one.
        const QSize s = screen->size();
        w = std::min(w, s.width());
        h = std::min(h, s.height());
    }
    // A kept setting is brought to what is applied first, so that the resize is not taken for
    // the user's.
    if (kept) board.SetInfoWinSize(w * 65536 + h);
    // From here on StoreSize records sizes. Resizes before this point, such as the one from the
    // constructor, must not overwrite the kept setting.
    SizeApplied = true;
    resize(w, h);
    // A size the window cannot take (below its minimum) is replaced by the real one.
    StoreSize();
    // The layout is brought up to date now, because the splitter's height is read just below and
    // would otherwise be that of the old window size.
    if (layout()) layout()->activate();
    int split = board.InfoWinSplit();
    const int client = Splitter1->height();
    // A kept height within 32 pixels of either end of the window would leave one of the two panes
    // almost no room, so the default is taken.
    if (split <= 32 || split >= height() - 32) split = kDefaultSplit;
    // The script gets what is left, but at least 24: with a client height of 300, a split of 200
    // and a handle of 6 it gets 94.
    Splitter1->setSizes({std::max(24, client - split - Splitter1->handleWidth()), split});
    if (fromShow) PlaceNearCursor();
    RefreshPending = true;
}

QSize THintEditF::DefaultSize() const {
    QLayout* top = layout();
    if (!top) return minimumSize();
    // The list's heading row, also with errors counted and the time of the build, in the list's
    // font, with the room an item's text and the list's frame and scroll bar take.
    const QFontMetrics fm = MsgListBox->fontMetrics();
    // The wider of the two headings counts, so the list does not become too narrow once errors or
    // a build time appear in it.
    const int text = std::max(fm.horizontalAdvance(QString::fromStdString(MsgHeadRow(0, {}))),
                              fm.horizontalAdvance(QString::fromStdString(MsgHeadRow(99, "00:00:00"))));
    const QStyle* s = MsgListBox->style();
    const int list = text + 2 * (s->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, MsgListBox) + 1) +
                     2 * MsgListBox->frameWidth() + s->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, MsgListBox);
    const QMargins m = top->contentsMargins();
    const int width = m.left() + ObjMemo->parentWidget()->width() + top->spacing() + list + m.right();
    // Every control at its own height at least.
    return QSize(width, top->minimumSize().height()).expandedTo(minimumSize());
}

void THintEditF::StoreSize() {
    if (!SizeApplied) return;
    const int32_t size = width() * 65536 + height();
    TBoardHooks& board = BoardHooks();
    // Resize events come in quick succession; the settings record is written only when the size
    // really differs.
    if (size == board.InfoWinSize()) return;
    board.SetInfoWinSize(size);
    board.WriteSettingsRecord();
    EquMemo->viewport()->update();
}

void THintEditF::SplitterMoved() {
    // The height of the message panel is kept, the same value FormShow gives to the lower pane.
    // splitterMoved is not sent for setSizes, so restoring the split does not store it again.
    const int split = MessagePanel->height();
    TBoardHooks& board = BoardHooks();
    if (split == board.InfoWinSplit()) return;
    board.SetInfoWinSplit(split);
    board.WriteSettingsRecord();
    update();
}

void THintEditF::showEvent(QShowEvent* e) {
    TInspectorWindow::showEvent(e);
    // A window restored by the window system keeps its size, place and part; the timer starts in
    // either case.
    if (!e->spontaneous()) FormShow(true);
    UpdateDispTimer->start();
}

void THintEditF::hideEvent(QHideEvent* e) {
    TInspectorWindow::hideEvent(e);
    // A spontaneous hide, such as minimising, keeps the part. Any other hide lets go of it, so
    // SetObj has to be called again for the next showing.
    if (e->spontaneous()) return;
    UpdateDispTimer->stop();
    Shown = TObjWatch();
}

void THintEditF::resizeEvent(QResizeEvent* e) {
    TInspectorWindow::resizeEvent(e);
    StoreSize();
}

void THintEditF::changeEvent(QEvent* e) {
    TInspectorWindow::changeEvent(e);
    if (e->type() != QEvent::ActivationChange) return;
    if (isActiveWindow()) {
        // Activation may come before the next tick; the flag is cleared so that the timer does not
        // repeat the full refresh.
        if (RefreshPending) {
            RefreshPending = false;
            RefreshAll();
        }
        return;
    }
    // Deactivated: a field being typed into is applied, then the memo and the script.
    if (const int k = FieldOf(QApplication::focusWidget()); k >= 0) {
        TObj* part = GetObj();
        const std::string text = S(Edits[size_t(k)]->text());
        if (part && text != FormatField(THintField(k), part, AngleRadians)) ApplyFieldText(THintField(k), text);
    }
    CommitObjMemo();
    EquMemoExit();
}

void THintEditF::closeEvent(QCloseEvent* e) {
    // The script is taken over before the window is hidden: hideEvent empties Shown, and
    // EquMemoExit would then find no part to store it in.
    EquMemoExit();
    TInspectorWindow::closeEvent(e);
}

void THintEditF::ShowModal(TObj* part) { ShowModalUntilHidden([this, part] { SetObj(part); }); }

void THintEditF::SetEditorFontSize(int size) {
    // A size of 0 or less leaves the fonts as they are. The size is in pixels, and FormShow
    // changes only the font family, so it survives a new showing.
    if (size <= 0) return;
    for (QWidget* w : {static_cast<QWidget*>(ObjMemo), static_cast<QWidget*>(EquMemo), static_cast<QWidget*>(MsgListBox)}) {
        QFont f = w->font();
        f.setPixelSize(size);
        w->setFont(f);
    }
}

// ---------------------------------------------------------------------------------------------
// The window of the run

THintEditF* HintEditF() { return gHintEditF; }

THintEditF* CreateHintEditF() {
    // The window has no parent widget, so it lives until DestroyHintEditF deletes it; hiding it
    // keeps it for the next use.
    if (!gHintEditF) gHintEditF = new THintEditF(nullptr);
    UpdateInspectorWatch();
    return gHintEditF;
}

void ToggleHintEditF(TObj* part) {
    THintEditF* w = CreateHintEditF();
    // A visible window is hidden whichever part is asked for, so showing another part this way
    // takes a second call.
    if (w->isVisible()) {
        w->hide();
        return;
    }
    // The part is set before the window is shown, so the first refresh already has it.
    w->SetObj(part);
    w->show();
    w->raise();
}

void DestroyHintEditF() {
    // The watch list is emptied while the window still exists. The destructor then clears the
    // global pointer and updates the inspector watch, so no separate call is needed here; without
    // a window the delete does nothing.
    WatchList().Clear();
    delete gHintEditF;
    gHintEditF = nullptr;
}
