// The script compiler (TProgF): the language tables, the tokenizer, declarations and name
// resolution into a part's ValTable, and the editor's token queries.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "model/Host.h"
#include "script/TokenTable.h"
#include "model/ValTable.h"

class TObj;
class TValData;
class TExecDM;

// One token: its text (a string constant's content without quotes, else the trimmed source
// text), its definition, and its 1-based start position in the source (UTF-16 units).
struct TToken {
    std::string Text;
    const TokenDef* Def = nullptr;
    int Pos = 0;

    int Kind() const { return Def ? Def->Kind : 0; }
};
using TTokenList = std::vector<TToken>;

// A build message as the tokenizer and the name resolution report it.
struct TCompileMsg {
    TObj* Obj = nullptr;
    int TokenIndex = 0;
    std::string Message;
    bool RecScript = false;  // reported against a given text (recording-part script)
    int TokenLength = 0;     // source length of the token (recording-part messages)
};

// Parsed reference form of a name token.
struct TNameRef {
    int Kind = 0;          // ValRefKind
    std::string PartName;  // for child and sibling references
    std::string VarName;   // "" for "@" alone
};

class TProgF {
public:
    TProgF();
    ~TProgF();
    TProgF(const TProgF&) = delete;
    TProgF& operator=(const TProgF&) = delete;

    // ---- tables
    TTokenTable TokenTable;
    TSysVarTable SysVarTable;

    // Rows substituted by context.
    const TokenDef* NameDef = nullptr;          // 2
    const TokenDef* IndexedNameDef = nullptr;   // 3
    const TokenDef* PartFuncDef = nullptr;      // 4
    const TokenDef* IntConstDef = nullptr;      // 10
    const TokenDef* DoubleConstDef = nullptr;   // 11
    const TokenDef* StringConstDef = nullptr;   // 12
    const TokenDef* BinaryPlusDef = nullptr;
    const TokenDef* BinaryMinusDef = nullptr;
    const TokenDef* UnaryPlusDef = nullptr;
    const TokenDef* UnaryMinusDef = nullptr;
    const TokenDef* OpenParenDef = nullptr;
    const TokenDef* CloseParenDef = nullptr;
    const TokenDef* OpenBracketDef = nullptr;
    const TokenDef* CloseBracketDef = nullptr;
    const TokenDef* SemicolonDef = nullptr;
    const TokenDef* ColonDef = nullptr;         // ":" of a conditional (54)
    const TokenDef* RangeColonDef = nullptr;    // 49
    const TokenDef* AssignDef = nullptr;        // "="
    const TokenDef* SumDef = nullptr;

    // ---- compiler state
    uint8_t ErrorFlag = 0;
    uint8_t HideRunTimeErrors = 0;
    std::string LookupText;               // text of the last failed part lookup
    std::vector<TCompileMsg> Messages;    // messages reported since ResetBuildState, in order
    // Source token index of each RPN element of the statement being compiled; a message at
    // token index 1000000 + k names RPN element k.
    std::vector<int> RpnTokenIndex;

    // ---- tokenizer
    // Tokenizes `text`, or the part's script when `text` is empty. Returns the tokenized length
    // (text plus three appended blanks) or 0 when the trimmed text is empty.
    int Tokenize(TObj* part, const std::string& text, TTokenList& tokens);
    // Every token followed by "[" becomes an indexed name.
    void SetIndexedNames(TTokenList& tokens) const;
    // "[" must follow "]" or a plain name.
    void CheckBracketUse(TObj* part, const TTokenList& tokens);
    // "@@0x" in a part named "ball" -> "@@ball_x", "@@2x" -> "@@ball_x_2", "@1" -> "ball_1".
    std::string ExpandNameNumber(const std::string& text, TObj* part) const;

    // ---- @-names
    int FindSysVarCode(const std::string& name, bool allowCommands) const;  // name without "@"
    int GetSysVarCode(const std::string& atName) const;                     // with "@"
    std::string GetSysVarName(int code) const;

