#include "shell/ExitPanel.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

#include <algorithm>

namespace {

int QtExitPanel(QWidget* parent, bool canSave) {
    QMessageBox box(parent);
    box.setWindowTitle(QStringLiteral("Pictavo終了"));
    box.setIcon(QMessageBox::Question);
    box.setText(canSave ? QStringLiteral("白板の内容をファイルに保存してから終了します。")
                        : QStringLiteral("保存なしで終了します。ﾌｧｲﾙは更新されません。"));
    QPushButton* save = nullptr;
    if (canSave) {
        save = box.addButton(QStringLiteral("保存して、終了"), QMessageBox::AcceptRole);
        save->setToolTip(QStringLiteral("白板の内容をファイルに保存してから終了します。"));
    }
    QPushButton* exit = box.addButton(QStringLiteral("保存なしで、終了"), QMessageBox::DestructiveRole);
    exit->setToolTip(QStringLiteral("保存なしで終了します。ﾌｧｲﾙは更新されません。"));
    QPushButton* cancel = box.addButton(QStringLiteral("キャンセル"), QMessageBox::RejectRole);
    box.setDefaultButton(save ? save : cancel);
    box.setEscapeButton(cancel);
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    // At the cursor, kept on its screen.
    box.adjustSize();
    QPoint at = QCursor::pos();
    if (QScreen* screen = QGuiApplication::screenAt(at)) {
        const QRect area = screen->availableGeometry();
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - box.width())));
        at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() - box.height())));
    }
    box.move(at);
    box.exec();
    if (save && box.clickedButton() == save) return 1;
    if (box.clickedButton() == exit) return 0;
    return -1;
}

TExitPanelFn gPanel = &QtExitPanel;

} // namespace

int ShowExitPanel(QWidget* parent, bool canSave) {
    return gPanel(parent, canSave);
}

void SetExitPanel(TExitPanelFn fn) {
    gPanel = fn ? fn : &QtExitPanel;
}
