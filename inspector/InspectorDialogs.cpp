#include "inspector/InspectorDialogs.h"

#include "inspector/ColorEditDialog.h"
#include "inspector/SoundEditWindow.h"
#include "inspector/TextEdit.h"
#include "shell/CommandQueue.h"

namespace {
// The editor exists once it was shown for a part.
bool EditorMade = false;
}

bool TInspectorDialogs::ColorDialog(TObj* part) { return RunColorDialog(part); }

int TInspectorDialogs::PickColor(uint32_t& colour, const std::string& caption) {
    return PickColorDialog(colour, caption) ? 1 : 0;
}

bool TInspectorDialogs::TextEditVisible() { return EditorMade && TextEditF().isVisible(); }

void TInspectorDialogs::RunEditorCommand(int command, TObj* part) {
    if (command == mcTextEdit && EditorMade) TextEditF().RefitTextObj(part);
}

void TInspectorDialogs::SoundEditor(TObj* part) { RunSoundEditor(part); }

bool TInspectorDialogs::EditNewSound(TObj* part) { return RunSoundEditorOnNewPart(part); }
