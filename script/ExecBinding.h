// What the interpreter needs from the part tree, the value cells and the modules that handle the
// writing side (assignment and property write-back), functions and commands, run-time error
// reports and traces. The interpreter reaches them only through this interface, so that it runs
// and is tested without them; the owner of each service installs the real binding with
// SetExecBinding(). Every call here is made per reference, per statement or per command, never
// per arithmetic opcode; constant pools are fetched once per Run.
#pragma once

#include <cstdint>
#include <string>

class TObj;
class TValData;
class TExecDM;

// Shape of the array a reference reads: a variable's current buffer, or a part's data (@d).
struct ExecCellView {
    uint8_t type = 9;               // 0 double, 1 int, 2 string, 9 unset (reads as 0)
    int dimCount = 0;               // 0..4
    int32_t sizes[4] = {1, 0, 0, 0};
    int32_t count = 1;              // elements, product of the used sizes (at least 1)
    const double* doubles = nullptr; // type 0: count values
    const int32_t* ints = nullptr;   // type 1: count values
    const void* handle = nullptr;    // handed back to ReadText for type 2
    const TValData* cell = nullptr;  // the value cell viewed (EntryCell), null when none
};

// A double cell that an assignment writes element by element in place (TExecBinding::DoubleTarget).
struct ExecDoubleTargetView {
    const void* handle = nullptr;   // the cell, as ExecCellView::handle names it
    double* doubles = nullptr;      // its current buffer
    int64_t count = 0;              // its element count
    int64_t elements = 0;           // elements that can be written
    bool indexed = false;           // element `iteration` is written, else element 0
};

class TExecBinding {
public:
    virtual ~TExecBinding() = default;

    // --- the executing part's tables (fetched once per Run) ---------------------------------
    // Number of words of the part's ValTable (2 per entry pair); entries at or beyond it are
    // refused by the interpreter.
    virtual int ValTableSize(TObj* /*part*/) { return 0; }
    // Constant pools (strings in UTF-8, as the part keeps them).
    virtual const double* DoublePool(TObj* /*part*/, int& count) { count = 0; return nullptr; }
    virtual const std::string* StringPool(TObj* /*part*/, int& count) { count = 0; return nullptr; }

    // --- ValTable entries --------------------------------------------------------------------
    virtual uint32_t EntryFlags(TObj* /*part*/, int /*entry*/) { return 0; }
    virtual void SetEntryFlags(TObj* /*part*/, int /*entry*/, uint32_t /*flags*/) {}
    // Object of entry + 1: the cell of a variable, the part of a property.
    virtual TValData* EntryCell(TObj* /*part*/, int /*entry*/) { return nullptr; }
    virtual TObj* EntryObj(TObj* /*part*/, int /*entry*/) { return nullptr; }
    virtual std::string EntryName(TObj* /*part*/, int /*entry*/) { return {}; }

    // --- reading cells -----------------------------------------------------------------------
    // Current buffer of a variable entry; false when the entry holds no cell.
    virtual bool GetCell(TObj* /*part*/, int /*entry*/, ExecCellView& /*view*/) { return false; }
    // The data array of a part (@d): table-graph texts, a control's value, else int 0 (1 x 1).
    virtual bool GetObjData(TObj* /*holder*/, ExecCellView& /*view*/) { return false; }
    // Element k of a string view (its handle) in UTF-16.
    virtual void ReadText(const ExecCellView& /*view*/, int /*k*/, std::u16string& out) { out.clear(); }

    // --- reading parts -----------------------------------------------------------------------
    // Fields of a part for ReadProperty: 1 page position, 2 PosX, 3 PosY, 4 DrawRate, 5 Angle,
    // 6 MagX, 7 Width, 8 MagY, 9 Height, 11 page count, 13 name number, 23 mouse-over flag.
    virtual double ObjNumber(TObj* /*holder*/, int /*code*/) { return 0.0; }
    // 10 the part's Text, 15 the name of its current page.
    virtual std::u16string ObjText(TObj* /*holder*/, int /*code*/) { return {}; }

    // --- writing: if-cells, part-function arguments and publication -----------------------
    // Resizes a cell to n elements (TValData::SetCount) and sets bit 0 of its change mark.
    virtual void SetCellCount(TObj* /*part*/, int /*entry*/, int /*n*/) {}
    // Stores an int into element k of the current buffer; true when the value changed.
    virtual bool StoreCellInt(TObj* /*part*/, int /*entry*/, int /*k*/, int32_t /*v*/) { return false; }
    // A part-function argument into every element of its parameter cell, converting the cell to
    // the argument's type when exactly one of the two is a text (tag 0/1/2 as on the stack).
    virtual bool StoreArgument(TObj* /*part*/, int /*entry*/, uint8_t /*tag*/, double /*d*/,
                               int32_t /*i*/, const std::u16string& /*text*/) { return false; }
    // Reads and clears a cell's change mark (bit 0 "=", bit 1 "#=").
    virtual uint32_t TakeChangeMark(TValData* /*cell*/) { return 0; }
    // Sets the cell's commit-pending flag and queues it for the next tick, unless already set.
    virtual void QueueCommit(TValData* /*cell*/) {}
    // TValData::NotifyChanged.
    virtual void NotifyChanged(TValData* /*cell*/, int /*eventId*/, TObj* /*source*/) {}
    // Applies a published property change to the part (WriteBackProperty).
    virtual void WriteBackProperty(TExecDM& /*exec*/, TObj* /*holder*/, int /*sysVarCode*/) {}

