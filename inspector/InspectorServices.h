// The inspector's side of the model's inspector seam (TInspectorServices): what the inspector
// subsystem offers the lower folders so far.
#pragma once

#include "inspector/InspectorDialogs.h"

class TInspectorSeam : public TInspectorDialogs {
public:
    void MergeChildScripts(TObj* part, bool intoParent) override;
    TObj* RecordScreen(TObj* parent) override;
};

// Installs the inspector's seam object as the model's inspector services.
void InstallInspectorServices();
