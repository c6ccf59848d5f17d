// The inspector's listeners on the open document's change stream: what its windows show afresh
// when the document changes, and the trace of the watched values.
#pragma once

#include "model/DocumentListener.h"

class TInspectorWatch : public TDocumentListener {
public:
    // A removed part leaves the part information window: the window shows the run's root in
    // its place when it showed the part, and its lists afresh.
    void PartRemoved(TObj* part, TObj* replacement) override;
};

// Registers the inspector's listener of the tree on the open document's change stream while a
// window that follows the document exists (the part information window, the find window), and
// the watch list's trace, a listener of everything, while the part information window exists
// and its watch list holds something; takes them off when their windows or watches go: with no
// watch the run's changes cost nothing. The windows call it when they are made and when they
// go, the watch list when it changes.
void UpdateInspectorWatch();
// Takes them off (the inspector's services are uninstalled).
void RemoveInspectorWatch();