    // --- opcodes of the writing side, the functions and the commands ------------------------
    // Called with ip past the opcode word. Must consume its operands and stack values and push
    // its result like the opcode table says; returns false when it does not handle the opcode,
    // and the interpreter then applies the table's stack effect with a result of 0.0.
    virtual bool ExecOpcode(TExecDM& /*exec*/, uint32_t /*opcode*/) { return false; }
    // True when the handler of opcode keeps the interpreter's resolved cell views valid itself
    // (it calls TExecDM::InvalidateCells right after resizing, retyping or replacing any cell):
    // the views then survive the opcode. Otherwise the interpreter resolves nothing into its
    // cache while the handler runs and forgets the views after it.
    virtual bool KeepsCellViews(uint32_t /*opcode*/) { return false; }
    // Statements run as one loop (numeric element-wise assignment, accumulation): the double
    // cell of variable entry `entry` when "=" (compound: a compound assignment) of a double
    // stores into it in place with `iterations` iterations asked at the assignment, as the
    // assignment opcode would (no type change, resize or block assignment); false otherwise.
    // MarkAssigned records the change as that opcode does.
    virtual bool DoubleTarget(TExecDM& /*exec*/, int /*entry*/, bool /*compound*/, int32_t /*iterations*/,
                              ExecDoubleTargetView& /*target*/) { return false; }
    virtual void MarkAssigned(TExecDM& /*exec*/, int /*entry*/, const ExecDoubleTargetView& /*target*/) {}
    // An equation's value count and solve (TEquationData::Solve).
    virtual int EquationValueCount(TObj* /*part*/, int /*equation*/) { return 0; }
    virtual void EquationSolve(TObj* /*part*/, int /*equation*/, const double* /*values*/, int /*n*/) {}

    // --- errors and texts --------------------------------------------------------------------
    // TProgF::ReportRunTimeErr. The default prints the kind and the message to the console.
    virtual void ReportRunTimeErr(TExecDM* exec, TObj* part, int kind, const std::string& message);
    // Object path of a part, the statement text of a block (TProgF::GetStatementText) and the
    // cause text of a run (TProgF::GetRunCauseText).
    virtual std::string ObjPath(TObj* /*part*/) { return {}; }
    virtual std::string StatementText(TObj* /*part*/, const uint32_t* /*block*/, bool /*withText*/,
                                      const std::string& /*prefix*/) { return {}; }
    virtual std::string RunCauseText(TObj* /*part*/, const void* /*source*/, int /*eventId*/) { return {}; }
};

// The binding on the part tree (TObj, its ValTable and TValData cells), installed by default:
// assignments and property write-back (Assign.h), run-time error reports and texts (TProgF),
// the equation step (the solver, ConnectorNet.h).
class TObjExecBinding : public TExecBinding {
public:
    int ValTableSize(TObj* part) override;
    const double* DoublePool(TObj* part, int& count) override;
    const std::string* StringPool(TObj* part, int& count) override;
    uint32_t EntryFlags(TObj* part, int entry) override;
    void SetEntryFlags(TObj* part, int entry, uint32_t flags) override;
    TValData* EntryCell(TObj* part, int entry) override;
    TObj* EntryObj(TObj* part, int entry) override;
    std::string EntryName(TObj* part, int entry) override;
    bool GetCell(TObj* part, int entry, ExecCellView& view) override;
    bool GetObjData(TObj* holder, ExecCellView& view) override;
    void ReadText(const ExecCellView& view, int k, std::u16string& out) override;
    double ObjNumber(TObj* holder, int code) override;
    std::u16string ObjText(TObj* holder, int code) override;
    void SetCellCount(TObj* part, int entry, int n) override;
    bool StoreCellInt(TObj* part, int entry, int k, int32_t v) override;
    bool StoreArgument(TObj* part, int entry, uint8_t tag, double d, int32_t i, const std::u16string& text) override;
    uint32_t TakeChangeMark(TValData* cell) override;
    void QueueCommit(TValData* cell) override;
    void NotifyChanged(TValData* cell, int eventId, TObj* source) override;
    void WriteBackProperty(TExecDM& exec, TObj* holder, int sysVarCode) override;
    int EquationValueCount(TObj* part, int equation) override;
    void EquationSolve(TObj* part, int equation, const double* values, int n) override;
    bool ExecOpcode(TExecDM& exec, uint32_t opcode) override;
    bool KeepsCellViews(uint32_t opcode) override;
    bool DoubleTarget(TExecDM& exec, int entry, bool compound, int32_t iterations, ExecDoubleTargetView& target) override;
    void MarkAssigned(TExecDM& exec, int entry, const ExecDoubleTargetView& target) override;
    void ReportRunTimeErr(TExecDM* exec, TObj* part, int kind, const std::string& message) override;
    std::string ObjPath(TObj* part) override;
    std::string StatementText(TObj* part, const uint32_t* block, bool withText, const std::string& prefix) override;
    std::string RunCauseText(TObj* part, const void* source, int eventId) override;
};

// The installed binding, or the part-tree binding. The caller keeps ownership.
namespace ExecBindingSlot {
extern TExecBinding* installed;        // never null
extern TObjExecBinding partTree;
} // namespace ExecBindingSlot
inline TExecBinding& ExecBinding() { return *ExecBindingSlot::installed; }
// True while the part-tree binding itself (not a binding derived from it) is installed.
inline bool ExecBindingIsPartTree() { return ExecBindingSlot::installed == &ExecBindingSlot::partTree; }
void SetExecBinding(TExecBinding* binding);

