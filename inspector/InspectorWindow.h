// Inspector window base (TInspectorWindow): what every tool window of the inspector shares. It
// stays above the main window, is placed at the mouse cursor, passes the keys it does not use on
// to the main window so that the board's keys keep working, and guards its change handlers with
// a busy flag while it fills its own controls. TPreviewTimer is the one-shot timer that rebuilds
// a preview after the last of a run of changes.
#pragma once

#include <functional>

#include <QComboBox>
#include <QTimer>
#include <QWidget>

class QKeyEvent;

class TInspectorWindow : public QWidget {
public:
    // owner null: the main window (when there is one).
    explicit TInspectorWindow(QWidget* owner = nullptr);

    // Centres the window on the mouse cursor, kept inside the work area.
    void PlaceNearCursor();

    // Passes a key to the main window as a key down (and a key press for a character).
    static void ForwardKeyToMainForm(QObject* source, const QKeyEvent& e);

    // Key presses in control pass through ForwardsKey and ControlKey (below).
    void WatchKeys(QWidget* control);

    // Hides the window, runs prepare, shows it application-modal and returns once it is hidden
    // again. Nothing while it already runs modally.
    void ShowModalUntilHidden(const std::function<void()>& prepare);

    // While set, the change handlers of the window do nothing (the window fills its controls).
    bool Busy() const { return BusyCount > 0; }
    class TBusy {
    public:
        explicit TBusy(TInspectorWindow& w) : W(w) { ++W.BusyCount; }
        ~TBusy() { --W.BusyCount; }
        TBusy(const TBusy&) = delete;
        TBusy& operator=(const TBusy&) = delete;

    private:
        TInspectorWindow& W;
    };

protected:
    // Whether a key press in a watched control goes to the main window first (default: every key).
    virtual bool ForwardsKey(QObject* /*control*/, const QKeyEvent& /*e*/) { return true; }
    // The window's own handling of a key press in a watched control; true swallows it.
    virtual bool ControlKey(QObject* /*control*/, QKeyEvent* /*e*/) { return false; }

    bool eventFilter(QObject* watched, QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    // Ends a modal show.
    void hideEvent(QHideEvent* e) override;

private:
    int BusyCount = 0;
    class QEventLoop* ModalLoop = nullptr;
};

// A one-shot timer that every change re-arms; Run is called once the changes stop for the
// interval. Flush runs a pending rebuild at once.
class TPreviewTimer {
public:
    TPreviewTimer(QObject* owner, int intervalMs, std::function<void()> run);
    void Arm() { Timer.start(); }
    bool Pending() const { return Timer.isActive(); }
    void Flush();

private:
    QTimer Timer;
    std::function<void()> Run;
};

// A combo box that turns the application's hints off while its list is dropped down.
class TListComboBox : public QComboBox {
public:
    using QComboBox::QComboBox;
    void showPopup() override;
    void hidePopup() override;
};
