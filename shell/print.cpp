/*
 * Collects messages of the run and shows them in a small console window whose tool bar also drives
 * the engine. AddMessage queues lines under App().RunLock, from whatever thread calls it; a timer
 * tick then lets FlushMessages move a batch into the memo, bringing up the window first if it is
 * hidden. The tool bar and memo are built late, so code touching them calls EnsureControls or
 * tests for null. The engine reports pause and speed changes through two callbacks. Typed keys are
 * handed to the main form, and a click in the memo leads to the script line that the message
 * names.
 */
#include "shell/print.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStyle>
#include <QTextBlock>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <functional>
#include <mutex>

#include "model/Host.h"
#include "platform/Platform.h"
#include "shell/AppGlobals.h"
#include "shell/Cursor.h"
#include "shell/Desktop.h"
#include "shell/MainForRun.h"
#include "shell/MainInputKeys.h"
#include "shell/SimMain.h"
#include "model/InputDlg.h"
#include "model/MsgBox.h"
#include "model/Obj.h"
#include "model/Progress.h"

// The current console: set by the constructor and cleared by the destructor of the same object.
TPrintF* PrintF = nullptr;

namespace {
const char* const kCaption = "ﾒｯｾｰｼﾞ";
const char* const kMemoFullNotice = "---- 10000行を超えました ----";
const char* const kTrimNotice = "---- ｴﾗｰ表示のために行をｸﾘｱしました ----";

QString Q(const char* s) {
    return QString::fromUtf8(s);
}

// The speed box tells when its list drops down and closes (hints are held meanwhile).
class TSpeedComboBox : public QComboBox {
  public:
    using QComboBox::QComboBox;
    std::function<void(bool)> OnDropDown;
    // The callback hears true before the list opens and false after it has closed, so the whole
    // time the list is up lies between the two calls.
    void showPopup() override {
        if (OnDropDown) OnDropDown(true);
        QComboBox::showPopup();
    }
    void hidePopup() override {
        QComboBox::hidePopup();
        if (OnDropDown) OnDropDown(false);
    }
};
QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// A hint is "short\nlong" with the two characters backslash and n between the parts.
void SetHint(QWidget* w, const char* hint) {
    const QString h = Q(hint);
    // For "クリア\\n..." in the source the tool tip becomes "クリア" and the status text is what follows
    // the two separator characters. A hint without the separator serves as both.
    const int cut = h.indexOf(QStringLiteral("\\n"));
    w->setProperty("hint", h);
    w->setToolTip(cut < 0 ? h : h.left(cut));
    w->setStatusTip(cut < 0 ? h : h.mid(cut + 2));
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Keys typed in the console go to the main window as keys of another window of the program.

namespace {
// Does nothing while there is no main form or when Qt's key has no virtual key code.
void ForwardKeyDown(QObject* console, int qtKey, Qt::KeyboardModifiers modifiers) {
    TMainForRunF* form = AppGlobals().MainForRunF;
    int key = QtKeyToVirtualKey(qtKey, modifiers);
    if (form && key != 0) form->ForwardKeyDown(console, key, false, ShiftFromModifiers(modifiers));
}

void ForwardKeyPress(QObject* console, char16_t ch) {
    if (TMainForRunF* form = AppGlobals().MainForRunF) form->ForwardKeyPress(console, ch, false);
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Line parsing.

void ParseConsoleLine(const std::string& line, std::string& path, int& lineNo) {
    size_t i = 0;
    if (!line.empty() && line[0] == '#') {
        while (i < line.size() && line[i] != ' ')
            ++i;
    }
    while (i < line.size() &&
           (line[i] == '?' || line[i] == '|' || line[i] == '>' || line[i] == '-' || line[i] == ' '))
        ++i;
    std::string rest = line.substr(i);
    lineNo = 0;
    const size_t paren = rest.find('(');
    if (paren != std::string::npos) {
        lineNo = LeadingInt(rest.substr(paren + 1));
        rest.resize(paren);
    }
    // Without a parenthesis the value is still attached here: "Part=5" becomes "Part", with the
    // line number left at 0.
    const size_t eq = rest.find('=');
    if (eq != std::string::npos) rest.resize(eq);
    const size_t gt = rest.find('>');
    if (gt != std::string::npos) rest.resize(gt);
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    size_t a = 0, b = rest.size();
    while (a < b && blank(rest[a]))
        ++a;
    while (b > a && blank(rest[b - 1]))
        --b;
    path = rest.substr(a, b - a);
}

// Reads blanks, one sign and digits, and ignores whatever follows: "12)=5" gives 12, "100:標準"
// gives 100. Text without a leading number gives 0.
int LeadingInt(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool neg = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) neg = text[i++] == '-';
    int64_t v = 0;
    bool any = false;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        any = true;
        // Capping at each digit keeps v * 10 far inside 64 bits and the result inside an int,
        // however long the number is.
        v = std::min<int64_t>(v * 10 + (text[i] - '0'), 1000000000);
    }
    if (!any) return 0;
    return int(neg ? -v : v);
}

// ---------------------------------------------------------------------------------------------
// Form.

TPrintF::TPrintF(TSimMainF* engine, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint), EnginePtr(engine) {
    setWindowTitle(Q(kCaption));
    resize(412, 266);
    setMinimumSize(420, 120);

    PrintFUpdateDispTimer = new QTimer(this);
    // 200 ms is the resting pace; ArmTimer shortens it to 1 ms for a hidden console and
    // FlushMessages puts it back.
    PrintFUpdateDispTimer->setInterval(200);
    connect(PrintFUpdateDispTimer, &QTimer::timeout, this, [this] { UpdateDispTimer(); });

    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect r = screen->availableGeometry();
        move(r.center() - rect().center());
    }

    if (TSimMainF* e = Engine()) {
        // Both callbacks capture this, so they must be taken away before the console is gone. The
        // pause state is also kept in PauseDown because the button may not exist yet;
        // EnsureControls applies it later.
        e->OnPauseChanged = [this](bool down) {
            PauseDown = down;
            if (PauseBtn) PauseBtn->setChecked(down);
        };
        e->OnSpeedChanged = [this](int n) {
            // ShowSpeed would build the controls, so a hidden console skips the report and
            // showEvent reads the engine's speed instead.
            if (Shown.load()) ShowSpeed(n);
        };
    }
    PrintF = this;
    InstallConsole(this);
}

// The tool bar and the memo are built when the console is first shown or used: most runs never
// show it, and building them costs a noticeable part of the program's start.
void TPrintF::EnsureControls() {
    // Memo1 doubles as the sign that the controls exist, which makes repeated calls harmless. As
    // widgets are made here, it must run on the user-interface thread.
    if (Memo1) return;
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    Panel1 = new QFrame(this);
    Panel1->setFrameShape(QFrame::Panel);
    Panel1->setFrameShadow(QFrame::Raised);
    Panel1->setFixedHeight(36);
    auto* bar = new QHBoxLayout(Panel1);
    bar->setContentsMargins(2, 2, 2, 2);
    bar->setSpacing(2);
    // Makes a tool button and appends it to the bar, so the order of the calls below is the order
    // on the screen. With a text given, the icon argument is not used.
    auto button = [&](const char* objName, QStyle::StandardPixmap icon, const char* text, const char* hint) {
        auto* b = new QToolButton(Panel1);
        b->setObjectName(QString::fromLatin1(objName));
        if (text) {
            b->setText(Q(text));
            b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        } else {
            b->setIcon(style()->standardIcon(icon));
        }
        SetHint(b, hint);
        bar->addWidget(b);
        return b;
    };
    ClrTextBtn =
        button("ClrTextBtn", QStyle::SP_DialogResetButton, nullptr, "クリア\\nメッセージの内容をｸﾘｱします。");
    ResetBtn = button("ResetBtn", QStyle::SP_BrowserReload, nullptr,
                      "リセット\\n実行中の場合はﾘｾｯﾄ動作(ｱﾆﾒｰｼｮﾝ停止と@SimTime=0と実行再開）を行います。"
                      "@SimStartも０になってから１になります。");
    SaveTextBtn = button("SaveTextBtn", QStyle::SP_DialogSaveButton, nullptr,
                         "保存\\nメッセージの内容をﾃｷｽﾄファイルで保存します。");
    SoundVolBtn =
        button("SoundVolBtn", QStyle::SP_MediaVolume, nullptr, "音量調整\\n音量調整を呼び出します。");
    auto* speedBox = new TSpeedComboBox(Panel1);
    CLKSpeedComboBox = speedBox;
    CLKSpeedComboBox->setObjectName(QStringLiteral("CLKSpeedComboBox"));
    // The user may type a speed that is not in the list. No completer, so a typed "10" is not
    // extended to "100:標準", and no inserting, so the list stays as it is.
    CLKSpeedComboBox->setEditable(true);
    CLKSpeedComboBox->setCompleter(nullptr);
    CLKSpeedComboBox->setInsertPolicy(QComboBox::NoInsert);
    CLKSpeedComboBox->setMaxVisibleItems(16);
    for (const char* item : {"500:高速", "400:高速", "300:高速", "200:高速", "100:標準", "50:低速", "10:低速",
                             "5:低速", "1:低速"})
        CLKSpeedComboBox->addItem(Q(item));
    // Index 4 is "100:標準".
    CLKSpeedComboBox->setCurrentIndex(4);
    SetHint(CLKSpeedComboBox, "実行速度\\n実行速度を変更します。実行中のみ有効です。");
    bar->addWidget(CLKSpeedComboBox);
    TraceBtn = button(
        "TraceBtn", QStyle::SP_FileDialogDetailedView, nullptr,
        "関係式ﾄﾚｰｽ\\n関係式のﾄﾚｰｽのｵﾝ・ｵﾌを切り替えます。ﾄﾚｰｽｵﾝの場合は、関係式実行履歴が表示されます。");
    TraceBtn->setCheckable(true);
    PauseBtn =
        button("PauseBtn", QStyle::SP_MediaPause, nullptr, "一時停止\\n一時停止の状態を切り替えます。");
    PauseBtn->setCheckable(true);
    CLKStep1Btn = button("CLKStep1Btn", QStyle::SP_MediaSeekForward, "1",
                         "1SimTime実行\\n1 SimTimeだけ実行して一時停止します。実行中のみ有効です。");
    CLKStep10Btn = button("CLKStep10Btn", QStyle::SP_MediaSeekForward, "10",
                          "10SimTime実行\\n10 SimTimeだけ実行して一時停止します。実行中のみ有効です。");
    CLKStep100Btn = button("CLKStep100Btn", QStyle::SP_MediaSeekForward, "100",
                           "100SimTime実行\\n100 SimTimeだけ実行して一時停止します。実行中のみ有効です。");
    CLKStepToBtn = button("CLKStepToBtn", QStyle::SP_MediaSeekForward, "XX",
                          "指定SimTime実行\\n入力したSimTimeまで実行して、一時停止します。");
    bar->addStretch(1);
    outer->addWidget(Panel1);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setTabChangesFocus(false);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    SetHint(Memo1, "実行時のﾒｯｾｰｼﾞが表示されます。ｸﾘｯｸ時にｶｰｿﾙ行に対応する関係式があれば表示します。");
    // Two filters are needed: the memo itself gets the keys, while mouse events go to its
    // viewport.
    Memo1->installEventFilter(this);
    Memo1->viewport()->installEventFilter(this);
    outer->addWidget(Memo1, 1);
    if (CLKSpeedComboBox->lineEdit()) CLKSpeedComboBox->lineEdit()->installEventFilter(this);
    CLKSpeedComboBox->installEventFilter(this);
    // The pause state and the font size may have been set before the controls existed; both were
    // remembered and take effect now.
    PauseBtn->setChecked(PauseDown);
    if (MemoPixelSize > 0) SetMemoFontSize(MemoPixelSize);

    connect(ClrTextBtn, &QToolButton::clicked, this, [this] { ClearMItemClick(); });
    connect(ResetBtn, &QToolButton::clicked, this, [this] { ResetBtnClick(); });
    connect(SaveTextBtn, &QToolButton::clicked, this, [this] { SaveMItemClick(); });
    connect(SoundVolBtn, &QToolButton::clicked, this, [this] { SoundVolumeMItemClick(); });
    connect(TraceBtn, &QToolButton::clicked, this, [this] { TraceBtnClick(); });
    // The button follows the engine's pause state, so a click reverts its own toggle first.
    connect(PauseBtn, &QToolButton::clicked, this, [this] { PauseMItemClick(); });
    connect(CLKStep1Btn, &QToolButton::clicked, this, [this] { SimStepMItemClick(1); });
    connect(CLKStep10Btn, &QToolButton::clicked, this, [this] { SimStepMItemClick(10); });
    connect(CLKStep100Btn, &QToolButton::clicked, this, [this] { SimStepMItemClick(100); });
    connect(CLKStepToBtn, &QToolButton::clicked, this, [this] { SimStepMItemClick(0); });
    connect(CLKSpeedComboBox, &QComboBox::activated, this, [this](int) { ApplySpeedText(); });
}

void TPrintF::setVisible(bool visible) {
    // The controls must stand before the base class shows the window, because showEvent uses Memo1
    // without a test.
    if (visible) EnsureControls();
    QWidget::setVisible(visible);
}

TPrintF::~TPrintF() {
    // The children outlive this part of the object: nothing of theirs may call back into it.
    if (auto* box = dynamic_cast<TSpeedComboBox*>(CLKSpeedComboBox)) box->OnDropDown = nullptr;
    // Takes this object out of its children as event filter and as receiver of their signals. Qt
    // deletes the children in the base class destructor, and a late focus or hide event would
    // otherwise reach members that are already destroyed.
    for (QObject* c : findChildren<QObject*>()) {
        c->removeEventFilter(this);
        c->disconnect(this);
    }
    // A newer console may have taken the place meanwhile; then the global and the installed
    // console are left to it.
    if (PrintF == this) {
        PrintF = nullptr;
        InstallConsole(nullptr);
    }
    if (EnginePtr) {
        EnginePtr->OnPauseChanged = nullptr;
        EnginePtr->OnSpeedChanged = nullptr;
    }
    std::lock_guard<std::recursive_mutex> lock(App().RunLock);
    ConsoleQueue.clear();
}

// Prefers the engine given to the constructor and falls back to the global one. The result can be
// null, so callers test it.
TSimMainF* TPrintF::Engine() {
    return EnginePtr ? EnginePtr.data() : SimMainF;
}

// ---------------------------------------------------------------------------------------------
// Lines.

void TPrintF::AddMessage(const std::string& text) {
    // A disabled console drops messages. The flag is a copy kept by changeEvent, since worker
    // threads must not ask the widget itself.
    if (!FormEnabled.load()) return;
    bool arm = false;
    {
        std::lock_guard<std::recursive_mutex> lock(App().RunLock);
        // When the queue is over its limit the new message is dropped and the older ones stay. The
        // comparison lets the queue reach kQueueLimit + 1 lines.
        if (ConsoleQueue.size() <= kQueueLimit) {
            if (App().IsRunning) {
                // "#" and the run time in ms before the message.
                std::string line(1, '#');
                // At run time 1200 the line reads "#1200 text"; ParseConsoleLine skips this prefix
                // again, up to the blank.
                line += std::to_string(uint32_t(SimState().SimTime));
                line += ' ';
                line += text;
                ConsoleQueue.push_back(std::move(line));
            } else
                ConsoleQueue.push_back(text);
            FlushPending = true;
            // A shown console has its timer running and picks up FlushPending by itself; a hidden
            // one needs the timer started. The arming is done after the lock is released.
            arm = !Shown.load();
        }
    }
    if (!arm) return;
    // The timer belongs to the user-interface thread: other threads ask it to arm itself.
    if (QThread::currentThread() == thread())
        ArmTimer();
    else
        QMetaObject::invokeMethod(
            this, [this] { ArmTimer(); }, Qt::QueuedConnection);
}

void TPrintF::ArmTimer() {
    // The first tick comes almost at once, so a hidden console appears without waiting a full 200
    // ms.
    PrintFUpdateDispTimer->setInterval(1);
    PrintFUpdateDispTimer->start();
}

void TPrintF::TrimQueueForErrors() {
    std::lock_guard<std::recursive_mutex> lock(App().RunLock);
    // Up to 9900 waiting lines are left alone. From 9901 on the whole queue is dropped and the
    // notice takes its place, which makes room for the lines to come.
    if (ConsoleQueue.size() < 9901) return;
    ConsoleQueue.clear();
    ConsoleQueue.push_back(kTrimNotice);
}

void TPrintF::CopyIcon(int n, TImg* image) {
    // Without the cursor module the image stays as the caller passed it.
    if (const TCursorDM* dm = CursorDM()) dm->CopyIcon(n, image);
}

void TPrintF::CopyIcon2x(int n, TImg* image) {
    if (const TCursorDM* dm = CursorDM()) dm->CopyIcon2x(n, image);
}

size_t TPrintF::QueuedCount() {
    std::lock_guard<std::recursive_mutex> lock(App().RunLock);
    return ConsoleQueue.size();
}

int TPrintF::MemoLineCount() const {
    return MemoLines;
}

std::string TPrintF::MemoLine(int i) const {
    if (!Memo1) return std::string();
    // A block is one memo line, counted from 0; an index outside the memo gives an empty string.
    const QTextBlock b = Memo1->document()->findBlockByNumber(i);
    return b.isValid() ? b.text().toStdString() : std::string();
}

void TPrintF::AppendToMemo(const std::string& lines) {
    EnsureControls();
    Memo1->appendPlainText(Q(lines));
    // Counted from the document because one message may hold several lines. An empty document
    // still has one block, hence the separate 0.
    MemoLines = Memo1->document()->isEmpty() ? 0 : Memo1->document()->blockCount();
}

void TPrintF::FlushMessages() {
    // Cleared before the queue is read: a message arriving during the flush sets it again and is
    // taken on the next tick. Clearing it at the end could lose that request.
    FlushPending = false;
    if (PrintFUpdateDispTimer->interval() != 200) PrintFUpdateDispTimer->setInterval(200);
    // An empty queue must not bring up a hidden console.
    if (QueuedCount() == 0) return;
    if (!Shown.load()) {
        // Not during a mouse gesture: the timer retries.
        if (DesktopButtonsHeld() != 0) {
            PrintFUpdateDispTimer->start();
            FlushPending = true;
            return;
        }
        // Has to be read before show(), which may make the console the active window.
        QWidget* previous = QApplication::activeWindow();
        show();
        // The foreground goes back to the window that had it.
        if (App().IsRunning && previous) previous->activateWindow();
    }
    // Worker threads append while we take lines: the queue is only touched under the lock.
    std::string block;
    int moved = 0;
    bool remain = false;
    {
        std::lock_guard<std::recursive_mutex> lock(App().RunLock);
        // Takes at most kLinesPerFlush messages, joined into one block so that the memo changes
        // once per tick. Each message counts as one line here; AppendToMemo corrects MemoLines
        // afterwards.
        while (moved < kLinesPerFlush && !ConsoleQueue.empty() && MemoLines + moved < kMemoLimit) {
            if (moved) block += '\n';
            block += ConsoleQueue.front();
            ConsoleQueue.pop_front();
            ++moved;
        }
    }
    if (moved) AppendToMemo(block);
    // The memo is full: the notice ends it (a multi-line message may step past the limit).
    const bool full = !MemoFull && MemoLines >= kMemoLimit;
    {
        std::lock_guard<std::recursive_mutex> lock(App().RunLock);
        // What is still waiting when the memo fills up is discarded.
        if (full) ConsoleQueue.clear();
        remain = !ConsoleQueue.empty();
    }
    if (full) {
        // Keeps the notice from being added twice. Later messages then stay in the queue, since
        // the loop above takes nothing from a full memo, until ClearMItemClick empties it.
        MemoFull = true;
        AppendToMemo(kMemoFullNotice);
    }
    if (remain) {
        if (App().IsRunning) MainForm().UpdateIfRunning();
        // The rest waits for the next tick, so a flood of messages is spread out and the window
        // keeps reacting between batches.
        FlushPending = true;
    }
}

void TPrintF::UpdateDispTimer() {
    QString caption = Q(kCaption);
    if (App().IsRunning) caption += QStringLiteral(" - #%1").arg(uint32_t(SimState().SimTime));
    // The title is set just when the text differs, which spares the window system a change on each
    // tick.
    if (windowTitle() != caption) setWindowTitle(caption);
    if (FlushPending.load()) FlushMessages();
}

// ---------------------------------------------------------------------------------------------
// Form events.

void TPrintF::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    Shown = true;
    Memo1->setTabStopDistance(QFontMetrics(Memo1->font()).horizontalAdvance(QLatin1Char(' ')) * 4);
    Memo1->viewport()->update();
    if (TSimMainF* engine = Engine()) ShowSpeed(engine->Speed);
    PrintFUpdateDispTimer->start();
}