    // ---- names and symbol table
    static TNameRef ParseNameRef(const std::string& text);
    void ResolveNames(TObj* part, TTokenList& tokens);
    int CountArrayDims(TObj* part, const TTokenList& tokens, int bracketIndex);
    // Holder of a reference of kind 3, 4 or 5 (1: the part itself, nothing created). `code` is
    // in/out: it becomes 0 when a variable was found. Gives the cell or the part, or nothing.
    struct THolder {
        TValData* Cell = nullptr;
        TObj* Obj = nullptr;
        explicit operator bool() const { return Cell || Obj; }
    };
    THolder ResolvePartRef(int kind, TObj* part, const std::string& partName,
                         const std::string& varName, int& code);
    int FindValEntry(TObj* part, const std::string& refText) const;

    // Compiler support for variables that exist only because other parts refer to them.
    TValData* AddOwnVariable(TObj* part, const std::string& name);
    // Removes entry n (an own variable) from the part's table, renumbering its connectors; the
    // cell is not destroyed.
    void DropOwnVariable(TObj* part, int n);
    void DropKeptVariables(TObj* part, const std::vector<TValData*>* cells);
    void DropKeptVariablesAround(TObj* part, const std::vector<TValData*>* cells);
    static void ClearCellRefs(TObj* part, TValData* cell);

    // Work that the name resolution leaves to the build driver: parts to build again (with
    // run set, keeping the caller's error flag), and parts whose referrers must be relinked
    // and dependents rebuilt. Each part is listed once.
    std::vector<TObj*> RebuildRequests;
    std::vector<TObj*> RelinkRequests;
    bool NewOwnVariables = false;  // the last ResolveNames created an own variable
    void RequestRebuild(TObj* part);
    void RequestRelink(TObj* part);

    // While a tree build runs: the parts that hold references to other parts (kinds 3 to 5),
    // by variable name or SysVarCode (CodeKey) together with the part the row names (its parent
    // and name), so that the parts a part's new variable may redirect are found without a walk
    // over every sibling or every row of that variable name. Filled by one walk over the tree
    // when the outermost tree build starts and by every name resolution inside it; it may name
    // more parts than hold such a row (and parts gone since), so callers check each one.
    struct TRefIndex;
    TRefIndex* RefIndex = nullptr;
    void IndexRefs(TObj* part);
    static std::string CodeKey(int code);
    // The parts around `part` that may hold a reference row filed under `key`: the parent's
    // other children and the part's own children in their order, with the parent first or
    // last. Without an active index: all of them.
    std::vector<TObj*> PartsAround(TObj* part, const std::string& key, bool parentFirst);
    // TObj::FindChild, by a table of the children's names while a tree build runs and the
    // parent has many children (each hit is checked against the list as it stands).
    TObj* FindChildPart(TObj* parent, const std::string& name);

    // ---- editor queries, on a cache of the part's script tokens (indexed names flagged).
    // Positions are 1-based character positions; places are (line << 16) + column, both from 1,
    // where a line feed starts a line and every other character counts one column.
    // Length of the first non-empty token at or after `position` (carriage returns not counted).
    int GetTokenLength(TObj* part, int position);
    // Next name token equal to `name` after `position` (wrapping to the first); -1 when none.
    int FindNextNameRef(TObj* part, int position, const std::string& name, int& length);
    // The n-th "if" (from 0); `length` reaches to the token after its condition's ")".
    int LocateIfCond(TObj* part, int n, int& length);
    void FormDestroy();

