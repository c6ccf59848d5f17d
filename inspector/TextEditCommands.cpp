// The commands of the rich-text editor: its toolbar, its context menu and its keys. A text
// part's selection takes each format; a control's caption and a table's cells take bold, italic,
// size and colour for the whole text, written into the part's own settings.
#include "inspector/TextEdit.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFontDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QSpinBox>
#include <QTextCursor>
#include <QTextEdit>
#include <QToolButton>

#include <algorithm>

#include "inspector/ColorEditDialog.h"
#include "inspector/ColorSwatchBox.h"
#include "inspector/LeadingInteger.h"
#include "model/Host.h"
#include "model/Kind.h"
#include "model/Obj.h"
#include "model/VFile.h"
#include "shell/AppGlobals.h"
#include "shell/CommandQueue.h"
#include "shell/MainForRun.h"
#include "shell/MainInputKeys.h"

namespace {

// Captions in this source are UTF-8 Japanese, so they are decoded explicitly here; object names,
// which are plain ASCII, go through fromLatin1 instead.
QString Q(const char* s) { return QString::fromUtf8(s); }

} // namespace

// The search goes by object name through all the menu's descendants, so items shown in a submenu
// are found as well. The result is null for an unknown name, and also until BuildCommands has made
// the menu.
QAction* TTextEditF::MenuAction(const char* name) const {
    return PopupMenu1 ? PopupMenu1->findChild<QAction*>(QString::fromLatin1(name)) : nullptr;
}

