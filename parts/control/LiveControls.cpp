// The live controls of control parts: real child widgets over the windows that show the part
// while the board runs, their settings pushed from the part and the user's input written back.
#include <algorithm>
#include <cmath>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QVariant>

#include "model/Convert.h"
#include "model/Host.h"
#include "model/Obj.h"
#include "parts/control/ControlObjData.h"

// Forwards the keys of a live control to the main window, and commits edits on Enter and when
// the control loses the focus.
class TControlKeyFilter : public QObject {
  public:
    // The parent has to be the live control itself: Control() finds the control through parent(),
    // and Qt deletes the filter together with it.
    explicit TControlKeyFilter(TControlObjData* data, QObject* parent) : QObject(parent), Data(data) {}

    // Returning true ends the event here; false lets the watched widget handle it as usual. Each
    // path therefore decides whether the control still sees the key.
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type == QEvent::MouseButtonRelease && Data->ControlType == ctEdit && watched == parent()) {
            // A click into a one-line edit selects its whole text (after the edit's own handling).
            watched->event(event);
            // The release was already delivered by the direct event() call, which does not pass
            // through event filters again. Selecting before that call would let the edit's own
            // mouse handling undo the selection.
            if (auto* edit = qobject_cast<QLineEdit*>(Control(watched))) edit->selectAll();
            return true;
        }
        if (type == QEvent::FocusOut) {
            // The watched object can be a child of the control, so the text is read from Control()
            // and not from the widget that lost the focus.
            if (Data->ControlType == ctEdit || Data->ControlType == ctMemo) Data->TextEdited(Control(watched), true);
            return false;
        }
        if (type != QEvent::KeyPress && type != QEvent::KeyRelease) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        TMainFormServices& form = MainForm();
        const int modifiers = int(key->modifiers());
        int number = form.KeyNumber(key->key(), modifiers);
        const int shift = form.ShiftBits(modifiers);
        if (type == QEvent::KeyRelease) {
            form.ControlKeyUp(Data->Owner, number, shift);
            return false;
        }
        form.ControlKeyDown(Data->Owner, number, shift);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // Both Enter keys give '\r'. A key without text, such as an arrow, gives 0 and skips the
        // key press call; of a longer text only the first UTF-16 unit is passed.
        char16_t ch = enter ? u'\r' : (key->text().isEmpty() ? 0 : char16_t(key->text().at(0).unicode()));
        if (ch != 0) {
            form.ControlKeyPress(Data->Owner, ch);
            // Only a character set to 0 has an effect: any other replacement is not written back,
            // and the control handles the original key event.
            if (ch == 0) return true; // the main window took the key
        }
        if (enter && Data->ControlType == ctEdit) {
            Data->TextEdited(Control(watched), true);
            if (auto* edit = qobject_cast<QLineEdit*>(Control(watched))) edit->selectAll();
            return true;
        }
        // The flag is set before the memo has handled the key. Returning false lets the memo
        // insert the line break, its textChanged signal then calls TextEdited, and that call sees
        // the flag and commits the text with the new line in it.
        if (enter && Data->ControlType == ctMemo) Data->EnterPressed = 1;
        return false;
    }

  private:
    // A memo's keys arrive at its viewport's parent; the control is the filter's parent.
    QWidget* Control(QObject*) const { return qobject_cast<QWidget*>(parent()); }
    // Not owned and used unchecked, so the data must outlive the control that this filter hangs
    // on.
    TControlObjData* Data;
};

QWidget* TControlObjData::LiveControl(QWidget* window) const {
    for (const TLiveControl& entry : Live)
        if (entry.Window == window) return entry.Control;
    return nullptr;
}

// Makes at most one control per window that LiveControl can find, and returns that one on later
// calls. The new control is hidden and has no settings yet: PlaceControl pushes them and
// ShowControl makes it visible.
QWidget* TControlObjData::CreateControl(QWidget* window) {
    if (!window) return nullptr;
    if (QWidget* existing = LiveControl(window)) return existing;
    // The Pushed fields are shared by the controls of all windows, so only the first control
    // resets the value.
    if (Live.empty()) PushedValue = Value;
    QWidget* control = CreateWidget(std::max(Owner->Width, 1), std::max(Owner->Height, 1));
    control->setAttribute(Qt::WA_DontShowOnScreen, false);
    control->setParent(window);
    // A child hidden explicitly stays hidden when its window is shown, so it appears only through
    // a show of its own.
    control->hide();
    Connect(control);
    if (App().BoardMode) EnablePopup(control);
    AllLiveControls().push_back(control);
    Live.push_back(TLiveControl{window, control, true});
    // Forces the next PlaceControl to push even if no setting differs from the last pushed ones.
    // Until then TextEdited ignores the control's text.
    PushPending = 1;
    return control;
}

