// The main window's child controls (the live controls of control parts) kept hidden while the
// board's scissors is current, so that the cut works on what the board shows.
#include <algorithm>

#include <QWidget>

#include "shell/MainForRun.h"

void TMainForRunF::ShowChildControls(bool show) {
    if (!show) {
        if (SuspendedControls) return;
        SuspendedControls = std::make_unique<std::vector<QPointer<QWidget>>>();
        for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (child->isWindow() || child->isHidden()) continue;
            child->hide();
            SuspendedControls->push_back(child);
        }
        return;
    }
    if (!SuspendedControls) return;
    // The list goes first: showing a control may bring another call here.
    const std::unique_ptr<std::vector<QPointer<QWidget>>> kept = std::move(SuspendedControls);
    for (const QPointer<QWidget>& child : *kept)
        if (child && child->parentWidget() == this) child->show();
}

bool TMainForRunF::HoldChildControl(void* control) {
    if (!SuspendedControls) return false;
    auto* widget = static_cast<QWidget*>(control);
    // Controls of other windows are not this form's to keep.
    if (!widget || widget->parentWidget() != this) return false;
    if (std::find(SuspendedControls->begin(), SuspendedControls->end(), widget) == SuspendedControls->end())
        SuspendedControls->push_back(widget);
    return true;
}

bool TMainForRunF::ReleaseChildControl(void* control) {
    if (!SuspendedControls) return false;
    auto* widget = static_cast<QWidget*>(control);
    if (!widget || widget->parentWidget() != this) return false;
    std::erase(*SuspendedControls, widget);
    return true;
}