// Builds the menu and wires the toolbar. The toolbar's widgets and RichEdit must exist before this
// runs: their pointers are connected, and the style buttons' pointers are copied into lambdas
// here.
void TTextEditF::BuildCommands() {
    PopupMenu1 = new QMenu(this);
    // Makes one item: names it for MenuAction, gives it its key, connects its command and appends
    // it to the given menu, which may be a submenu. It returns the action so that a caller can
    // adjust it further, as the OK item does.
    auto item = [this](QMenu* menu, const char* name, const char* caption, const QKeySequence& keys, auto&& run) {
        auto* a = new QAction(Q(caption), menu);
        a->setObjectName(QString::fromLatin1(name));
        // Ownership moves from the submenu to the top menu, so every item lives exactly as long as
        // PopupMenu1.
        a->setParent(PopupMenu1);
        if (!keys.isEmpty()) {
            a->setShortcut(keys);
            a->setShortcutContext(Qt::WindowShortcut);
            // This also puts the action in the window's actions() list, which eventFilter walks to
            // find the editor's own keys.
            addAction(a); // the keys work while the menu is closed
        }
        connect(a, &QAction::triggered, this, run);
        menu->addAction(a);
        return a;
    };
    // A plain int, so that it can be or-ed with a key code and an int key from the tables below.
    const int ctrl = int(Qt::CTRL);
    item(PopupMenu1, "UndoMItem", "元に戻す(&U)", QKeySequence(ctrl | Qt::Key_Z), [this] { RichEdit->undo(); });
    PopupMenu1->addSeparator();
    item(PopupMenu1, "CutMItem", "切り取り(&T)", QKeySequence(ctrl | Qt::Key_X), [this] { RichEdit->cut(); });
    item(PopupMenu1, "CopyMItem", "ｺﾋﾟｰ(&C)", QKeySequence(ctrl | Qt::Key_C), [this] { RichEdit->copy(); });
    item(PopupMenu1, "PasteMItem", "張り付け(&P)", QKeySequence(ctrl | Qt::Key_V), [this] { RichEdit->paste(); });
    item(PopupMenu1, "SelectAllMItem", "全て選択(&A)", QKeySequence(ctrl | Qt::Key_A), [this] { RichEdit->selectAll(); });
    PopupMenu1->addSeparator();
    QMenu* colours = PopupMenu1->addMenu(Q("文字色"));
    colours->menuAction()->setObjectName(QStringLiteral("FontColorMItem"));
    const char* names[10] = {"黒", "赤", "緑", "黄", "青", "紫", "水色", "白", "選択", "全選択"};
    // The menu's digits run one ahead of the item index: Ctrl+1 is item 0 (black), Ctrl+5 is item
    // 4 (blue), and Ctrl+0 is the last item, 9. The number pad in eventFilter uses the index
    // itself.
    const int keys[10] = {Qt::Key_1, Qt::Key_2, Qt::Key_3, Qt::Key_4, Qt::Key_5,
                          Qt::Key_6, Qt::Key_7, Qt::Key_8, Qt::Key_9, Qt::Key_0};
    for (int i = 0; i < 10; ++i) {
        const std::string name = "FontColor" + std::to_string(i) + "MItem";
        item(colours, name.c_str(), names[i], QKeySequence(ctrl | keys[i]), [this, i] {
            // Item 9 is item 8 applied to the whole text: it selects everything, then min(9, 8) =
            // 8 opens the colour dialog.
            if (i == 9) RichEdit->selectAll();
            ColorComboBoxChange(std::min(i, 8));
        });
    }
    QMenu* font = PopupMenu1->addMenu(Q("ﾌｫﾝﾄ・字体(&F)"));
    font->menuAction()->setObjectName(QStringLiteral("FontMItem"));
    item(font, "FontDialogMitem", "ﾌｫﾝﾄ選択", QKeySequence(ctrl | Qt::Key_F), [this] { FontNameDblClick(); });
    item(font, "LargeFontMItem", "文字拡大", QKeySequence(ctrl | Qt::Key_Up), [this] { FontMItemClick(1); });
    item(font, "SmallFontMItem", "文字縮小", QKeySequence(ctrl | Qt::Key_Down), [this] { FontMItemClick(-1); });
    // The style items toggle their button and run its click.
    const struct {
        const char* name;
        const char* caption;
        int key;
        // A pointer to member, so the table can be constant; the loop below resolves it to this
        // window's button.
        QToolButton* TTextEditF::*button;
    } styles[] = {{"BoldMItem", "ﾎﾞｰﾙﾄﾞ(太字)", Qt::Key_B, &TTextEditF::BoldBtn},
                  {"ItalicMItem", "ｲﾀﾘｯｸ(斜体)", Qt::Key_I, &TTextEditF::ItalicBtn},
                  {"UnderLineMItem", "ｱﾝﾀﾞｰﾗｲﾝ(下線)", Qt::Key_U, &TTextEditF::UnderlineBtn},
                  {"StrikeMItem", "打ち消し線", Qt::Key_K, &TTextEditF::StrikeBtn}};
    for (const auto& st : styles) {
        QToolButton* b = this->*st.button;
        item(font, st.name, st.caption, QKeySequence(ctrl | st.key), [b] {
            // The shortcut stays active while the button is disabled, so the test has to be made
            // here.
            if (!b->isEnabled()) return;
            // setChecked emits no clicked signal, so the click is emitted by hand. The state must
            // change first, because the click carries the new state.
            b->setChecked(!b->isChecked());
            emit b->clicked(b->isChecked());
        });
    }
    QMenu* justify = PopupMenu1->addMenu(Q("文字揃え・効果(&L)"));
    justify->menuAction()->setObjectName(QStringLiteral("JustifyMItem"));
    item(justify, "LeftJustifyMItem", "左揃え(&L)", QKeySequence(ctrl | Qt::Key_L), [this] { AlignClick(0); });
    item(justify, "CenterJustifyMItem", "中央揃え(&C)", QKeySequence(ctrl | Qt::Key_E), [this] { AlignClick(2); });
    item(justify, "RightJustifyMItem", "右揃え(&R)", QKeySequence(ctrl | Qt::Key_R), [this] { AlignClick(1); });
    PopupMenu1->addSeparator();
    item(PopupMenu1, "E1", "画像効果(&E)", QKeySequence(ctrl | Qt::Key_T), [this] { ConfigBtn->click(); });
    item(PopupMenu1, "F1", "枠・背景(&F)", QKeySequence(ctrl | Qt::Key_W), [this] { TextBkColorEditBtn->click(); });
    PopupMenu1->addSeparator();
    // setShortcuts replaces the single key given to item, so that both the main Return key and the
    // number pad's Enter close the editor.
    item(PopupMenu1, "OKMItem", "編集終了(&E)", QKeySequence(ctrl | Qt::Key_Return), [this] { CloseEditor(); })
        ->setShortcuts({QKeySequence(ctrl | Qt::Key_Return), QKeySequence(ctrl | Qt::Key_Enter)});
    // With this policy the rich edit emits a signal instead of showing its standard menu. The
    // point it gives is in viewport coordinates, hence the mapping through viewport().
    RichEdit->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(RichEdit, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu1->exec(RichEdit->viewport()->mapToGlobal(at)); });

    // The toolbar.
    connect(FontSize, &QComboBox::textActivated, this, [this] { ApplyFontSize(); });
    // This signal also comes when code sets the text, so only a change made while the box has the
    // focus and the window is not Busy counts. The size applies at each keystroke: typing 24
    // applies 2, then 24.
    connect(FontSize, &QComboBox::editTextChanged, this, [this] {
        if (!Busy && FontSize->hasFocus()) ApplyFontSize();
    });
    connect(FontName, &QComboBox::textActivated, this, [this](const QString& name) {
        if (Busy || !FontName->isEnabled()) return;
        ApplyCharFormat([name](QTextCharFormat& f) { f.setFontFamilies({name}); });
    });
    connect(ColorComboBox, qOverload<int>(&QComboBox::activated), this, [this](int i) { ColorComboBoxChange(i); });
    connect(LeftAlign, &QToolButton::clicked, this, [this] { AlignClick(0); });
    connect(CenterAlign, &QToolButton::clicked, this, [this] { AlignClick(2); });
    connect(RightAlign, &QToolButton::clicked, this, [this] { AlignClick(1); });
    connect(AutoSizeBtn, &QToolButton::clicked, this, [this](bool on) { SetFlag(TKindField::TextAutoSize, on); });
    connect(VerticalBtn, &QToolButton::clicked, this, [this](bool on) { VerticalBtnClick(on); });
    // The editor's own background follows the button for any kind of part, but only a text part
    // stores the flag. Bit 0x10 is added to the change flags already set, and no refit is posted,
    // since the text keeps its measure.
    connect(GrayBtn, &QToolButton::clicked, this, [this](bool on) {
        if (Busy) return;
        RichEdit->setStyleSheet(on ? Q("QTextEdit { background: silver; }") : QString());
        if (KindOf(TargetObj) != tkText) return;
        TargetObj->KindData->SetField(TKindField::TextGrayBack, on ? 1 : 0);
        TObj::SetModified(TargetObj, uint8_t(TargetObj->ChangeFlags | 0x10));
    });
    // Shared by both spacing boxes; each connection keeps its own copy of this lambda. A value
    // equal to the stored one is dropped, so showing a part's spacing in the box does not count as
    // an edit.
    auto spacing = [this](TKindField field, int v) {
        if (Busy || KindOf(TargetObj) != tkText) return;
        int32_t now = 0;
        TargetObj->KindData->GetField(field, now);
        if (now == v) return;
        TargetObj->KindData->SetField(field, v);
        // Spacing is a field of the part and not of the document, so the document would not count
        // as modified without this.
        RichEdit->document()->setModified(true);
        RichEditChange();
    };
    connect(LineSpaceEdit, qOverload<int>(&QSpinBox::valueChanged), this,
            [spacing](int v) { spacing(TKindField::TextLineSpacing, v); });
    connect(CharSpaceEdit, qOverload<int>(&QSpinBox::valueChanged), this,
            [spacing](int v) { spacing(TKindField::TextCharSpacing, v); });
    connect(ConfigBtn, &QToolButton::clicked, this, [this] {
        if (!Busy && KindOf(TargetObj) == tkText) MainForm().PostCommand(mcEffectEdit, TargetObj, 0);
    });
    connect(TextBkColorEditBtn, &QToolButton::clicked, this, [this] {
        if (!Busy && KindOf(TargetObj) == tkText) MainForm().PostCommand(mcTextBkColorEdit, TargetObj, 0);
    });
    connect(ApplayMagBtn, &QToolButton::clicked, this, [this] { ApplayMagBtnClick(); });
    connect(ClrAttrBtn, &QToolButton::clicked, this, [this] { ClrAttrBtnClick(); });

    // Keys: the rich edit's own, and Enter / Esc in the toolbar's boxes.
    RichEdit->installEventFilter(this);
    // An editable combo box holds an inner line edit that can receive events itself, so both are
    // watched. That is why the Enter branch of eventFilter compares with FontSize and with its
    // line edit.
    for (QComboBox* c : {FontName, FontSize, ColorComboBox}) {
        c->installEventFilter(this);
        if (c->lineEdit()) c->lineEdit()->installEventFilter(this);
    }
    for (QSpinBox* s : {LineSpaceEdit, CharSpaceEdit}) s->installEventFilter(this);
}

