#include "inspector/InspectorWatch.h"

#include "inspector/HintEdit.h"
#include "model/Host.h"

void TInspectorWatch::PartRemoved(TObj* part, TObj* /*replacement*/) {
    // The window leaves a part that goes (and its subtree) for the run's root.
    if (THintEditF* w = HintEditF()) w->OnPartRemoved(part);
    TInspectorServices& inspector = Inspector();
    if (inspector.HintEditExists()) inspector.SetRefresh();
}

void InstallInspectorWatch() {
    static TInspectorWatch watch;
    App().Changes.AddListener(&watch);
}