// The control is the context object of each connection, so the connections end when the control is
// deleted. The lambdas keep a bare pointer to this data.
void TControlObjData::Connect(QWidget* control) {
    auto* filter = new TControlKeyFilter(this, control);
    control->installEventFilter(filter);
    // Radio buttons are made later, so LayoutRadioButtons fetches the filter from this property to
    // install it on them.
    control->setProperty("keyFilter", QVariant::fromValue<QObject*>(filter));
    for (QWidget* child : control->findChildren<QWidget*>()) child->installEventFilter(filter);
    switch (ControlType) {
    case ctEdit:
        // textEdited reports typing but not setText, whereas a memo's textChanged and a list's
        // currentRowChanged also fire on changes made by code. Push relies on its signal blocker
        // for those.
        QObject::connect(static_cast<QLineEdit*>(control), &QLineEdit::textEdited, control,
                         [this, control] { TextEdited(control, false); });
        break;
    case ctMemo:
        QObject::connect(static_cast<QPlainTextEdit*>(control), &QPlainTextEdit::textChanged, control,
                         [this, control] { TextEdited(control, false); });
        break;
    case ctCheckBox:
        QObject::connect(static_cast<QCheckBox*>(control), &QCheckBox::clicked, control,
                         [this, control](bool ticked) { ValueChosen(control, ticked ? 1 : 0); });
        break;
    case ctRadioButtons:
        break; // the buttons are connected as LayoutRadioButtons makes them
    case ctListBox:
        QObject::connect(static_cast<QListWidget*>(control), &QListWidget::currentRowChanged, control,
                         [this, control](int row) { ValueChosen(control, row); });
        break;
    case ctDropDown:
        QObject::connect(static_cast<QComboBox*>(control), &QComboBox::activated, control,
                         [this, control](int index) { ValueChosen(control, index); });
        break;
    default:
        QObject::connect(static_cast<QPushButton*>(control), &QPushButton::clicked, control,
                         [this] { ButtonClicked(); });
        break;
    }
}

// Matches the number of buttons to the items, then sets captions, places and the checked button.
// Buttons are removed and added only at the end of the list, so the index each one captured when
// it was made stays its position.
void TControlObjData::LayoutRadioButtons(QWidget* tab, TControlObjData& data, int value, double sx, double sy) {
    std::vector<std::string> items = RadioItems(data.Owner->Text);
    QList<QRadioButton*> buttons = tab->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly);
    while (buttons.size() > qsizetype(items.size())) delete buttons.takeLast();
    while (buttons.size() < qsizetype(items.size())) {
        auto* button = new QRadioButton(tab);
        button->setAutoExclusive(true);
        const int index = int(buttons.size());
        QObject::connect(button, &QRadioButton::clicked, button, [&data, tab, index] { data.ValueChosen(tab, index); });
        if (auto* filter = tab->property("keyFilter").value<QObject*>()) button->installEventFilter(filter);
        // A child added to a parent that is already visible stays hidden until it is shown.
        button->show();
        buttons.push_back(button);
    }
    const int n = int(items.size());
    // The row height below divides by n.
    if (n == 0) return;
    const int h = int(std::trunc(tab->height() - 8 * sy));
    const int width = int(std::trunc(tab->width() - 8 * sx));
    for (int i = 0; i < n; ++i) {
        QRadioButton* button = buttons[i];
        const QString caption = QString::fromStdString(items[size_t(i)]);
        if (button->text() != caption) button->setText(caption);
        // Multiplying before dividing keeps the rounding from adding up. With a tab 109 high, sy 1
        // and three items, h is 101: the tops are 4, 37 and 71, and each button is 33 high.
        button->setGeometry(int(std::trunc(4 * sx)), int(std::trunc(i * h / n + 4 * sy)), std::max(width, 1),
                            std::max(h / n, 1));
        if (i == value && !button->isChecked()) {
            const QSignalBlocker block(button);
            button->setChecked(true);
        }
    }
}

