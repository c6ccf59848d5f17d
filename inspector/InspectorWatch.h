// The inspector's listener on the open document's change stream: what its windows show afresh
// when the document changes.
#pragma once

#include "model/DocumentListener.h"

class TInspectorWatch : public TDocumentListener {
public:
    // A removed part leaves the part information window: the window shows the run's root in
    // its place when it showed the part, and its lists afresh.
    void PartRemoved(TObj* part, TObj* replacement) override;
};

// Registers the inspector's listener on the open document's change stream while a window that
// follows the document exists (the part information window, the find window), and takes it off
// when none does: with no such window every change costs nothing. The windows call it when they
// are made and when they go.
void UpdateInspectorWatch();
// Takes it off (the inspector's services are uninstalled).
void RemoveInspectorWatch();
