/*
 * Shows hint text in a small read-only tool window that stays on top of the others. One window is
 * made on the first call of HintWinF() and kept; HintWinShown and HintWinMade look at the same
 * pointer without creating it. Visibility and the main form's HintMode are tied together:
 * ShowFromMenu switches mode 0 to 5, while minimising hides the window and sets the mode to 0.
 * Each time the program shows the window it starts with its own help text, which stays until
 * SetText replaces it.
 */
#include "inspector/HintWin.h"

#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>

#include "shell/AppGlobals.h"
#include "shell/MainForRun.h"

namespace {

const char* const kOwnHint =
    "ﾋﾝﾄｳｨﾝﾄﾞｳ\nﾏｳｽ位置の部品（部品名＋ﾒﾓ）や道具等に合わせてﾋﾝﾄが表示されます。\n\n[X]閉じるﾎﾞﾀﾝでﾎﾟｯﾌﾟｱｯﾌﾟ表示に戻ります。\n"
    "[_]最小化ﾎﾞﾀﾝでﾋﾝﾄ表示なしになります。\n\nﾋﾝﾄｳｨﾝﾄﾞｳには。ﾎﾟｯﾌﾟｱｯﾌﾟﾋﾝﾄ表示より多くの行が表示されます。"
    "ﾎﾟｯﾌﾟｱｯﾌﾟ表示ではﾋﾝﾄの最初の空白行までの部分だけが表示されます。";
const char* const kFont = "ＭＳ Ｐゴシック";

THintWinF* gHintWinF = nullptr;

} // namespace

THintWinF::THintWinF(QWidget* owner) : TInspectorWindow(owner) {
    setObjectName("HintWinF");
    setWindowTitle(QString::fromUtf8("ヒント"));
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    // Translucent where the desktop composites.
    setWindowOpacity(234.0 / 255.0);
    setToolTip(QString::fromUtf8(kOwnHint));
    QFont f{QString::fromUtf8(kFont)};
    f.setPointSize(12);
    setFont(f);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    Memo = new QPlainTextEdit(this);
    Memo->setObjectName("Memo");
    Memo->setReadOnly(true);
    QPalette p = Memo->palette();
    p.setColor(QPalette::Base, QColor(0xED, 0xEF, 0x96));
    Memo->setPalette(p);
    QFont mf{QString::fromUtf8(kFont)};
    mf.setPixelSize(15);
    Memo->setFont(mf);
    // Keys typed here act on the board.
    WatchKeys(Memo);
    v->addWidget(Memo);
    resize(314, 296);
    // Replaces the 15 px set above when the main form has a positive font size.
    if (TMainForRunF* form = AppGlobals().MainForRunF) SetEditorFontSize(form->EditorFontSize);
}

void THintWinF::ShowFromMenu() {
    if (TMainForRunF* form = AppGlobals().MainForRunF; form && form->HintMode == 0) form->SetHintMode(5);
    // Takes away the minimised bit alone; with it still set, show() would bring the window up
    // minimised.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
}

void THintWinF::SetText(const std::string& text) {
    const QString t = QString::fromStdString(text);
    // An unchanged text is not written again, which keeps the scroll position and the selection.
    if (Memo->toPlainText() != t) Memo->setPlainText(t);
}

void THintWinF::SetEditorFontSize(int size) {
    if (size <= 0) return;
    QFont f = Memo->font();
    // The hint is 2 px larger than the editor's font: size 13 gives 15.
    f.setPixelSize(size + 2);
    Memo->setFont(f);
}

void THintWinF::showEvent(QShowEvent* e) {
    TInspectorWindow::showEvent(e);
    // Spontaneous events come from the window system, for instance on restoring, and must not
    // overwrite the hint on display.
    if (e->spontaneous()) return;
    // First shown centred on the screen; afterwards it keeps its place.
    if (!Placed) {
        Placed = true;
        if (const QScreen* s = QGuiApplication::primaryScreen()) move(s->availableGeometry().center() - rect().center());
    }
    SetText(kOwnHint);
}

void THintWinF::Minimised() {
    hide();
    // The mode is changed only if it is not 0 yet, so it does no harm when both resizeEvent and
    // changeEvent lead here.
    if (TMainForRunF* form = AppGlobals().MainForRunF; form && form->HintMode != 0) form->SetHintMode(0);
}

void THintWinF::resizeEvent(QResizeEvent* e) {
    TInspectorWindow::resizeEvent(e);
    // A window shrunk to 9 px or less counts as minimised. The visibility test leaves out resizes
    // before showing and after hiding.
    if (isVisible() && (width() <= 9 || height() <= 9)) Minimised();
}

void THintWinF::changeEvent(QEvent* e) {
    TInspectorWindow::changeEvent(e);
    if (e->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized)) Minimised();
}

THintWinF& HintWinF() {
    if (!gHintWinF) gHintWinF = new THintWinF(nullptr);
    return *gHintWinF;
}

bool HintWinShown() { return gHintWinF && gHintWinF->isVisible(); }

THintWinF* HintWinMade() { return gHintWinF; }
