#include "inspector/InspectorWatch.h"

#include "inspector/FindObj.h"
#include "inspector/HintEdit.h"
#include "model/Host.h"

void TInspectorWatch::PartRemoved(TObj* part, TObj* /*replacement*/) {
    // The window leaves a part that goes (and its subtree) for the run's root.
    if (THintEditF* w = HintEditF()) w->OnPartRemoved(part);
    // The search window lets go of the part and its descendants, hidden or shown.
    if (TFindObjF* w = FindObjF()) w->OnObjDeleted(part, nullptr);
    TInspectorServices& inspector = Inspector();
    if (inspector.HintEditExists()) inspector.SetRefresh();
}

namespace {
TInspectorWatch gWatch;
}

void UpdateInspectorWatch() {
    if (HintEditF() || FindObjF())
        App().Changes.AddListener(&gWatch); // once: a listener already there stays as it is
    else
        App().Changes.RemoveListener(&gWatch);
}

void RemoveInspectorWatch() { App().Changes.RemoveListener(&gWatch); }
