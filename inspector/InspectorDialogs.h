// The property dialogs' side of the model's inspector seam: the colour dialog (part mode for the
// board's colour command, pick mode for every colour swatch), the rich-text editor, and the
// sound and recording editors.
#pragma once

#include "model/Host.h"

class TInspectorDialogs : public TInspectorServices {
public:
    bool ColorDialog(TObj* part) override;
    int PickColor(uint32_t& colour, const std::string& caption) override;
    bool TextEditor(TObj* part, const TRect& screenRect, int flags, bool own, bool modal) override;
    bool TextEditVisible() override;
    void RunEditorCommand(int command, TObj* part) override;
    void SoundEditor(TObj* part) override;
    void RecEditor(TObj* part) override;
    bool EditNewSound(TObj* part) override;
};
