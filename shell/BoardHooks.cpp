/*
 * Keeps the current hooks pointer, which is never null: installing null brings back the default
 * object.
 */
#include "shell/BoardHooks.h"

namespace {
TBoardHooks gDefaultBoardHooks;
TBoardHooks* gBoardHooks = &gDefaultBoardHooks;
} // namespace

TBoardHooks& BoardHooks() {
    return *gBoardHooks;
}

void InstallBoardHooks(TBoardHooks* hooks) {
    gBoardHooks = hooks ? hooks : &gDefaultBoardHooks;
}