// Compares the part's settings with those last pushed and updates this window's control if needed.
// Without a control for the window it does nothing.
void TControlObjData::PlaceControl(QWidget* window, const QRect& rect, double sx, double sy) {
    auto it = std::find_if(Live.begin(), Live.end(), [window](const TLiveControl& e) { return e.Window == window; });
    if (it == Live.end() || !it->Control) return;
    QWidget* control = it->Control;
    const QRect bounds(rect.left(), rect.top(), std::max(rect.width(), 5), std::max(rect.height(), 5));
    int fontSize;
    // Memos and lists scale the font with the view; other controls scale it with their real
    // height. A part 25 high with font size 9, shown 50 high, gets 18. A part of height 0 keeps
    // FontSize as it is.
    if (ControlType == ctMemo || ControlType == ctListBox)
        fontSize = int(std::trunc(TObj::GetMagY(Owner) * FontSize * sy));
    else
        fontSize = Owner->Height > 0 ? bounds.height() * FontSize / Owner->Height : FontSize;
    const int32_t style = Bold ? 2 : (Italic ? 1 : 0);
    int32_t state = Owner->DrawRate & 0xFF;
    // Bit 0x80 decides below whether the control is enabled, so the focused part's control is
    // disabled: a DrawRate of 255 becomes 0x7F.
    if (SimState().FocusObj == Owner) state &= ~0x80;
    const bool changed = UseBackColor != PushedUseBackColor || state != PushedState || BackColor != PushedBackColor ||
                         fontSize != PushedFontSize || FontColor != PushedFontColor || style != PushedStyle ||
                         Value != PushedValue || ExtraValue != PushedExtra || PushPending || PictureStale ||
                         control->geometry() != bounds;
    if (changed) {
        // The pushed settings are recorded once for all windows. Each other control therefore has
        // to be marked now, as its own placing will no longer find a difference.
        for (TLiveControl& entry : Live) entry.NeedsUpdate = true;
        PictureStale = 1;
        PictureFile->Clear();
    }
    // Tested apart from changed, because the placing of another window may have found the change
    // and left only this mark.
    if (!it->NeedsUpdate) return;
    it->NeedsUpdate = false;
    PushedUseBackColor = UseBackColor;
    PushedBackColor = BackColor;
    PushedFontSize = fontSize;
    PushedFontColor = FontColor;
    PushedStyle = style;
    PushedValue = Value;
    PushedExtra = ExtraValue;
    PushedState = state;
    PictureStale = 0;
    // Has to come before Push, which draws a button's glyph according to the control's enabled
    // state.
    control->setEnabled((state & 0x80) != 0);
    Push(control, bounds, std::max(fontSize, 1));
    // Has to follow Push, which sets the geometry that the button layout reads.
    if (ControlType == ctRadioButtons) LayoutRadioButtons(control, *this, Value, sx, sy);
    PushPending = 0;
}

