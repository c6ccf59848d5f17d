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

// Registers the inspector's listener on the open document's change stream (once).
void InstallInspectorWatch();
// Takes it off again (tests).
void RemoveInspectorWatch();
