#include "inspector/InspectorServices.h"

#include "inspector/AddValLinkEqu.h"
#include "inspector/InspectorWatch.h"
#include "export/RecScreenF.h"

void TInspectorSeam::MergeChildScripts(TObj* part, bool intoParent) {
    AddValLinkEquF().MergeChildScripts(part, intoParent);
}

TObj* TInspectorSeam::RecordScreen(TObj* parent) { return RunScreenRecorder(parent); }

void InstallInspectorServices() {
    static TInspectorSeam seam;
    InstallInspector(&seam);
    InstallInspectorWatch();
}
