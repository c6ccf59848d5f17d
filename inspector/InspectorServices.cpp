#include "inspector/InspectorServices.h"

#include "inspector/AddValLinkEqu.h"
#include "inspector/InspectorWatch.h"

void TInspectorSeam::MergeChildScripts(TObj* part, bool intoParent) {
    AddValLinkEquF().MergeChildScripts(part, intoParent);
}

void InstallInspectorServices() {
    static TInspectorSeam seam;
    InstallInspector(&seam);
    InstallInspectorWatch();
}