// Sees events before the watched widget does: true ends the event here, false lets the widget
// handle it.
bool TTextEditF::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::ShortcutOverride && watched == RichEdit) {
        // The editor's own keys win over the rich edit's (Ctrl+K would delete to the line's end),
        // except the edit keys, which the rich edit does itself.
        const QKeySequence keys(static_cast<QKeyEvent*>(e)->keyCombination());
        for (QAction* a : actions()) {
            const QString name = a->objectName();
            if (name == QLatin1String("UndoMItem") || name == QLatin1String("CutMItem") || name == QLatin1String("CopyMItem") ||
                name == QLatin1String("PasteMItem") || name == QLatin1String("SelectAllMItem"))
                continue;
            if (a->shortcuts().contains(keys)) {
                // Qt offers a shortcut key to the focused widget first, and an accepted offer
                // turns it into ordinary typing. Ending the event while it is ignored keeps the
                // rich edit from accepting, so the window's action runs.
                e->ignore();
                return true;
            }
        }
        return false;
    }
    if (e->type() == QEvent::MouseButtonDblClick && watched == FontName) {
        FontNameDblClick();
        return true;
    }
    if (e->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, e);
    auto* k = static_cast<QKeyEvent*>(e);
    // Every key also reaches the main form as a key of a dialog (Ctrl+S saves, F-keys work).
    if (TMainForRunF* form = AppGlobals().MainForRunF) {
        int key = QtKeyToVirtualKey(k->key(), k->modifiers());
        if (key != 0) form->ForwardKeyDown(this, key, true, ShiftFromModifiers(k->modifiers()));
    }
    // The keypad flag is left out, so the number pad's Enter still compares equal to NoModifier
    // below. The colour keys need that flag and read k->modifiers() instead.
    const Qt::KeyboardModifiers mods = k->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    if (watched == RichEdit) {
        // No overwrite mode.
        if (k->key() == Qt::Key_Insert && mods == Qt::NoModifier) return true;
        // Ctrl with the number pad's 0-8: a colour item; 9 selects all and opens the colour dialog.
        if ((k->modifiers() & Qt::KeypadModifier) && (mods & Qt::ControlModifier) && !(mods & Qt::AltModifier) &&
            k->key() >= Qt::Key_0 && k->key() <= Qt::Key_9) {
            // The digit is the item index: Ctrl with the pad's 4 gives item 4, blue, the same as
            // Ctrl+5 on the main row.
            const int n = k->key() - Qt::Key_0;
            if (n == 9) RichEdit->selectAll();
            ColorComboBoxChange(std::min(n, 8));
            return true;
        }
        // A tab is typed as a blank.
        if (k->key() == Qt::Key_Tab && mods == Qt::NoModifier) {
            RichEdit->textCursor().insertText(QStringLiteral(" "));
            return true;
        }
        return false;
    }
    // Enter and Esc in a toolbar box give the focus back to the text and do nothing else.
    if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter || k->key() == Qt::Key_Escape) && mods == Qt::NoModifier) {
        // The typed size is applied before the focus leaves, on Esc just as on Enter.
        if (watched == FontSize || watched == FontSize->lineEdit()) ApplyFontSize();
        ListDropped = false;
        RichEdit->setFocus();
        return true;
    }
    return QWidget::eventFilter(watched, e);
}

