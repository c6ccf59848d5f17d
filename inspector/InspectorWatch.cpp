#include "inspector/InspectorWatch.h"

#include "model/Host.h"

void TInspectorWatch::PartRemoved(TObj* /*part*/, TObj* /*replacement*/) {
    TInspectorServices& inspector = Inspector();
    if (inspector.HintEditExists()) inspector.SetRefresh();
}

void InstallInspectorWatch() {
    static TInspectorWatch watch;
    App().Changes.AddListener(&watch);
}
