// A small stand-in for parts, their ValTables and value cells, so that hand-assembled code
// blocks run through TExecDM. Parts and cells are plain structs passed as opaque TObj* and
// TValData* pointers; the interpreter never looks inside them.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "script/Exec.h"
#include "model/Host.h"

// Hand-assembled word code runs here through a real TExecDM. A FakePart holds the code, the
// constant pools and the entries, and an entry leads either to a cell the part owns or to a
// property holder. FakeBinding casts the opaque pointers back to answer the interpreter's lookups,
// stores and notifications, and records what it was asked to do. ExecFixture wires the two
// together, runs a block from its code position and expects an empty stack afterwards. Finish
// appending code before taking a pointer into it, since growth can move the words.
struct FakeCell {
    uint8_t type = 0;  // 0 double, 1 int, 2 string
    // Zero marks a scalar, as the Scalar helpers set it; sizes[0] then keeps its default of 1.
    int dims = 1;
    int32_t sizes[4] = {1, 0, 0, 0};
    std::vector<double> d{0.0};
    std::vector<int32_t> i{0};
    std::vector<std::u16string> s{u""};
    // Change bits: SetCellCount and the assignment opcodes set bit 0, and TakeChangeMark hands the
    // bits over and clears them.
    uint32_t mark = 0;
    struct Listener {
        struct FakePart* part;
        size_t offset;
    };
    // Blocks to run when this cell is notified. A position is kept instead of a pointer, so it
    // survives later growth of the part's code.
    std::vector<Listener> listeners;
    // The count comes from the vector that type selects, not from sizes, so a test that fills a
    // cell by hand must keep the two in step.
    int count() const { return type == 0 ? (int)d.size() : type == 1 ? (int)i.size() : (int)s.size(); }
};

// A variable has a cell and no obj; a property has a null cell, its holder in obj and its code
// shifted into flags.
struct FakeEntry {
    std::string name;
    uint32_t flags = 0;
    FakeCell* cell = nullptr;
    struct FakePart* obj = nullptr;
};

struct FakePart {
    std::vector<uint32_t> code;
    std::vector<double> dpool;
    std::vector<std::string> spool;
    std::vector<FakeEntry> entries;
    // ObjNumber masks the code with 15, so these sixteen slots cover any code, and code 18 reads
    // the same slot as code 2.
    double fields[16] = {};
    std::u16string text;
    // Owned through pointers so that the cell addresses stored in entries stay valid when this
    // vector grows.
    std::vector<std::unique_ptr<FakeCell>> cells;

    // The result is good only for passing back to of(); using it as a real TObj would read
    // unrelated memory.
    TObj* obj() { return reinterpret_cast<TObj*>(this); }
    static FakePart* of(TObj* o) { return reinterpret_cast<FakePart*>(o); }

    // Adds a variable; returns its ValTable index (entries are pairs of words).
    int Var(const std::string& name, FakeCell cell) {
        // The cell is stored first because the entry takes its address. The third entry added gets
        // index 4, and the accessors divide by 2 to find it again.
        cells.push_back(std::make_unique<FakeCell>(std::move(cell)));
        entries.push_back({name, 0, cells.back().get(), nullptr});
        return (int)(entries.size() - 1) * 2;
    }
    int Prop(const std::string& name, int code, FakePart* holder) {
        entries.push_back({name, uint32_t(code) << ExecEntryCodeShift, nullptr, holder});
        return (int)(entries.size() - 1) * 2;
    }
    // Unchecked: the entry must exist and be a variable, as a property has no cell to refer to.
    FakeCell& Cell(int entry) { return *entries[entry / 2].cell; }
    int Double(double v) { dpool.push_back(v); return (int)dpool.size() - 1; }
    int Text(const std::u16string& v) { spool.push_back(ExecToUtf8(v)); return (int)spool.size() - 1; }
    // Appends a CodeBlock around body; returns its code position.
    size_t Block(const std::vector<uint32_t>& body, uint32_t extraStatus = 0) {
        size_t pos = code.size();
        code.push_back(OpBlockBegin);
        // The length counts the two opening and the two closing words too, so a body of 3 words
        // gives 7. Extra status bits share this word and must not overlap the length.
        code.push_back(uint32_t(body.size() + 4) | extraStatus);
        code.insert(code.end(), body.begin(), body.end());
        code.push_back(OpStatementEnd);
        // The closing word carries the block's start position beside the token bit, so the
        // position has to stay below that bit.
        code.push_back(ExecStatementTokenBit | uint32_t(pos));
        return pos;
    }
    uint32_t* At(size_t pos) { return code.data() + pos; }
};