void TPrintF::hideEvent(QHideEvent* e) {
    QWidget::hideEvent(e);
    // From now on the next message arms the timer again, so a console closed by the user comes
    // back when something new is said.
    Shown = false;
    PrintFUpdateDispTimer->stop();
    setWindowTitle(Q(kCaption));
}

void TPrintF::keyPressEvent(QKeyEvent* e) {
    ForwardKeyDown(this, e->key(), e->modifiers());
    QWidget::keyPressEvent(e);
}

void TPrintF::changeEvent(QEvent* e) {
    if (e->type() == QEvent::EnabledChange) FormEnabled = isEnabled();
    QWidget::changeEvent(e);
}

bool TPrintF::eventFilter(QObject* o, QEvent* e) {
    const bool speedBox = o == CLKSpeedComboBox || (CLKSpeedComboBox && o == CLKSpeedComboBox->lineEdit());
    if (speedBox) {
        if (e->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(e);
            if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter || k->key() == Qt::Key_Escape) {
                // These keys end the input. Returning true keeps the box from handling them too;
                // SpeedBoxKey passes them to the main form. Other characters are forwarded and
                // still typed into the box.
                SpeedBoxKey(k->key());
                return true;
            }
            if (!k->text().isEmpty()) ForwardKeyPress(this, char16_t(k->text().at(0).unicode()));
        } else if (e->type() == QEvent::FocusOut) {
            // Leaving the box applies the typed text as Enter does.
            ApplySpeedText();
        } else if (e->type() == QEvent::Show || e->type() == QEvent::Hide) {
            // nothing: the drop-down list is a separate window
        }
        return false;
    }
    if (o == Memo1 || (Memo1 && o == Memo1->viewport())) {
        switch (e->type()) {
        case QEvent::KeyPress: {
            auto* k = static_cast<QKeyEvent*>(e);
            ForwardKeyDown(this, k->key(), k->modifiers());
            if (!k->text().isEmpty()) ForwardKeyPress(this, char16_t(k->text().at(0).unicode()));
            // Ctrl+A has been forwarded to the main form at this point and selects the memo's text
            // as well.
            if (k->key() == Qt::Key_A && (k->modifiers() & Qt::ControlModifier)) {
                Memo1->selectAll();
                return true;
            }
            // The memo takes the key itself; one it does not use goes no further, so that the
            // console's own key handler does not hand it to the main window a second time.
            static_cast<QObject*>(Memo1)->event(e);
            e->accept();
            return true;
        }
        case QEvent::KeyRelease:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            // After the memo has moved its caret.
            QTimer::singleShot(0, this, [this] { Memo1Click(); });
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(o, e);
}

// ---------------------------------------------------------------------------------------------
// Tool bar.

int TPrintF::ShowSpeed(int n) {
    EnsureControls();
    // Brings the speed into 1 to 99999 and returns what is shown, so callers use the corrected
    // value: 0 becomes "1:低速", 250 becomes "250:高速".
    n = std::clamp(n, 1, 99999);
    const char* suffix = n == 100 ? ":標準" : n < 100 ? ":低速" : ":高速";
    CLKSpeedComboBox->setEditText(QString::number(n) + Q(suffix));
    return n;
}

void TPrintF::ApplySpeedText() {
    EnsureControls();
    // The number before the colon counts, so a list entry and a bare typed number work alike:
    // "10:低速" and "10" both give 10. The box is then rewritten in full form.
    const int n = ShowSpeed(LeadingInt(CLKSpeedComboBox->currentText().toStdString()));
    TSimMainF* engine = Engine();
    if (engine && n != engine->Speed) engine->SetRunSpeed(n);
    if (CLKSpeedComboBox->lineEdit()) CLKSpeedComboBox->lineEdit()->selectAll();
}

void TPrintF::SpeedBoxKey(int key) {
    EnsureControls();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        ForwardKeyPress(this, u'\r');
        ApplySpeedText();
    } else if (key == Qt::Key_Escape) {
        ForwardKeyPress(this, char16_t(27));
        // The emptied text reads as 0, which ShowSpeed raises to 1, so Escape sets the slowest
        // speed.
        CLKSpeedComboBox->setEditText(QString());
        ApplySpeedText();
    }
}

