// The built-in functions of the script language (numbers, texts, dates, run control) and the
// run commands of parts (@Run, @Stop, @Goto, @SetPageTime, @ShowWindow, @HideWindow, @SetImage,
// @Copy, @Delete).
#pragma once

#include <cstdint>

class TExecDM;

// Executes one of these opcodes (ip past the opcode word, see ExecOpcode.h); false for any other.
bool ExecFunctionOpcode(TExecDM& exec, uint32_t opcode);