// Brings one control up to date. Texts and items are written only where they differ, as setting
// them again would lose the caret, selection or scroll position.
void TControlObjData::Push(QWidget* control, const QRect& bounds, int fontSize) {
    // Without this, texts and rows set below would come back through TextEdited and ValueChosen as
    // if the user had entered them.
    const QSignalBlocker block(control);
    control->setToolTip(QString::fromStdString("【" + Owner->Name + "】\n" + Owner->Memo));
    QFont font = control->font();
    font.setPointSize(fontSize);
    font.setBold(Bold != 0);
    font.setItalic(Italic != 0);
    control->setFont(font);
    SetItemHeightToFont(control);
    const bool input = TakesInput();
    QStringList items;
    for (const std::string& item : Items(Owner->Text)) items << QString::fromStdString(item);
    const QString text = QString::fromStdString(Owner->Text);
    switch (ControlType) {
    case ctEdit: {
        auto* edit = static_cast<QLineEdit*>(control);
        edit->setReadOnly(!input);
        const QString cut = QString::fromStdString(CutAtControlChar(Owner->Text));
        if (edit->text() != cut) edit->setText(cut);
        break;
    }
    case ctMemo: {
        auto* memo = static_cast<QPlainTextEdit*>(control);
        memo->setReadOnly(!input);
        // Read before the text is replaced, since setPlainText moves the caret to the start. An
        // old "a" and a new "ab" count as appended, and so does any text put into an empty memo.
        const QString old = memo->toPlainText();
        if (old != text) {
            memo->setPlainText(text);
            // Appended text (a log written by a script) keeps the caret at its end.
            if (text.startsWith(old)) memo->moveCursor(QTextCursor::End);
        }
        break;
    }
    case ctCheckBox: {
        auto* box = static_cast<QCheckBox*>(control);
        if (box->text() != text) box->setText(text);
        if (box->isChecked() != (Value != 0)) box->setChecked(Value != 0);
        break;
    }
    case ctListBox: {
        auto* list = static_cast<QListWidget*>(control);
        QStringList shown;
        for (int i = 0; i < list->count(); ++i) shown << list->item(i)->text();
        if (shown != items) {
            list->clear();
            list->addItems(items);
        }
        // A value outside the items selects nothing: with three items 0 to 2 are rows, while 3
        // gives -1.
        if (list->currentRow() != Value) list->setCurrentRow(Value >= 0 && Value < items.size() ? Value : -1);
        break;
    }
    case ctDropDown: {
        auto* combo = static_cast<QComboBox*>(control);
        QStringList shown;
        for (int i = 0; i < combo->count(); ++i) shown << combo->itemText(i);
        if (shown != items) {
            combo->clear();
            combo->addItems(items);
        }
        if (combo->currentIndex() != Value) combo->setCurrentIndex(Value >= 0 && Value < items.size() ? Value : -1);
        // A drop-down takes its height from its size hint, scaled by the part's magnification, and
        // returns early so that the common setGeometry does not stretch it to the bounds.
        control->setGeometry(bounds.left(), bounds.top(), bounds.width(),
                             int(std::trunc(TObj::GetMagY(Owner) * control->sizeHint().height())));
        return;
    }
    case ctRadioButtons:
        break;
    default: {
        auto* button = static_cast<QPushButton*>(control);
        // PlaceControl keeps the bounds at 5 x 5 or more, so the glyph is at least 1 x 1.
        const QImage glyph = ButtonGlyph(bounds.width() - 4, bounds.height() - 4, fontSize, control->isEnabled());
        button->setIcon(QIcon(QPixmap::fromImage(glyph)));
        button->setIconSize(glyph.size());
        break;
    }
    }
    control->setGeometry(bounds);
}

// Each call first drops the entries whose widgets were deleted, so RunStop need not remove its
// controls here. The list is shared by all parts.
std::vector<QPointer<QWidget>>& TControlObjData::AllLiveControls() {
    static std::vector<QPointer<QWidget>> controls;
    std::erase_if(controls, [](const QPointer<QWidget>& c) { return c.isNull(); });
    return controls;
}

void TControlObjData::EnablePopup(QWidget* control) {
    // The radio buttons of a group pass their right clicks on to the group.
    control->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(control, &QWidget::customContextMenuRequested, control, [this] { ControlPopup(Owner); });
}

void TControlObjData::ControlPopup(TObj* part) {
    if (!App().IsRunning || !App().BoardMode || QVExeDM().ToolBtnIndex() != kToolScissors) return;
    // Has to be read before SetFocusObj, which can change it.
    const bool noFocusBefore = SimState().FocusObj == nullptr;
    SimMain().SetFocusObj(part);
    // The part is now shown selected, as a picture: no live control stays over the board.
    if (noFocusBefore && part)
        for (const QPointer<QWidget>& control : AllLiveControls())
            if (control && !control->isHidden()) control->hide();
    MainForm().PostCommand(kContextMenuCommand, nullptr, 0);
}

void TControlObjData::ShowControl(QWidget* window) {
    QWidget* control = LiveControl(window);
    if (!control) return;
    // While the main form keeps its controls hidden, it shows this one when it shows them again.
    if (MainForm().HoldChildControl(control)) return;
    if (!control->isHidden()) return;
    control->show();
    // HideControl disables the control as it hides it, so showing it must set the enabled state
    // again.
    control->setEnabled(Enabled());
}

void TControlObjData::HideControl(QWidget* window) {
    QWidget* control = LiveControl(window);
    if (!control) return;
    if (MainForm().ReleaseChildControl(control)) return;
    if (control->isHidden()) return;
    control->hide();
    control->setEnabled(false);
}