void TPrintF::ClearMItemClick() {
    FlushPending = true;
    {
        std::lock_guard<std::recursive_mutex> lock(App().RunLock);
        // Lines still waiting go too, otherwise the next tick would put old messages into the
        // cleared memo.
        ConsoleQueue.clear();
    }
    if (Memo1) Memo1->clear();
    MemoLines = 0;
    MemoFull = false;
}

void TPrintF::ResetBtnClick() {
    TSimMainF* engine = Engine();
    if (!App().IsRunning || !engine) {
        AddMessage("ﾘｾｯﾄ動作は、実行中以外は出来ません。");
        return;
    }
    AddMessage("ﾘｾｯﾄ動作(ｱﾆﾒｰｼｮﾝ停止と@SimTime=0と実行再開）を行います。");
    // Taken before the stop, so that the restart gets the same root whatever StopRun does to the
    // state.
    TObj* root = SimState().RootObj;
    engine->StopRun(false, true);
    engine->StartRun(root, false);
}

void TPrintF::PauseMItemClick() {
    TRunEngineState& s = SimState();
    if (TSimMainF* engine = Engine())
        engine->UserTogglePause();
    else
        SimMain().UserTogglePause();
    // Read back from the engine state after the request, because the click has already toggled the
    // button on its own.
    PauseDown = s.Paused != 0;
    if (PauseBtn) PauseBtn->setChecked(PauseDown);
}

