// The part commands of the script language that read and write a part's settings and pictures
// (@Set, @Get, @DrawImage, @GetImage, @GetBackImage, @GetViewImage) and Load.
#pragma once

#include <cstdint>
#include <string>

class TExecDM;
class TObj;

// Executes one of these opcodes (ip past the opcode word, see ExecOpcode.h); false for any other.
bool ExecPartCommandOpcode(TExecDM& exec, uint32_t opcode);

// Writes the animation or mouse setting named by key (blanks around it and letter case do not
// count) from the value text. index: the page of a per-page setting, -1 for all pages. An unknown
// key is reported as run-time error 7 for the executing part and changes nothing. Per-page keys
// raise the statement's iterations to the page count.
void SetPartKey(TExecDM& exec, TObj* part, const std::string& key, int index, const std::string& value);
// The text of the setting named by key; index: the page of a per-page setting (-1 reads page 0).
// An unknown key is reported as run-time error 8 and gives "".
std::string GetPartKey(TExecDM& exec, TObj* part, const std::string& key, int index);


// Documents started by Load form a chain of instances: LoadChainDepth is how deep this instance
// is (0 when the user started it): only the first instance starts documents without a question,
// and a chain ends a few levels down. AdoptLoadChain, called once at start-up before any thread runs, takes the depth from
// the environment this instance was started with and passes one more on to the programs it starts.
int32_t LoadChainDepth();
void AdoptLoadChain();
