#include "model/StoreMsg.h"

#include "model/MsgBox.h"
#include "model/Progress.h"

std::string StoreLastMessage;
int StoreMessageCount = 0;

namespace {
std::function<bool(TStoreMsgKind, const std::string&)> gMsgHandler;
std::function<bool(const std::string&, int)> gProgressHandler;
std::function<void()> gProgressEnd;
bool gOpenedSession = false;
} // namespace

bool StoreMessage(TStoreMsgKind kind, const std::string& text) {
    StoreLastMessage = text;
    ++StoreMessageCount;
    if (gMsgHandler) return gMsgHandler(kind, text);
    // Without an installed handler the store talks through the helper module's boxes (which
    // answer silently when no window system is up).
    switch (kind) {
    case TStoreMsgKind::Error: ShowErrorBox(text); return true;
    case TStoreMsgKind::Info: ShowInfoBox(text); return true;
    case TStoreMsgKind::Warning: ShowWarningBox(text); return true;
    case TStoreMsgKind::Confirm: return AskYesNo(text);
    }
    return true;
}

void SetStoreMsgHandler(std::function<bool(TStoreMsgKind, const std::string&)> handler) {
    gMsgHandler = std::move(handler);
}

void ResetStoreMessages() {
    StoreLastMessage.clear();
    StoreMessageCount = 0;
}

bool StoreProgress(const std::string& caption, int percent) {
    if (gProgressHandler) return gProgressHandler(caption, percent);
    // Default: the helper module's progress window, opening a session when none is open.
    if (!HasProgressText()) {
        ShowProgressText(caption, true);
        gOpenedSession = true;
    }
    return ShowProgress(caption, percent);
}

void StoreProgressEnd() {
    if (gProgressEnd) {
        gProgressEnd();
    } else if (gOpenedSession) {
        gOpenedSession = false;
        ShowProgressText("", false);
    }
}

void SetStoreProgressHandler(std::function<bool(const std::string&, int)> handler,
                             std::function<void()> endHandler) {
    gProgressHandler = std::move(handler);
    gProgressEnd = std::move(endHandler);
}