inline FakeCell Doubles(std::vector<double> v) {
    FakeCell c;
    c.type = 0;
    // The size is read before v is moved from; in the other order it could come out as 0.
    c.sizes[0] = (int)v.size();
    c.d = std::move(v);
    return c;
}
inline FakeCell Ints(std::vector<int32_t> v) {
    FakeCell c;
    c.type = 1;
    c.sizes[0] = (int)v.size();
    c.i = std::move(v);
    return c;
}
inline FakeCell Scalar(double v) {
    FakeCell c;
    c.dims = 0;
    c.d = {v};
    return c;
}
inline FakeCell ScalarInt(int32_t v) {
    FakeCell c;
    c.type = 1;
    c.dims = 0;
    c.i = {v};
    return c;
}
inline FakeCell ScalarText(std::u16string v) {
    FakeCell c;
    c.type = 2;
    c.dims = 0;
    c.s = {std::move(v)};
    return c;
}

// What the capture opcode (OpGet1 with part -1, handled by the fake) saw.
struct Captured {
    // Copies of one slot of the interpreter's parallel stacks; the tag tells which of the value
    // fields counts.
    uint8_t tag;
    double d;
    int32_t i;
    std::u16string s;
    int iteration;
};

struct FakeError {
    int kind;
    std::string text;
};

class FakeBinding : public TExecBinding {
public:
    std::vector<Captured> captured;
    std::vector<FakeError> errors;
    std::vector<std::pair<FakeCell*, int>> notified;  // cell, event id
    std::vector<FakeCell*> queued;
    std::vector<int> writtenBack;
    // NotifyChanged runs listeners through this pointer, so it must be set before a cell with
    // listeners is notified.
    TExecDM* exec = nullptr;
    uint32_t* clock = nullptr;       // advanced by each capture when set
    uint32_t clockStep = 0;

    static FakePart* P(TObj* o) { return FakePart::of(o); }
    static FakeCell* C(TValData* c) { return reinterpret_cast<FakeCell*>(c); }

    int ValTableSize(TObj* part) override { return (int)P(part)->entries.size() * 2; }
    const double* DoublePool(TObj* part, int& count) override {
        count = (int)P(part)->dpool.size();
        return P(part)->dpool.data();
    }
    const std::string* StringPool(TObj* part, int& count) override {
        count = (int)P(part)->spool.size();
        return P(part)->spool.data();
    }
    uint32_t EntryFlags(TObj* part, int e) override { return P(part)->entries[e / 2].flags; }
    void SetEntryFlags(TObj* part, int e, uint32_t f) override { P(part)->entries[e / 2].flags = f; }
    TValData* EntryCell(TObj* part, int e) override { return reinterpret_cast<TValData*>(P(part)->entries[e / 2].cell); }
    TObj* EntryObj(TObj* part, int e) override {
        FakePart* h = P(part)->entries[e / 2].obj;
        return h ? h->obj() : nullptr;
    }
    std::string EntryName(TObj* part, int e) override { return P(part)->entries[e / 2].name; }
    // The view points straight into the cell's vectors, so resizing the cell makes it stale. A
    // property entry has no cell and gives false.
    bool GetCell(TObj* part, int e, ExecCellView& v) override {
        FakeCell* c = P(part)->entries[e / 2].cell;
        if (!c) return false;
        v.type = c->type;
        v.dimCount = c->dims;
        for (int k = 0; k < 4; ++k) v.sizes[k] = c->sizes[k];
        v.count = c->count();
        v.doubles = c->d.data();
        v.ints = c->i.data();
        // The handle lets ReadText get from the view back to the cell, since texts have no pointer
        // of their own in it.
        v.handle = c;
        return true;
    }
    void ReadText(const ExecCellView& v, int k, std::u16string& out) override {
        out = static_cast<const FakeCell*>(v.handle)->s[k];
    }
    double ObjNumber(TObj* h, int code) override { return P(h)->fields[code & 15]; }
    std::u16string ObjText(TObj* h, int) override { return P(h)->text; }
    void SetCellCount(TObj* part, int e, int n) override {
        if (!P(part)->entries[e / 2].cell) return;
        FakeCell& c = P(part)->Cell(e);
        // New elements repeat the last one: {4, 7} resized to 4 becomes {4, 7, 7, 7}. Just the int
        // vector is resized, and the mark is set even when the count stays the same.
        c.i.resize(n, c.i.empty() ? 0 : c.i.back());
        c.sizes[0] = n;
        c.mark |= 1;
    }
    bool StoreCellInt(TObj* part, int e, int k, int32_t v) override {
        if (!P(part)->entries[e / 2].cell) return false;
        FakeCell& c = P(part)->Cell(e);
        // A missing cell, an index out of range and an equal value all give false, so true means
        // that something really changed.
        if (k < 0 || k >= (int)c.i.size() || c.i[k] == v) return false;
        c.i[k] = v;
        return true;
    }
    bool StoreArgument(TObj* part, int e, uint8_t tag, double d, int32_t i, const std::u16string&) override {
        if (!P(part)->entries[e / 2].cell) return false;
        FakeCell& c = P(part)->Cell(e);
        double v = tag == ExecTagInt ? i : d;
        bool ch = false;
        // One argument fills all elements of the cell as a double, and the result is true if at
        // least one of them differed.
        for (auto& x : c.d)
            if (x != v) { x = v; ch = true; }
        return ch;
    }
    uint32_t TakeChangeMark(TValData* cell) override {
        uint32_t m = C(cell)->mark;
        C(cell)->mark = 0;
        return m;
    }
    void QueueCommit(TValData* cell) override { queued.push_back(C(cell)); }
    void NotifyChanged(TValData* cell, int eventId, TObj*) override {
        FakeCell* c = C(cell);
        // Recorded before the listeners run, so when a listener causes further notifications the
        // outer one stands first in the list.
        notified.push_back({c, eventId});
        for (auto& l : c->listeners) exec->Run(l.part->obj(), l.part->At(l.offset), cell, eventId);
    }
    void WriteBackProperty(TExecDM&, TObj*, int code) override { writtenBack.push_back(code); }
    void ReportRunTimeErr(TExecDM*, TObj*, int kind, const std::string& message) override {
        errors.push_back({kind, message});
    }