// Items 0-7 take a swatch and 8 or more asks the colour dialog; a negative index counts as 0. The
// list and ColorTag follow the new colour even while Busy, when only the formatting of the text is
// skipped.
void TTextEditF::ColorComboBoxChange(int item) {
    uint32_t colour = ColorTag;
    if (item >= 8) {
        if (!PickColorDialog(colour, "文字色")) {
            // After a cancelled dialog the list would still show the item just picked, so it goes
            // back to the colour in force.
            const QSignalBlocker block(ColorComboBox);
            ColorComboBox->setCurrentIndex(ColorItemIndex(ColorTag));
            return;
        }
    } else {
        colour = ColorListSwatch(std::max(item, 0));
    }
    SelectColorItem(colour);
    ColorTag = colour;
    if (Busy) return;
    // ColorTag colours have a zero top byte; or-ing in 0xFF makes them opaque, so red 0x00FF0000
    // becomes 0xFFFF0000.
    ApplyCharFormat([colour](QTextCharFormat& f) { f.setForeground(QColor::fromRgb(0xFF000000u | colour)); });
}

void TTextEditF::ApplyFontSize() {
    if (Busy) return;
    const int n = int(LeadingInteger(FontSize->currentText()));
    if (n <= 0) return; // a size of nothing or below one is no font
    ApplyCharFormat([n](QTextCharFormat& f) { f.setFontPointSize(n); });
}