    // ---- building a part (script/Build.cpp)
    // Compiles one part: messages, registrations, tokens, names, statements, listeners; when run
    // is asked and the build succeeded, runs its blocks once.
    void BuildObj(TObj* part, bool run);
    // Runs every block of the part (and of its descendants) once with ExecEventId 200, stopping
    // at the first reported error.
    void RunInitial(TObj* part, bool subtree);
    // Builds the part and its descendants without running, then runs the subtree once.
    void BuildTree(TObj* part, bool run);
    // Removes the part's (and its descendants') lines from the document's MsgList.
    void ClearObjMsgs(TObj* part, bool subtree);
    // Registers the block at code position pos of part as a listener of the entries.
    void RegisterListeners(const std::vector<int>& entries, TObj* part, int pos);
    // Removes the registrations the part (subtree) made in other objects.
    void UnhookObj(TObj* part);
    void UnhookTree(TObj* part);
    // Blanks the part's references before it is deleted.
    void ClearRefEntries(TObj* part);
    // The parts that refer to this part (subtree) resolve their references again.
    void RelinkReferrers(TObj* part);
    void RelinkReferrersTree(TObj* part);
    // Rebuilds the parts with messages and those whose references now find the part's variables.
    void RebuildDependents(TObj* part);
    // After copying parts together: sibling references among the copies point at the copies.
    void RetargetCopiedRefs(TObj* copy, const std::vector<std::pair<TObj*, TObj*>>& pairs);
    // Every sibling reference '@from@x' in the part's script becomes '@to@x' for each (from, to)
    // pair; when one changed, the part is built again without running.
    void RenameSiblingRefs(TObj* part, const std::vector<std::pair<std::string, std::string>>& renames);

    // ---- run-time errors, traces and watch texts (script/RunTimeErr.cpp)
    // @error handlers first; unless handled or hidden, the call trace and the console line.
    void ReportRunTimeErr(TExecDM* exec, TObj* part, int kind, const std::string& message);
    // "(line) " and, with withText, the prefix and the first line of the statement whose block
    // starts at code position pos; "" when pos is no block with a statement end.
    std::string GetStatementText(TObj* part, int pos, bool withText, const std::string& prefix);
    // Why a block ran: the cause text of the source and the event id.
    std::string GetRunCauseText(TObj* part, const void* source, int eventId);
    // Watch text 'name = value' of one ValTable entry (holder: the cell or the part).
    std::string GetValStr(const std::string& name, uint32_t flags, void* holder);
    // The parts and connector partners that use a variable (cell) or a property (code).
    std::string GetUsersText(TObj* part, int sysVarCode, TValData* cell);
    bool RefersTo(TObj* part, int sysVarCode, TValData* cell, TObj* other);
    std::string RefNameIn(TObj* part, int sysVarCode, TObj* other);
    std::string FindPropRefName(TObj* part, int sysVarCode);
    // The number's text as the float formatter writes it, with "." when it has none.
    static std::string FloatToText(double x);
    // ' "token" ', or "" when index is outside the list.
    static std::string TokenText(const TTokenList& tokens, int index);

    // ---- messages
    // Start of a build: error flag, collected messages, lookup text and the requests are cleared.
    void ResetBuildState();
    // Build message at a token of the part's own script: sets the error flag and adds the line
    // "** ｴﾗｰ ** path (line,column) "token" << message >>" to the document's MsgList.
    void AddCompileError(TObj* part, int tokenIndex, const std::string& message);
    // Warning at a token of a recording part's given script text; sets the error flag.
    void AddRecScriptMsg(TObj* part, const std::string& text, int tokenIndex,
                         const std::string& message, int tokenLength);

