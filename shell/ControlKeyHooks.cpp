// The keys typed into a control part's live control go to the main form with the part.
#include "shell/ControlKeyHooks.h"

#include <QKeyEvent>

#include "parts/control/ControlObjData.h"
#include "shell/AppGlobals.h"
#include "shell/MainForRun.h"
#include "shell/MainInputKeys.h"

// Fills the shared hook table. The three key event hooks look up RunForm at each call instead of
// capturing it, so installing needs no form yet, and a key that arrives while RunForm is null is
// ignored.
void InstallControlKeyHooks() {
    TControlKeyHooks& hooks = ControlKeyHooks();
    hooks.KeyDown = [](TObj* part, int& key, int shift) {
        if (TMainForRunF* form = AppGlobals().RunForm) form->ControlKeyDown(part, key, shift);
    };
    hooks.KeyPress = [](TObj* part, char16_t& key) {
        if (TMainForRunF* form = AppGlobals().RunForm) form->ControlKeyPress(part, key);
    };
    hooks.KeyUp = [](TObj* part, int& key, int shift) {
        if (TMainForRunF* form = AppGlobals().RunForm) form->ControlKeyUp(part, key, shift);
    };
    // The two converters need no form: they work from the Qt event alone.
    hooks.KeyNumber = [](const QKeyEvent& e) { return QtKeyToVirtualKey(e.key(), e.modifiers()); };
    hooks.ShiftBits = [](const QKeyEvent& e) { return ShiftFromModifiers(e.modifiers()); };
}
