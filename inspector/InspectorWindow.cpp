/*
 * Implements key forwarding and modal showing for the inspector's tool windows, plus a preview
 * timer and a combo box. Keys typed in watched controls arrive through eventFilter, those of the
 * window itself through keyPressEvent, and both go on to the main form. ShowModalUntilHidden and
 * hideEvent share ModalLoop, which is set only while a modal run lasts.
 */
#include "inspector/InspectorWindow.h"

#include <QEventLoop>
#include <QHideEvent>
#include <QKeyEvent>

#include "model/MsgBox.h"
#include "shell/AppGlobals.h"
#include "shell/MainForRun.h"
#include "shell/MainInputKeys.h"

TInspectorWindow::TInspectorWindow(QWidget* owner)
    : QWidget(owner ? owner : AppGlobals().MainForRunF, Qt::Tool | Qt::WindowStaysOnTopHint) {}

void TInspectorWindow::PlaceNearCursor() { ::PlaceNearCursor(this, false); }

void TInspectorWindow::ForwardKeyToMainForm(QObject* source, const QKeyEvent& e) {
    TMainForRunF* form = AppGlobals().MainForRunF;
    if (!form) return;
    int key = QtKeyToVirtualKey(e.key(), e.modifiers());
    if (key != 0) form->ForwardKeyDown(source, key, true, ShiftFromModifiers(e.modifiers()));
    const QString text = e.text();
    // Control characters and DEL go on as a key down only: Enter (0x0D) sends no key press, while
    // "a" (0x61) sends both. Only the first UTF-16 unit of the text is passed.
    if (!text.isEmpty() && text.at(0).unicode() >= 0x20 && text.at(0).unicode() != 0x7F) {
        char16_t ch = char16_t(text.at(0).unicode());
        form->ForwardKeyPress(source, ch, true);
    }
}

void TInspectorWindow::WatchKeys(QWidget* control) { control->installEventFilter(this); }

bool TInspectorWindow::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (ForwardsKey(watched, *k)) ForwardKeyToMainForm(this, *k);
        // Forwarding has already happened here, so swallowing the key keeps it from the control
        // but not from the main form.
        if (ControlKey(watched, k)) return true;
    }
    return QWidget::eventFilter(watched, e);
}

void TInspectorWindow::keyPressEvent(QKeyEvent* e) {
    ForwardKeyToMainForm(this, *e);
    QWidget::keyPressEvent(e);
}

void TInspectorWindow::ShowModalUntilHidden(const std::function<void()>& prepare) {
    if (ModalLoop) return;
    // Qt applies a changed modality only when a window is shown anew, so a visible window is
    // hidden first. ModalLoop is still null at this point, so this hide ends no loop.
    if (isVisible()) hide();
    if (prepare) prepare();
    setWindowModality(Qt::ApplicationModal);
    QEventLoop loop;
    ModalLoop = &loop;
    show();
    raise();
    activateWindow();
    loop.exec();
    ModalLoop = nullptr;
    setWindowModality(Qt::NonModal);
}

void TInspectorWindow::hideEvent(QHideEvent* e) {
    QWidget::hideEvent(e);
    // A spontaneous hide comes from the window system, such as minimising, and must not end the
    // modal run.
    if (!e->spontaneous() && ModalLoop) ModalLoop->quit();
}

TPreviewTimer::TPreviewTimer(QObject* owner, int intervalMs, std::function<void()> run)
    : Timer(owner), Run(std::move(run)) {
    Timer.setSingleShot(true);
    Timer.setInterval(intervalMs);
    QObject::connect(&Timer, &QTimer::timeout, [this] {
        if (Run) Run();
    });
}

void TPreviewTimer::Flush() {
    if (!Timer.isActive()) return;
    // Stopping before Run keeps the timeout from running the same rebuild a second time.
    Timer.stop();
    if (Run) Run();
}

void TListComboBox::showPopup() {
    if (TMainForRunF* form = AppGlobals().MainForRunF) form->SuppressHints(true);
    QComboBox::showPopup();
}

void TListComboBox::hidePopup() {
    QComboBox::hidePopup();
    if (TMainForRunF* form = AppGlobals().MainForRunF) form->SuppressHints(false);
}
