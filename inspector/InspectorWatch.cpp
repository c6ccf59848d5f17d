#include "inspector/InspectorWatch.h"

#include "inspector/FindObj.h"
#include "inspector/HintEdit.h"
#include "inspector/WatchList.h"
#include "model/Host.h"
#include "script/ExecBinding.h"

void TInspectorWatch::PartRemoved(TObj* part, TObj* /*replacement*/) {
    // The window leaves a part that goes (and its subtree) for the run's root.
    if (THintEditF* w = HintEditF()) w->OnPartRemoved(part);
    // The search window lets go of the part and its descendants, hidden or shown.
    if (TFindObjF* w = FindObjF()) w->OnObjDeleted(part, nullptr);
    TInspectorServices& inspector = Inspector();
    if (inspector.HintEditExists()) inspector.SetRefresh();
}

namespace {

// A published entry that is watched prints the interpreter's calls with its new value.
class TWatchTrace : public TDocumentListener {
public:
    void EntryPublished(TExecDM* exec, TObj* executing, int entry, int flags, void* holder, int depth) override {
        TraceWatchedVar(exec, ExecBinding().EntryName(executing, entry), flags, holder, depth);
    }
};

TInspectorWatch gWatch;
TWatchTrace gTrace;

} // namespace

void UpdateInspectorWatch() {
    // Adding one already there does nothing.
    if (HintEditF() || FindObjF())
        App().Changes.AddListener(&gWatch, TListenTo::Tree);
    else
        App().Changes.RemoveListener(&gWatch);
    if (HintEditF() && !WatchList().Empty())
        App().Changes.AddListener(&gTrace);
    else
        App().Changes.RemoveListener(&gTrace);
}

void RemoveInspectorWatch() {
    App().Changes.RemoveListener(&gWatch);
    App().Changes.RemoveListener(&gTrace);
}
