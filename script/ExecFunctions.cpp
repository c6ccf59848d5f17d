#include "script/ExecFunctions.h"

bool ExecFunctionOpcode(TExecDM& /*exec*/, uint32_t /*opcode*/) {
    return false;
}
