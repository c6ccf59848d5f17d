/*
 * Passes the model's requests for property dialogs on to the functions and windows that run them.
 * The only state kept here is EditorMade: TextEditor sets it when it opens the global text editor,
 * and TextEditVisible and RunEditorCommand test it before they call TextEditF(), so asking about
 * the editor does not touch it before its first use.
 */
#include "inspector/InspectorDialogs.h"

#include "inspector/ColorEditDialog.h"
#include "inspector/RecEdit.h"
#include "inspector/SoundEditWindow.h"
#include "inspector/EffectEdit.h"
#include "inspector/TextBkColorEdit.h"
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

bool TInspectorDialogs::TextEditor(TObj* part, const TRect& screenRect, int flags, bool own, bool modal) {
    // Text parts use the global editor; a control's caption and a table's cells the second one.
    TTextEditF& editor = own ? OwnTextEditF() : TextEditF();
    // Opening the second editor leaves the flag alone, so TextEditVisible answers for the global
    // editor only.
    if (!own) EditorMade = true;
    editor.Open(part, screenRect, flags, modal);
    return true;
}

bool TInspectorDialogs::TextEditVisible() { return EditorMade && TextEditF().isVisible(); }

void TInspectorDialogs::RunEditorCommand(int command, TObj* part) {
    // With no editor opened yet, mcTextEdit fails this test, matches nothing below and has no
    // effect.
    if (command == mcTextEdit && EditorMade) TextEditF().RefitTextObj(part);
    else if (command == mcEffectEdit) RunEffectDialog(part);
    else if (command == mcTextBkColorEdit) RunTextBkColorDialog(part);
}

void TInspectorDialogs::SoundEditor(TObj* part) { RunSoundEditor(part); }

void TInspectorDialogs::RecEditor(TObj* part) { RunRecEditor(part); }

bool TInspectorDialogs::EditNewSound(TObj* part) { return RunSoundEditorOnNewPart(part); }