void TPrintF::TraceBtnClick() {
    EnsureControls();
    SimState().TraceMode = TraceBtn->isChecked() ? 1 : 0;
}

void TPrintF::SimStepMItemClick(int step) {
    TSimMainF* engine = Engine();
    if (!App().IsRunning || !engine) {
        AddMessage("ｽﾃｯﾌﾟ実行は、実行を開始してから行って下さい。");
        return;
    }
    TRunEngineState& s = SimState();
    // The run is paused before the time is read and stays paused if the dialog below is cancelled.
    if (!s.Paused) engine->UserTogglePause();
    const uint32_t now = uint32_t(s.SimTime);
    // A fixed step counts from the present time: 10 at 1200 gives 1210. Step 0 means the user
    // enters the target itself, as an absolute time.
    uint32_t target = now + uint32_t(step);
    if (step == 0) {
        // The dialog gives the initial text back when cancelled: stepping to now does nothing.
        const std::string initial = std::to_string(now);
        const std::string answer = InputTextDialog("SimTimeの入力 (指定SimTimeまで実行)", initial, 2);
        if (answer.empty() || answer == initial) return;
        size_t i = 0;
        while (i < answer.size() && answer[i] == ' ')
            ++i;
        size_t j = answer.size();
        while (j > i && answer[j - 1] == ' ')
            --j;
        const std::string digits = answer.substr(i, j - i);
        // Ten digits are enough for 4294967295, and the length test keeps std::stoull from
        // overflowing. A ten-digit value above that, such as 9999999999, is refused by the range
        // test below.
        bool ok = !digits.empty() && digits.size() <= 10 &&
                  std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
        const uint64_t v = ok ? std::stoull(digits) : 0;
        if (!ok || v > 0xFFFFFFFFull) {
            ShowErrorBox("'" + answer + "' は正しい整数値ではありません。");
            return;
        }
        target = uint32_t(v);
    }
    AddMessage("ｽﾃｯﾌﾟ実行を行います。( SimTime->#" + std::to_string(target) + " )");
    engine->RunUntil(target);
}