    // ---- statement compiler (script/Compile.cpp)
    // One element of a statement in evaluation order. Sentinels: "(" and "[" opening an
    // argument list or index groups; "#" with empty text starts a read without listening and
    // "#" ends it; ":" is the middle of a conditional and ")" with the ":" definition its end.
    struct TRpnItem {
        std::string Text;
        const TokenDef* Def = nullptr;
        int Source = 0;        // source token index
        int Level = 0;         // brackets open at the token ("(" and "[")
        bool ArgList = false;  // a call followed by its argument list
    };
    using TRpnList = std::vector<TRpnItem>;
    // Compiles the statements of a resolved token list into blocks appended to the part's code
    // words, constant pools and equation list.
    void CompileStatements(TObj* part, TTokenList& tokens);
    // One statement block; returns the number of tokens consumed.
    int CompileStatement(TObj* part, TTokenList& tokens, std::vector<int>& readSet, int first,
                         const std::vector<int32_t>& guard);
    // One equation block and, when makeRecord, its TEquationData; returns the tokens consumed.
    int CompileEquation(TObj* part, TTokenList& tokens, std::vector<int>& readSet, int first,
                        const std::vector<int32_t>& guard, bool makeRecord);
    bool IsEquation(const TTokenList& tokens, int first) const;
    // Statement to evaluation order; returns the tokens consumed. Fills RpnTokenIndex.
    int ToRpn(TObj* part, const TTokenList& tokens, TRpnList& rpn, int first);
    // Emits the code of an RPN list; returns the values left on the operand stack (0 after an
    // error, negative on an internal failure). Adds what the statement listens to to readSet.
    int EmitCode(const TRpnList& rpn, TObj* part, std::vector<int32_t>& code,
                 std::vector<int>& readSet);
    // Each block compiled by the last CompileStatements with what it listens to.
    struct TCompiledBlock {
        int32_t CodePos = 0;
        std::vector<int> ReadSet;
        bool Registered = false;  // handed to the listener registration
    };
    std::vector<TCompiledBlock> CompiledBlocks;
    // Listener registration of a compiled block (entries, part, code position), installed by
    // the build driver; blocks compiled after a build message are not registered.
    std::function<void(const std::vector<int>&, TObj*, int)> RegisterBlockListeners;

    // ---- script upgrades and script text files ----
    // Upgrades of the scripts of older documents (script/ScriptUpgrade.cpp); each rewrites the
    // part's script and those of its descendants. Old property names ("@PAGENO") become the
    // present ones ("@P") wherever the letters occur.
    void ConvertOldSysVarNames(TObj* part);
    // "get" standing between delimiters becomes "#", and ":=" becomes "#=".
    void ConvertOldGetSyntax(TObj* part);
    // A binary "+" next to a string constant becomes a blank. With ask set the user is asked
    // once before the first change; 1 when done, -1 when the user declined (nothing further is
    // changed).
    int ConvertOldStrPlus(TObj* part, bool ask);

    // The script text file of a document (script/ScriptTextFile.cpp): every script of the
    // part's document in one text file, and reading such a file back.
    // The two file dialogs: text files ("txt"); the save dialog asks before replacing a file
    // and refuses read-only ones. Title, folder and name are set on each use.
    static TFileDlgRequest TextFileDialog(bool save);
    TFileDlgRequest OpenDialog = TextFileDialog(false);
    TFileDlgRequest SaveDialog = TextFileDialog(true);
    void SaveAllEqu(TObj* part);
    void LoadAllEqu(TObj* part);
    // The part-list lines of the file's header and the script sections, appended to `file`.
    void WritePartList(TObj* part, std::string& file, int depth);
    void WriteScripts(TObj* part, std::string& file);
    // ---- end of script upgrades and script text files ----

private:
    void BuildTables();
    void Report(TObj* part, const std::string& givenText, int tokenIndex, const std::string& msg,
                int tokenLength);
    void TokenizeCached(TObj* part);

    // Tokenizer cache for the editor queries.
    std::u16string CacheText;
    std::string CacheName;  // name-number expansion depends on the part's name
    bool CacheValid = false;
    TTokenList CacheTokens;
    bool QuietTokenize = false;
    bool AddingMessage = false;

    // The tokens of the part whose errors are being reported, with the source and name they were
    // made from (name-number expansion depends on the name).
    void DropErrorTokens();
    std::string ErrorTokensSource;
    std::string ErrorTokensName;
    std::u16string ErrorTokensText;
    std::vector<size_t> ErrorLineStarts;  // where each line of ErrorTokensText begins
    TTokenList ErrorTokens;
    bool ErrorTokensValid = false;
};

// UTF-8 <-> UTF-16 as the tokenizer counts characters (malformed bytes become U+FFFD).
std::u16string ToUtf16(const std::string& s);
std::string FromUtf16(const std::u16string& s);

// The compiler instance shared by the whole program.
TProgF& ProgF();
