#include "script/PartCommands.h"

bool ExecPartCommandOpcode(TExecDM& /*exec*/, uint32_t /*opcode*/) {
    return false;
}