void TPrintF::SaveMItemClick() {
    // The hold must be paired with the release at the end; the failures in between show a box and
    // fall through to it instead of returning.
    HoldRunForDialog(true);
    TFileDlgRequest request;
    request.save = true;
    request.folder = App().UserDataDir;
    request.fileName = "print.txt";
    request.defaultExt = "txt";
    request.filter = "ﾃｷｽﾄﾌｧｲﾙ (*.txt)|*.txt";
    request.overwritePrompt = true;
    std::string path;
    if (DialogHost().FileDialog(request, path) && !path.empty()) {
        QFile f(Q(path));
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
            QString text = Memo1 ? Memo1->toPlainText() : QString();
            // The memo's text has no line end after its last line, so one is added; an empty memo
            // gives an empty file.
            if (!text.isEmpty()) text += QLatin1Char('\n');
            const QByteArray bytes = text.toUtf8();
            const bool ok = f.write(bytes) == bytes.size();
            f.close();
            if (ok)
                DesktopOpenFile(path);
            else
                ShowErrorBox(path + " に書き込めません。");
        } else {
            ShowErrorBox(path + " を作成できません。");
        }
    }
    HoldRunForDialog(false);
}

void TPrintF::SoundVolumeMItemClick() {
    HoldRunForDialog(true);
    ShowProgressText("ファイルを開いています", false);
    ShowProgress("ファイルを開いています", -1);
    DesktopLaunchVolumeControl();
    ShowProgressText("", false);
    // Keep the run held while the volume control opens (at most 10 s, while we stay active).
    for (int k = 0; k < 100 && isActiveWindow(); ++k) {
        platform::SleepMs(100);
        // Event handling lets the console notice that it is no longer active, which ends the wait
        // early once the volume control is in front.
        QCoreApplication::processEvents();
    }
    HoldRunForDialog(false);
}

void TPrintF::Memo1Click() {
    if (!Memo1) return;
    const QTextCursor c = Memo1->textCursor();
    // Takes the whole line the caret is in, wherever in it the click fell.
    const std::string line = c.block().text().toStdString();
    std::string path;
    int lineNo = 0;
    ParseConsoleLine(line, path, lineNo);
    if (path.empty()) return;
    // The path is looked up in the running root first, or in the open document when nothing runs.
    // A line that names no part, or a program not in board mode, ends here without a message.
    TObj* root = SimState().RootObj ? SimState().RootObj : App().OpenDoc;
    TObj* part = root ? TObj::FindByPath(root, path) : nullptr;
    if (!part || !App().BoardMode) return;
    if (SimState().FocusObj != part) SimMain().SetFocusObj(part);
    Inspector().ShowScriptAtLine(part, lineNo);
}

void TPrintF::SetMemoFontSize(int pixels) {
    if (pixels <= 0) return;
    // Kept even when there is no memo yet, so that EnsureControls can apply it.
    MemoPixelSize = pixels;
    if (!Memo1) return;
    QFont f = Memo1->font();
    f.setPixelSize(pixels);
    Memo1->setFont(f);
}
