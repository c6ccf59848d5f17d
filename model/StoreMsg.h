// Messages, questions and progress of the document store.
//
// The store shows its errors through the helper module's message boxes. Until those are
// connected, every message goes through this seam: the handler installed by the application
// (or by a test) receives the exact text; the default records it and shows nothing.
// StoreLastMessage always holds the last text shown, so callers and tests can inspect it.
#pragma once

#include <functional>
#include <string>

enum class TStoreMsgKind { Error, Info, Warning, Confirm };

// Shows a message; for Confirm returns true for "Yes". Other kinds return true.
bool StoreMessage(TStoreMsgKind kind, const std::string& text);
inline void StoreError(const std::string& text) { StoreMessage(TStoreMsgKind::Error, text); }

// Installs the handler (empty function restores the default, which answers "No" to questions).
void SetStoreMsgHandler(std::function<bool(TStoreMsgKind, const std::string&)> handler);

// Last text shown through StoreMessage, and how many were shown since the last reset.
extern std::string StoreLastMessage;
extern int StoreMessageCount;
void ResetStoreMessages();

// Progress of long store operations (caption, percentage 0..100). Returns true when the user
// asked to cancel. The default shows nothing and never cancels.
bool StoreProgress(const std::string& caption, int percent);
void StoreProgressEnd();
void SetStoreProgressHandler(std::function<bool(const std::string&, int)> handler,
                             std::function<void()> endHandler = {});