// A size of 20 with delta 1 becomes 21; 1 with delta -1 stays 1 and 999 with delta 1 stays 999.
void TTextEditF::FontMItemClick(int delta) {
    const int n = std::clamp(int(LeadingInteger(FontSize->currentText())) + delta, 1, 999);
    {
        // Without the blocker, editTextChanged would already apply the size when the box has the
        // focus, and the call below would apply it again.
        const QSignalBlocker block(FontSize);
        FontSize->setCurrentText(QString::number(n));
    }
    ApplyFontSize();
}

void TTextEditF::AlignClick(int tag) {
    if (Busy || KindOf(TargetObj) != tkText) return;
    RichEdit->setAlignment(tag == 2 ? Qt::AlignHCenter : tag == 1 ? Qt::AlignRight : Qt::AlignLeft);
    RichEdit->document()->setModified(true);
    RichEditChange();
    SelectionChanged();
}

// The field is stored first and the cached rendering dropped after it, so the next drawing and the
// posted refit both work from the new value.
void TTextEditF::SetFlag(TKindField field, bool on) {
    if (Busy || KindOf(TargetObj) != tkText) return;
    TargetObj->KindData->SetField(field, on ? 1 : 0);
    TargetObj->KindData->AsText()->DropRendering();
    TObj::MarkChanged(TargetObj);
    RefitPending = true;
    PostRefit();
}

// The swap does not compare down with the stored direction: each call without auto size exchanges
// the sides, so 200 x 50 becomes 50 x 200. Call it only for a real change of direction, or with
// auto size on. The swap precedes SetFlag, which posts the refit.
void TTextEditF::VerticalBtnClick(bool down) {
    if (Busy || KindOf(TargetObj) != tkText) return;
    int32_t autoSize = 0;
    TargetObj->KindData->GetField(TKindField::TextAutoSize, autoSize);
    // Without auto size the part turns with its writing: width and height change places.
    if (!autoSize) TObj::SetSize(TargetObj, TargetObj->Height, TargetObj->Width);
    SetFlag(TKindField::TextVertical, down);
}

void TTextEditF::ApplayMagBtnClick() {
    if (!TargetObj || !TargetObj->KindData) return;
    if (TKindText* t = TargetObj->KindData->AsText()) {
        // The turn is taken off while the magnification is worked into the text, then put back, so
        // the part keeps its angle.
        const double angle = TargetObj->Angle;
        TObj::SetAngle(TargetObj, 0);
        t->ApplyMagnification();
        TObj::SetAngle(TargetObj, angle);
    } else {
        TObj::BakeMagOrAngle(TargetObj, true);
    }
    TObj::MarkChanged(TargetObj);
    // The part has changed behind the editor, so it is loaded again. That load runs with Busy off
    // whatever the state was, and the earlier state is restored afterwards.
    const bool busy = Busy;
    Busy = false;
    LoadTargetObj();
    Busy = busy;
    MainForm().RequestUpdate();
}