void TControlObjData::HideControl() {
    for (TLiveControl& entry : Live) HideControl(entry.Window);
}

void TControlObjData::RunStop() {
    // Deleting a control also deletes its key filter and ends its connections.
    for (TLiveControl& entry : Live) delete entry.Control.data();
    Live.clear();
}

// ---------------------------------------------------------------------------------------------
// Input.

void TControlObjData::ReportValue() {
    App().Changes.PartChanged(Owner, 14, nullptr);
    TObj::FireEvent(Owner, 14);
}

void TControlObjData::SetPartModified() {
    TObj::MarkChanged(Owner);
}

// A click is a pulse: the value goes to 1 and back to 0, with a report after each step, so
// handlers of the first report see 1. If the value is already 1, only the return to 0 is reported.
void TControlObjData::ButtonClicked() {
    if (!TakesInput()) return;
    if (Value != 1) {
        Value = 1;
        ReportValue();
    }
    Value = 0;
    ReportValue();
}

void TControlObjData::ValueChosen(QWidget* control, int chosen) {
    if (!TakesInput()) {
        // Input is not accepted: the control shows the part's value again.
        const QSignalBlocker block(control);
        if (auto* box = qobject_cast<QCheckBox*>(control)) box->setChecked(Value != 0);
        if (auto* list = qobject_cast<QListWidget*>(control)) list->setCurrentRow(Value);
        if (auto* combo = qobject_cast<QComboBox*>(control)) combo->setCurrentIndex(Value);
        const QList<QRadioButton*> buttons = control->findChildren<QRadioButton*>();
        if (Value >= 0 && Value < buttons.size()) {
            buttons[Value]->setChecked(true);
        } else {
            for (QRadioButton* b : buttons) {
                // Qt does not let the checked button of an exclusive group be unchecked, so
                // exclusiveness is lifted while the button is cleared.
                b->setAutoExclusive(false);
                b->setChecked(false);
                b->setAutoExclusive(true);
            }
        }
        return;
    }
    // Clicking the radio button that is already chosen ends here and fires no event.
    if (chosen == Value) return;
    Value = chosen;
    // The control already shows the choice, so PlaceControl must not take it for a change to push.
    // Set before the report, so that a handler's own change of Value still differs and is pushed.
    PushedValue = chosen;
    SetPartModified();
    ReportValue();
}

void TControlObjData::CommitText(QWidget* control, const std::string& text) {
    Owner->Text = text;
    TObj::PublishText(Owner, nullptr);
    // The text change asks for a push, but the control that wrote the text shows it already:
    // only the other windows take it. Left pending, the next keystroke before the next placing
    // would be taken for the program's own push and lost, and the placing would put the older
    // text back into the control. A handler that changed the text again keeps the push.
    if (Owner->Text == text) {
        PushPending = 0;
        for (TLiveControl& entry : Live)
            if (entry.Control != control) entry.NeedsUpdate = true;
    }
}

// Reached with commitNow on Enter in a one-line edit and on focus loss, and without it from the
// change signals. With CommitOnChange the signals do the writing; otherwise an edit is written on
// Enter or focus loss, and a memo also after Enter.
void TControlObjData::TextEdited(QWidget* control, bool commitNow) {
    QString text;
    if (auto* edit = qobject_cast<QLineEdit*>(control)) text = edit->text();
    else if (auto* memo = qobject_cast<QPlainTextEdit*>(control)) text = memo->toPlainText();
    else return;
    if (commitNow) {
        // Enter or the focus leaving: what commit on every change has not written yet.
        if (CommitOnChange || PushPending) return;
    } else if (ControlType == ctMemo) {
        // Without CommitOnChange, typing in a memo is held back until the change that follows
        // Enter.
        if (!CommitOnChange && !EnterPressed) return;
        EnterPressed = 0;
        // A waiting push holds text set by the program, which must not be overwritten by what the
        // control still shows.
        if (PushPending) return;
    } else if (!CommitOnChange || PushPending) {
        return;
    }
    const std::string value = text.toStdString();
    // Unchanged text is not committed, so merely leaving the control publishes nothing.
    if (value != Owner->Text) CommitText(control, value);
}
