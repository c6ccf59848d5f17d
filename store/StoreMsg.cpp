/*
 * Passes the store's messages and progress to replaceable handlers, and records the last text and
 * a running count before the message handler is called.
 */
#include "store/StoreMsg.h"

std::string StoreLastMessage;
int StoreMessageCount = 0;

namespace {
std::function<bool(TStoreMsgKind, const std::string&)> gMsgHandler;
std::function<bool(const std::string&, int)> gProgressHandler;
std::function<void()> gProgressEnd;
} // namespace

bool StoreMessage(TStoreMsgKind kind, const std::string& text) {
    StoreLastMessage = text;
    ++StoreMessageCount;
    if (gMsgHandler) return gMsgHandler(kind, text);
    // With no handler, a Confirm counts as refused and the other kinds return true.
    return kind != TStoreMsgKind::Confirm;
}

void SetStoreMsgHandler(std::function<bool(TStoreMsgKind, const std::string&)> handler) {
    // An empty function brings back the default answers.
    gMsgHandler = std::move(handler);
}

void ResetStoreMessages() {
    StoreLastMessage.clear();
    StoreMessageCount = 0;
}

bool StoreProgress(const std::string& caption, int percent) {
    return gProgressHandler ? gProgressHandler(caption, percent) : false;
}

void StoreProgressEnd() {
    if (gProgressEnd) gProgressEnd();
}

void SetStoreProgressHandler(std::function<bool(const std::string&, int)> handler,
                             std::function<void()> endHandler) {
    // Both handlers are replaced together, so an empty endHandler drops the earlier one.
    gProgressHandler = std::move(handler);
    gProgressEnd = std::move(endHandler);
}
