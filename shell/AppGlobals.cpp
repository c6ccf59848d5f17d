/*
 * Keeps one globals record, built on first use; resetting assigns into it, so references stay
 * valid.
 */
#include "shell/AppGlobals.h"

TAppGlobals& AppGlobals() {
    static TAppGlobals g;
    return g;
}

void ResetAppGlobals() {
    AppGlobals() = TAppGlobals();
}

void UpdateIfRunning() {
    if (App().IsRunning) MainForm().UpdateIfRunning();
}
