// The part tree. Every part (部品) of a document is a TObj: name, memo, kind, placement, pages,
// settings, script, values, connectors and kind data; it owns its children, which are kept
// sorted by name. The root also owns the document container.
//
// Names: sibling names are unique without regard to ASCII letter case, because a part's
// streams are named by its path and stream names compare without case. Children are ordered by
// CompareObjNames: bytes of the UTF-8 names with ASCII letters folded to lower case, ties broken
// by the unfolded bytes. The order is the same on every machine and locale.
//
// The tree operations are static members taking the part first (TObj::GetPathName(part)), as
// the rest of the system calls them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "script/Connector.h"
#include "script/Equation.h"
#include "script/Valdata.h"
#include "store/KindOps.h"
#include "store/StoreHooks.h"

class TPFile;
class TObj;

// Kind byte of a part (TObjKind, okImage .. okWMF, from the kind registry); 0 is a group or
// page container without kind data.
constexpr TObjKind okNone = okGroup;

// Placement of one child on one page of its parent.
struct TPageEntry {
    TObj* Child = nullptr;
    int32_t DrawRate = 255;
    double PosX = 0.0;
    double PosY = 0.0;
    double MagX = 1.0;
    double MagY = 1.0;
    double Angle = 0.0;
    double ChildPagePos = 0.0;
};
using TPageEntryList = std::vector<std::unique_ptr<TPageEntry>>;

// One page of a part: its name (may be empty or repeat) and its entries; null = no list.
struct TPage {
    std::string Name;
    std::unique_ptr<TPageEntryList> Entries;
};

// The 48-byte settings block of animation and mouse settings (stored raw in the part record).
struct TObjSettings {
    static constexpr int kSize = 48;
    uint8_t SettingsFlags = 0;   // 0x10 in view, 0x20 page shown, 0x40 mouse over, 0x80 laying out
    uint8_t DispAnim = 0;
    uint8_t AutoZeroPage = 0;
    uint8_t LoopAnim = 0;
    uint8_t StepAnim = 0;
    uint8_t MouseModes = 0;      // low nibble MouseMode, high nibble MouseParentMode
    uint8_t MouseDragModes = 4;  // low nibble MouseDragMode, 0x10 MouseOverAnim, 0xC0 current layout
    uint8_t AnimMode = 1;
    uint8_t AnimCount = 0;
    int8_t AnimDirection = 0;
    uint8_t Playing = 0;
    uint8_t GoingToTarget = 0;
    int16_t MouseJumpPage = 0;
    uint16_t RemainingCount = 0;
    int32_t PageTime = 500;
    uint16_t AnimMinWaitTime = 0;
    uint16_t AnimMaxWaitTime = 0;
    int32_t StartDelay = 0;
    uint32_t EffectWord = 0;
    double AnimPos = 0.0;
    double TargetPage = -1.0;

    int MouseMode() const { return MouseModes & 0x0F; }
    int MouseParentMode() const { return MouseModes >> 4; }
    int MouseDragMode() const { return MouseDragModes & 0x0F; }
    bool MouseOverAnim() const { return (MouseDragModes & 0x10) != 0; }
    void SetMouseMode(int v) { MouseModes = uint8_t((MouseModes & 0xF0) | (v & 0x0F)); }
    void SetMouseParentMode(int v) { MouseModes = uint8_t((MouseModes & 0x0F) | ((v & 0x0F) << 4)); }
    void SetMouseDragMode(int v) { MouseDragModes = uint8_t((MouseDragModes & 0xF0) | (v & 0x0F)); }

    // Little-endian byte form, field by field.
    void ToBytes(uint8_t out[kSize]) const;
    void FromBytes(const uint8_t in[kSize]);
};

// A row of the symbol table. Rows come in pairs: row 2n carries the variable name and the
// entry's flag word (Flags), row 2n+1 the part name of a reference and the entry's holder
// (Holder: the TValData cell for variables, the referenced TObj for properties, system
// variables and commands). The entry number used by compiled code is the index of row 2n.
struct TValRow {
    std::string Text;
    uint32_t Flags = 0;
    void* Holder = nullptr;
};

// Bits of an entry's flag word.
constexpr uint32_t kValEntryTypeMask = 0x000000FF;
constexpr uint32_t kValEntryCodeMask = 0x000FFF00;   // SysVarCode << 8
constexpr uint32_t kValEntryRefKindMask = 0x00F00000; // ValRefKind << 20
constexpr uint32_t kValEntryOwnVariable = 0x00100000; // code 0, reference kind 1 (bits 8..23)
inline bool IsOwnVariableEntry(uint32_t flags) { return (flags & 0x00FFFF00) == kValEntryOwnVariable; }

// One triple of a part's event table: event id, listening part, code offset (-1 = none).
// (Index n of a triple in the flat int numbering of the stream is 3 * its position.)
struct TEventTriple {
    int32_t EventId = 0;
    TObj* Part = nullptr;
    int32_t CodeOffset = -1;
};

// One message of the document's message list with its part.
struct TMsgItem {
    std::string Text;
    TObj* Obj = nullptr;
};