// Resets mostly through the toolbar's own handlers, so each default is stored the way a user's
// click would store it. Since setChecked emits no click, each button is set and its handler then
// called or its click emitted.
void TTextEditF::ClrAttrBtnClick() {
    if (Busy || KindOf(TargetObj) != tkText) return;
    TObj* part = TargetObj;
    // Character formats and alignment go to the selection, so the whole text has to be selected
    // before any of them is reset.
    RichEdit->selectAll();
    AutoSizeBtn->setChecked(true);
    // Auto size must be on before VerticalBtnClick below; otherwise that call would exchange the
    // part's width and height even if the text was already horizontal.
    SetFlag(TKindField::TextAutoSize, true);
    VerticalBtn->setChecked(false);
    VerticalBtnClick(false);
    // The value change runs the spacing handler, which stores it; a box already at 0 emits
    // nothing.
    LineSpaceEdit->setValue(0);
    CharSpaceEdit->setValue(0);
    // The standard font, shown as the board draws it where the name is not installed.
    ShowFontName(Q("ＭＳ ゴシック"));
    // The format gets the standard name itself, while the list may be showing a substitute family.
    ApplyCharFormat([](QTextCharFormat& f) { f.setFontFamilies({Q("ＭＳ ゴシック")}); });
    {
        const QSignalBlocker block(FontSize);
        FontSize->setCurrentText(QStringLiteral("20"));
    }
    ApplyFontSize();
    ColorComboBoxChange(0);
    for (QToolButton* b : {BoldBtn, ItalicBtn, UnderlineBtn, StrikeBtn}) {
        b->setChecked(false);
        emit b->clicked(false);
    }
    LeftAlign->setChecked(true);
    AlignClick(0);
    GrayBtn->setChecked(true);
    emit GrayBtn->clicked(true);
    // The image effect, the frame records, the magnification, turn and transparency go.
    if (TPFile* store = part->Root ? part->Root->Container : part->Container) {
        TVFile effect(store, TObj::GetPathName(part) + "!Effect");
        effect.Clear();
    }
    TKindText* text = part->KindData->AsText();
    text->ClearBkData();
    text->DropRendering();
    // The neutral values: magnification 1 both ways, no turn, and a draw rate of 255 for fully
    // opaque.
    TObj::SetMagX(part, 1);
    TObj::SetMagY(part, 1);
    TObj::SetAngle(part, 0);
    TObj::SetDrawRate(part, 255);
    // Later pages move down after each deletion, so index 1 is deleted repeatedly: three pages
    // take two rounds. The mouse modes are cleared only if there were pages to remove.
    if (TObj::PageCount(part) > 1) {
        while (TObj::PageCount(part) > 1) TObj::DeletePage(part, 1, true);
        part->Settings.MouseModes = 0;
    }
    // textCursor() returns a copy, so the cleared selection takes effect only once the cursor is
    // set back.
    QTextCursor c = RichEdit->textCursor();
    c.clearSelection();
    RichEdit->setTextCursor(c);
    TObj::MarkChanged(part);
    MainForm().RequestUpdate();
}

void TTextEditF::FontNameDblClick() {
    if (Busy || !TargetObj || !FontName->isEnabled()) return;
    const QTextCharFormat now = RichEdit->currentCharFormat();
    bool ok = false;
    QFont start = now.font();
    const QFont chosen = QFontDialog::getFont(&ok, start, this, Q("ﾌｫﾝﾄ選択"));
    if (!ok) return;
    // A fresh format carries only what is set here, so merging it leaves other attributes, such as
    // the text colour, as they are.
    QTextCharFormat f;
    f.setFontFamilies({chosen.family()});
    // The weight is reduced to two steps: a light face is stored as Normal, a demi-bold one as
    // Bold.
    f.setFontWeight(chosen.bold() ? QFont::Bold : QFont::Normal);
    f.setFontItalic(chosen.italic());
    f.setFontUnderline(chosen.underline());
    f.setFontStrikeOut(chosen.strikeOut());
    // A font sized in pixels reports -1 here; the text then keeps its size.
    if (chosen.pointSizeF() > 0) f.setFontPointSize(chosen.pointSizeF());
    // Changes the selected text, or with no selection the format of what is typed next.
    RichEdit->mergeCurrentCharFormat(f);
    SelectionChanged();
}
