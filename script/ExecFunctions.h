// The built-in functions of the script language (numbers, texts, dates, run control) and the
// run commands of parts (@Run, @Stop, @Goto, @SetPageTime, @ShowWindow, @HideWindow, @SetImage,
// @Copy, @Delete).
//
// Arguments lie on the interpreter's value stack in source order and are dereferenced first; the
// result takes the first argument's slot. Math library errors (domain, singularity, overflow,
// underflow) of the C math functions are reported as run-time error 4 with the function's name
// and the function gives 0.0; the other functions end the statement with a run-time exception.
#pragma once

#include <cstdint>

class TExecDM;

// Executes one of these opcodes (ip past the opcode word, see ExecOpcode.h); false for any other.
bool ExecFunctionOpcode(TExecDM& exec, uint32_t opcode);

// The run and part commands among them (ExecCommands.cpp); false for any other opcode.
bool ExecRunCommandOpcode(TExecDM& exec, uint32_t opcode);

// Dates as yyyymmdd and day numbers counted from 31 December 1899 (1 January 1900 is day 1),
// years 1 to 9999 of the Gregorian calendar. An impossible date, or a day outside those years,
// gives 0.
int32_t ExecGetDays(int32_t yyyymmdd);
int32_t ExecGetDate(int32_t days);