    // Test-only handlers: OpGet1 captures the top value; "=" and the compound assignment store
    // a number into the current buffer (element `iteration`, or 0 for one element / 123).
    bool ExecOpcode(TExecDM& x, uint32_t op) override {
        if (op == OpGet1) {
            if (x.OperandSlots() < 1) return false;
            // Consumes the part operand so that execution goes on at the next instruction. The
            // captured value stays on the stack, which is why Cap() adds a pop.
            x.Operand();
            x.DerefTop();
            int t = x.sp - 1;
            captured.push_back({x.Tags[t], x.Values[t], x.Ints[t], x.Texts[t], x.iteration});
            if (clock) *clock += clockStep;
            return true;
        }
        if (op == OpAssign || op == OpAssignCompound) {
            if (x.OperandSlots() < 2) return false;
            // Only the value on top is dereferenced; the slot below must still be a reference, as
            // it names the target cell.
            x.DerefTop();
            if (x.OperandSlots() < 2) return false;
            int v = x.sp - 1, r = x.sp - 2;
            int e = x.Ints[r];
            if (x.Tags[r] != ExecTagRef || e < 0 || e / 2 >= (int)P(x.part)->entries.size() ||
                !P(x.part)->entries[e / 2].cell)
                return false;
            FakeCell& c = P(x.part)->Cell(e);
            // A target of 3 elements asks for 3 iterations, each storing element k = iteration.
            // One-element targets and compound assignment use element 0.
            if (c.count() > 1) x.RaiseIterations(c.count());
            int k = (op == OpAssignCompound || c.count() == 1) ? 0 : x.iteration;
            double val = x.Number(v);
            // Equal values mark nothing, so assigning the same number again causes no change.
            if (k < (int)c.d.size() && c.d[k] != val) {
                c.d[k] = val;
                x.MarkChanged(e);
                c.mark |= 1;
            }
            // The stored value takes the place of the reference, and dropping one slot leaves it
            // as the result of the assignment.
            x.Tags[r] = ExecTagDouble;
            x.Values[r] = val;
            x.sp -= 1;
            return true;
        }
        return false;
    }
};

class FakeConsole : public TConsoleServices {
public:
    std::vector<std::string> lines;
    void AddMessage(const std::string& text) override { lines.push_back(text); }
};

class FakeInspector : public TInspectorServices {
public:
    std::vector<std::string> captions;
    bool HintEditExists() override { return true; }
    void SetCaption(const std::string& text) override { captions.push_back(text); }
};

// Fixture: one interpreter, one part, the fake binding and console installed.
class ExecFixture : public ::testing::Test {
protected:
    std::unique_ptr<TExecDM> exec = std::make_unique<TExecDM>();
    FakeBinding binding;
    FakeConsole console;
    FakePart part;

    void SetUp() override {
        binding.exec = exec.get();
        SetExecBinding(&binding);
        InstallConsole(&console);
    }
    void TearDown() override {
        // The hooks point at members of this fixture, so they are cleared before it is destroyed.
        // The inspector is included because a test may install one itself.
        SetExecBinding(nullptr);
        InstallConsole(nullptr);
        InstallInspector(nullptr);
    }
    // Runs a block and checks that the interpreter is idle again.
    void Run(size_t pos, int eventId = 0) {
        exec->Run(part.obj(), part.At(pos), nullptr, eventId);
        EXPECT_EQ(exec->sp, 0);
        EXPECT_EQ(exec->depth, 0);
    }
    // Captures the value on top: OpGet1 with part -1.
    static std::vector<uint32_t> Cap() { return {OpGet1, 0xFFFFFFFFu, OpPop, 1}; }
    // The first list is taken by value, so the caller's copy stays as it was and calls can be
    // nested.
    static std::vector<uint32_t> Cat(std::vector<uint32_t> a, const std::vector<uint32_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }
};
