/*
 * Maps message dialog types and buttons to captions and modal results, and picks the host that
 * callers use for dialogs. DialogHost() decides anew on each call: an installed host wins, then
 * the Qt host if a QApplication exists, then a silent base host. The base host shows nothing and
 * answers a message with the result that Esc would give.
 */
#include "platform/DialogHost.h"

#include "platform/QtDialogHost.h"

#include <QApplication>
#include <thread>

const char* MsgDlgCaption(TMsgDlgType type) {
    switch (type) {
    case TMsgDlgType::Warning:
        return "警告";
    case TMsgDlgType::Error:
        return "エラー";
    case TMsgDlgType::Information:
        return "情報";
    case TMsgDlgType::Confirmation:
        return "確認";
    }
    return "";
}

const char* MsgDlgButtonCaption(TMsgDlgBtn button) {
    switch (button) {
    case mbYes:
        return "はい(&Y)";
    case mbNo:
        return "いいえ(&N)";
    case mbOK:
        return "OK";
    case mbCancel:
        return "キャンセル";
    case mbNoToAll:
        return "すべていいえ(&O)";
    case mbYesToAll:
        return "すべてはい(&A)";
    }
    return "";
}

int MsgDlgButtonResult(TMsgDlgBtn button) {
    switch (button) {
    case mbYes:
        return mrYes;
    case mbNo:
        return mrNo;
    case mbOK:
        return mrOk;
    case mbCancel:
        return mrCancel;
    case mbNoToAll:
        return mrNoToAll;
    case mbYesToAll:
        return mrYesToAll;
    }
    return mrNone;
}

// The order of the tests is the rule: Yes, No and Cancel together give mrCancel, Yes with No gives
// mrNo, and Yes alone falls through to mrOk.
int MsgDlgEscapeResult(unsigned buttons) {
    if (buttons & mbCancel) return mrCancel;
    if (buttons & mbNo) return mrNo;
    return mrOk;
}

int TDialogHost::ShowMessage(const TMessageDlgRequest& request) {
    return MsgDlgEscapeResult(request.buttons);
}

void TDialogHost::YieldTimeSlice() {
    std::this_thread::yield();
}

namespace {
TDialogHost gSilentHost;
// Not owned; null means that DialogHost() chooses the default.
TDialogHost* gInstalled = nullptr;
} // namespace

TDialogHost& DialogHost() {
    if (gInstalled) return *gInstalled;
    // Widgets need a QApplication; a QGuiApplication or QCoreApplication is not enough.
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) return QtDialogHost();
    return gSilentHost;
}

void InstallDialogHost(TDialogHost* host) {
    gInstalled = host;
}
