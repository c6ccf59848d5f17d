// The installed script engine (see ScriptEngine.h).
#include "model/ScriptEngine.h"

namespace {
TScriptEngine gDefaultEngine;
TScriptEngine* gEngine = &gDefaultEngine;
} // namespace

TScriptEngine& ScriptEngine() {
    return *gEngine;
}

void InstallScriptEngine(TScriptEngine* engine) {
    gEngine = engine ? engine : &gDefaultEngine;
}