// Object ids while a part-tree stream is read: slot id holds the part, connector or cell that
// was met under that id. A reference to an empty slot creates a placeholder of the referenced
// type; a reference whose id is outside the table, or whose slot holds an object of another
// type, is refused (null), so a damaged stream cannot make a reader use the wrong object.
struct ObjIdTable {
    explicit ObjIdTable(int32_t count);
    int32_t Size() const { return int32_t(Slots.size()); }

    // The object in slot id, creating a placeholder in an empty slot; null when refused.
    TObj* ObjAt(int32_t id);
    TConnector* ConnectorAt(int32_t id);
    TValData* CellAt(int32_t id);
    // Puts an existing part into an empty slot (the root into slot 0); false when refused.
    bool SetObj(int32_t id, TObj* obj);

    enum SlotKind : uint8_t { skEmpty, skObj, skConnector, skCell };
    struct TSlot {
        SlotKind Kind = skEmpty;
        bool Placeholder = false; // created by the table (not yet owned by the tree)
        void* Ptr = nullptr;
    };
    std::vector<TSlot> Slots;
};

class TObj {
public:
    // A blank part that a document reader fills.
    TObj();
    // A new part of a kind under a parent (appended to its children, named uniquely, placed on
    // the parent's current page), or a new root with its own container when parent is null.
    TObj(TObj* parent, const std::string& name, uint8_t kind);
    // Destroys the part and its subtree and removes it from its parent.
    ~TObj();
    TObj(const TObj&) = delete;
    TObj& operator=(const TObj&) = delete;

    // --- fields, in declaration order ---
    std::vector<int32_t> EntryIndexCache; // per parent page: last found entry position, -1 unknown
    double PagePos = 0.0;
    double PosX = 0.0, PosY = 0.0;
    double MagX = 1.0, MagY = 1.0;
    double Angle = 0.0;
    int32_t DrawRate = 255;
    int32_t PageIndex = 0;
    TObj* Root = nullptr;
    TPFile* Container = nullptr; // root only, owned
    TObj* Parent = nullptr;
    uint8_t Kind = okNone;
    int16_t KindState = 0;
    uint8_t ShownFlag = 0;
    uint8_t LayoutBits = 0;
    int32_t NextEntryIndex = 0;
    uint8_t LinkFlags = 0;
    uint8_t ChangeFlags = 0x73;
    uint16_t HeaderWord = 0;
    bool Lock = false;
    bool Local = false;
    bool Clip = false;
    int32_t Width = 32, Height = 32;
    std::string Name;
    std::string Memo;
    TObjSettings Settings;
    int32_t ObjId = 0;
    std::vector<TConnector*> Connectors;   // owned; empty = none
    std::string ScriptSource;
    std::vector<TEventTriple> EventTable;  // empty = none
    std::vector<int32_t> CodeWords;
    std::vector<double> DoubleConsts;      // constant pool: doubles
    std::vector<std::string> StringConsts; // constant pool: strings
    std::vector<TValRow> ValTable;         // pairs of rows; own cells owned
    std::vector<TEquationData*> Equations; // owned; empty = none
    std::string Text;
    std::vector<TPage> Pages;
    std::vector<TObj*> Children;           // owned, sorted by CompareObjNames; empty = none
    TKindData KindData = nullptr;          // kind data object (kind registry), null for okNone
    std::vector<int32_t> PageTimes;        // empty = every page uses Settings.PageTime
    std::vector<uint32_t> EffectWords;     // empty = every page uses Settings.EffectWord
    std::vector<TMsgItem> MsgList;         // root only

    // --- names and paths ---
    static std::string MakeUniqueName(TObj* part, const std::string& name, bool exactOnly);
    static void SortChildren(TObj* part);
    static void SortChildrenTree(TObj* part);
    static std::string GetPathName(TObj* part);
    static std::string GetRelPathName(TObj* part);
    static std::string GetPathBelow(TObj* part, TObj* ancestor);
    static std::string GetKindName(TObj* part);
    static int GetNameNumber(TObj* part);
    static TObj* FindChild(TObj* part, const std::string& name);
    static TObj* FindByPath(TObj* part, const std::string& path);

    // --- tree queries ---
    static int GetTreeIndex(TObj* part);
    static int CountTree(TObj* part);
    static bool ContainsKind(TObj* part, uint8_t kind);
    static bool ContainsAnyKind(TObj* part, uint8_t a, uint8_t b, uint8_t c);
    static bool Contains(TObj* part, TObj* other);
    static bool ShowsObj(TObj* part, TObj* other);
    static std::string GetVarText(TObj* part, const std::string& name);
    static void RemovePenChildren(TObj* part);
    static void DropImageCachesTree(TObj* part);
};

// What the container asks of the part tree: object paths, image caches and sound parts. An
// instance is installed when the program starts; a unit that also re-opens kind-data streams
// derives from it and installs its own.
class TPartTreeContainerOwner : public TContainerOwnerHooks {
public:
    std::string ObjPath(TObj* obj) override;
    void DropImagePageCaches(TObj* root) override;
    bool TreeHasSoundParts(TObj* root) override;
};

// The order of children: ASCII case folded bytes first, then the plain bytes.
int CompareObjNames(TObj* a, TObj* b);
int CompareObjNameText(const std::string& a, const std::string& b);
// True when the two names are equal without regard to ASCII letter case.
bool SameObjName(const std::string& a, const std::string& b);
