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
#include <utility>
#include <vector>

#include "model/Connector.h"
#include "model/Equation.h"
#include "model/Valdata.h"
#include "model/Kind.h"

class TPFile;
class TObj;

// Kind byte of a part (TObjKind, okImage .. okWMF, model/Kind.h); 0 is a group or page
// container without kind data.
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
//
// What a running statement reads of an entry, the flag word of its first row and the holder of
// its second, lie side by side (the end of one row and the start of the next): 16 bytes that
// share a cache line, where the names lie between them otherwise.
struct alignas(16) TValRow {
    void* Holder = nullptr;
    std::string Text;
    uint32_t Flags = 0;

    TValRow() = default;
    TValRow(std::string text, uint32_t flags, void* holder) : Holder(holder), Text(std::move(text)), Flags(flags) {}
};
static_assert(sizeof(TValRow) == 48, "a row pair spans 96 bytes");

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

// Every change bit a part carries (TObj::ChangeFlags) after it was made, read or changed as a
// whole: 0x01 windows measure and draw it again, 0x02 the display walk has not seen it yet, 0x20
// its icon is drawn again; SetModified passes the high bits (0x10, 0x20, 0x40) on to its
// ancestors.
constexpr uint8_t kAllChanged = 0x73;

class alignas(64) TObj {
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

    // --- fields ---
    // What a running statement reads of its part comes first, in the part's first cache line:
    // the symbol table, the code and the number constants (their start and end).
    std::vector<TValRow> ValTable;         // pairs of rows; own cells owned
    std::vector<int32_t> CodeWords;
    std::vector<double> DoubleConsts;      // constant pool: doubles
    std::vector<std::string> StringConsts; // constant pool: strings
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
    uint8_t ChangeFlags = kAllChanged;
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
    std::vector<TEquationData*> Equations; // owned; empty = none
    std::string Text;
    std::vector<TPage> Pages;
    std::vector<TObj*> Children;           // owned, sorted by CompareObjNames; empty = none
    std::unique_ptr<TKindData> KindData;   // from the kind registry; null for okNone, unregistered kinds
    std::vector<int32_t> PageTimes;        // empty = every page uses Settings.PageTime
    std::vector<uint32_t> EffectWords;     // empty = every page uses Settings.EffectWord
    std::vector<TMsgItem> MsgList;         // root only

    // --- names and paths ---
    static std::string MakeUniqueName(TObj* part, const std::string& name, bool exactOnly);
    // The name a new child (or a copy) named name gets under parent.
    static std::string NewChildName(TObj* parent, const std::string& name);
    static std::string UniqueNameUnder(TObj* parent, TObj* part, const std::string& name, bool exactOnly);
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

    // --- part-tree stream and opening a document ---
    // Opens a document file as a root part. Kind 0 means that reading failed: the part then has
    // no container, no children and nothing else of the document (the caller deletes it).
    explicit TObj(const std::string& fileName);
    // Reads the stream "/" of the root's container (Container set, RootObj = root) into the
    // root by the container's version, then repairs names, sorts and upgrades as the version
    // asks. On failure the root gets Kind 0, loses what was read, and its container is destroyed.
    static bool ReadDocument(TObj* root);
    // Flushes the part's kind data and writes its record and subtree at the stream position
    // (the caller writes the object count first). Returns 1.
    static int WriteObj(TObj* part, TVFile* stream);
    // Readers of the three record layouts (current, 501..554, up to 500). ReadObj and
    // ReadObjOld use the object-id table of the read in progress (ReadDocument); without one
    // they fail. The legacy reader adds each connector it creates to the list.
    static bool ReadObj(TObj* part, TVFile* stream);
    static bool ReadObjOld(TObj* part, TVFile* stream);
    static bool ReadObjLegacy(TObj* part, TVFile* stream,
                              std::vector<std::pair<std::string, TConnector*>>* connectors);
    // Gives every part of the subtree whose name begins with a digit the name "_" + name.
    static void FixLeadingDigitNames(TObj* part);
    // (end of part-tree stream members)

    // --- pages, page layout, property setters and events, geometry ---
    // (model/ObjPages.cpp, model/ObjProps.cpp, model/ObjGeometry.cpp; seams in model/ObjHooks.h)

    // Expires when the part is destroyed; TObjWatch (ObjHooks.h) holds it weakly so that code
    // which fires events can tell whether a handler deleted the part. Made on first watch.
    std::shared_ptr<uint8_t> LifeToken;
    // Depth of TObj::LayoutPage calls running on this part (handlers may nest them).
    int32_t LayoutNesting = 0;

    // Pages and page layout. Page positions are clamped to [0, page count).
    static int PageCount(TObj* part) { return int(part->Pages.size()); }
    // The entry list of page n of a part, or null (no list, page out of range).
    static TPageEntryList* PageList(TObj* part, int page);
    static TPageEntry* FindPageEntry(TObj* part, int page);
    static void SetPageNo(TObj* part, double p);
    static void SetPageNoFrom(TObj* part, TObj* cause, double p);
    static void StorePageNo(TObj* part, double p);
    static void StorePageNoInParent(TObj* part);
    // Modes: 0 silent for the part itself, 1 normal, 2 for drawing (no change flags).
    static void LayoutPage(TObj* part, int mode);
    static void PublishPageNo(TObj* part, TObj* cause);
    static void PublishPageName(TObj* part, TObj* cause);
    // A child's own page position between entry positions a and b at parent fraction f,
    // weighted by the child's page times (page path rule).
    static double PagePathPos(TObj* child, double a, double b, double f);
    static void SetPageTime(TObj* part, int page, int ms);
    static int GetPageTime(TObj* part, int page);
    static int FindStopPage(TObj* part);
    static int NextPageIndex(TObj* part, int page);
    // Effect word of a page: bits 0-7 transition time in 250 ms units (16 and more: the whole
    // page time), 8-15 its parameter, 16-23 its kind (0 none, 1 scroll, 2 wipe, 3 shape wipe,
    // 4 blend or mosaic). The per-page list when there is one, else the shared word.
    static uint32_t GetEffectWord(TObj* part, int page);
    static double GetEffectRate(TObj* part);
    static double GetEffectStartPage(TObj* part, int page);
    static int RandomWaitTime(TObj* part);
    static void SetAnimCount(TObj* part, int n);
    static int GetPosZ(TObj* part, int page);
    static void SetPosZ(TObj* part, int page, int z);
    static bool AddToParentPage(TObj* parent, TObj* child);
    static void ShowOnAllPages(TObj* part);
    static void GoToPageOf(TObj* part, TObj* child);
    static void DeletePage(TObj* part, int page, bool renumber);
    static void ExchangePages(TObj* part, int a, int b);
    static void RenumberPageRefs(TObj* part, int a, int b);
    // Inserts page `at` named name with a copy of entries (only entries of the part's own
    // children are copied; null = no list). Existing page-time and effect-word lists get time
    // and effect at that index. A page inserted at or before the shown page keeps that page
    // shown; the part's page positions in its parent's entries follow. With renumber the
    // children's page references move too. No layout and no event.
    static void InsertPage(TObj* part, int at, const std::string& name, const TPageEntryList* entries,
                           int32_t time, uint32_t effect, bool renumber);

    // Property setters, change flags and events. Set stores and, when the value changed,
    // applies with the event; apply does what follows a change (fireEvent: with the event);
    // publish applies without the event, reports the change, then fires the event.
    static void SetModified(TObj* part, uint8_t flags);
    // Sets every change bit of the part (kAllChanged) on top of those it has.
    static void MarkChanged(TObj* part) { SetModified(part, uint8_t(part->ChangeFlags | kAllChanged)); }
    static void SetPosX(TObj* part, double v);
    static void ApplyPosX(TObj* part, bool fireEvent);
    static void PublishPosX(TObj* part, TObj* cause);
    static void SetPosY(TObj* part, double v);
    static void ApplyPosY(TObj* part, bool fireEvent);
    static void PublishPosY(TObj* part, TObj* cause);
    static void SetDrawRate(TObj* part, int v);
    static void ApplyDrawRate(TObj* part, bool fireEvent);
    static void PublishDrawRate(TObj* part, TObj* cause);
    static void SetAngle(TObj* part, double v);
    static void ApplyAngle(TObj* part, bool fireEvent);
    static void PublishAngle(TObj* part, TObj* cause);
    static void SetMagX(TObj* part, double v);
    static void ApplyMagX(TObj* part, bool fireEvent);
    static void PublishMagX(TObj* part, TObj* cause);
    static void SetMagY(TObj* part, double v);
    static void ApplyMagY(TObj* part, bool fireEvent);
    static void PublishMagY(TObj* part, TObj* cause);
    static void SetText(TObj* part, const std::string& text);
    static void ApplyText(TObj* part, bool fireEvent);
    static void PublishText(TObj* part, TObj* cause);
    // A magnification with its magnitude held in [1e-10, 10000], keeping the sign.
    static double ClampMag(double v);
    static double GetMagX(TObj* part);
    static double GetMagY(TObj* part);
    static void SetLock(TObj* part, bool on);
    static void FireEvent(TObj* part, uint8_t id);
    static void FirePageCountChanged(TObj* part);
    static void UpdateLinks(TObj* part);
    static void UpdateTreeLinks(TObj* part);
    static void ReapplyConnectorLinks(TObj* part);
    static void UnlinkConnectors(TObj* part);

    // Geometry (model/ObjGeometry.h declares LocalToAncestor and GetEffectiveDrawRate and
    // includes the rectangle and transform types these return).
    static bool GetCorners(TObj* part, TObj* ancestor, double xs[4], double ys[4]);
    static bool GetTextFrameCorners(TObj* part, TObj* ancestor, double xs[4], double ys[4]);
    static struct TRect GetViewRect(TObj* part, TObj* viewRoot, double sx, double sy,
                                    struct ObjTransform* xform = nullptr);
    static struct TRect GetScaledRect(TObj* part, TObj* viewRoot, double scale,
                                      struct ObjTransform* xform = nullptr);
    static struct TRect GetContentRect(TObj* part, bool withChildren);
    static struct TRect GetTreeRect(TObj* part, TObj* viewRoot, double sx, double sy, bool childrenOnly);
    static bool HitTest(TObj* part, TObj* viewRoot, double x, double y, int margin,
                        const struct ObjTransform& xform);

    // (end of page, property and geometry members)

    // --- copying, replacing, removing, renaming; kind-data dispatch and sizes ---
    // (model/ObjEdit.cpp, model/ObjKind.cpp; seams in model/ObjEdit.h)

    // Deep copy of source (subtree, pages, values, connectors, streams) under parent, or as a
    // new document root when parent is null. top: the part the user or a script copies (named
    // uniquely, placed on the parent's current page, its scripts built with runMode).
    TObj(TObj* parent, TObj* source, bool top, int runMode);
    // With place, an existing child of parent without an entry on the parent's current page is
    // placed there and returned; otherwise a copy of obj is added under parent and returned.
    static TObj* AddChildOrCopy(TObj* parent, TObj* obj, bool place, int runMode);
    // Puts a copy of source (or source itself when it is a sibling off the current page) where
    // old stands, with old's look, layer and name; returns it, or old when nothing was done.
    static TObj* ReplaceWithCopy(TObj* old, TObj* source, bool runMode);
    // Takes the part off page `page` of its parent (-2 = the parent's current page) and deletes
    // it when it is then on no page; -1 deletes it at once. While the run engine runs, the
    // engine destroys the part at the end of its loop call.
    static void Remove(TObj* part, int page);
    // Whether the part has an entry on a page of its parent other than page (-1: on two or more).
    static bool IsOnOtherPage(TObj* part, int page);
    // Renames the part with its streams and those of its subtree. Returns 0 (done, or the same
    // name) or -1 (refused: empty name, a sibling already uses the name, or a longer name would
    // make an object path of the subtree too long for the stream names (with a message);
    // nothing changes).
    static int Rename(TObj* part, const std::string& name, bool asGiven);
    // Limits of a document the reader opens again: every part's object path leaves room for
    // the suffixes of its streams within the directory's stream-name limit, and the tree is no
    // deeper than the reader's nesting limit.
    //   Whether a part named name (or a copy of source with its subtree) can be added under
    // parent; shows the reason in a warning box when not. Creating code asks it before making
    // a new child or copy; AddChildOrCopy and ReplaceWithCopy ask it themselves.
    static bool CanAddChild(TObj* parent, const std::string& name, const TObj* source = nullptr);
    // A group (or page container): a part of no kind.
    static bool IsGroup(const TObj* part) { return part && part->Kind == okNone; }
    // Whether the tree of root is within the reader's nesting limit (the savers check it before
    // writing; the container checks the names of the streams it writes); shows the reason in
    // an error box when not.
    static bool TreeFitsDocument(TObj* root);
    // Deletes connector n, or all with n < 0; bound cells are renumbered.
    static void DeleteConnectors(TObj* part, int n);

    // Kind data (made by the factory registered for the kind byte, model/Kind.h; a kind that is
    // not registered has no kind data and its streams stay exactly as stored). CreateKindData
    // replaces the part's kind data and returns it (null when none was made).
    static TKindData* CreateKindData(TObj* part);
    static void FreeKindData(TObj* part);
    // Changes the kind byte: frees the kind data, sets the kind, creates it again.
    static void ChangeKind(TObj* part, uint8_t kind);
    // The kind operations of model/Kind.h, called for every part with kind data whatever its
    // kind byte. SaveKindData: after it every stream of the part holds its current state;
    // record: before the part record is written (TKindData::SaveRecord), else before a stream
    // copy (TKindData::Save).
    static void SaveKindData(TObj* part, bool record);
    // After the part record; ids may be null.
    static void LoadKindData(TObj* part, const ObjIdTable* ids, int flag);
    static void DrawKindData(TObj* part, const struct TKindDrawArgs& args);
    static void CompressKindImages(TObj* part, int quality, std::vector<std::string>& setAside);
    static void ExportKindHtml(TObj* part, int quality, std::vector<std::string>& setAside,
                               const std::string& folder);
    // Run hooks of the run engine: activated, page changed, enters view, leaves view, run stop.
    static void KindActivate(TObj* part);
    static void KindPageChanged(TObj* part);
    static void KindEnterView(TObj* part);
    static void KindLeaveView(TObj* part);
    static void KindRunStop(TObj* part);
    // Flushes the source's kind data and copies every stream of the source ("!" suffixes) to
    // the target's path in the target's container. Returns 0.
    static int CopyDataStreams(TObj* target, TObj* source);
    // Re-binds the kind data's stream views of the part and of every child, recursively.
    static void ReopenDataStreams(TObj* part);
    // Appends every locked descendant (pre-order) to list and unlocks it (keeping its size).
    static void UnlockTree(TObj* part, std::vector<TObj*>& list);
    // Bakes the magnification (true) or the rotation (false) into the part's internal size.
    static void BakeMagOrAngle(TObj* part, bool magnification);
    static void SetInternalSize(TObj* part, int w, int h);
    static void SetSize(TObj* part, int w, int h);
    // A new content rectangle in the part's local frame; the content stays where it is.
    static int SetBounds(TObj* part, const struct TRect& rect);
    // New internal size (width and height of rect) keeping position, look, children's places.
    static void ResizeKeepLook(TObj* part, const struct TRect& rect);

    // (end of copy, removal and dispatch members)

    // --- drawing the tree and saving documents ---
    // Drawing the part tree into rasters (model/ObjDraw.cpp; draw items, globals and seams in
    // model/ObjDraw.h). Targets are rasters placed in the view frame of the view root.
    static void CollectDrawItems(TObj* part, TObj* viewRoot, double sx, double sy,
                                 std::vector<struct TDrawItem>& list);
    static void DrawItem(TObj* part, class TImg* img, const struct TRect& clipRect,
                         const struct ObjTransform& xform, TObj* viewRoot, double sx, double sy,
                         void* hostForm);
    static void DrawItemOwnRate(TObj* part, class TImg* img, const struct TRect& clipRect,
                                const struct ObjTransform& xform, TObj* viewRoot, double sx,
                                double sy, void* hostForm);
    static void Draw(TObj* part, TObj* viewRoot, class TImg* img, int page, double sx, double sy,
                     bool opaqueControls);
    static void DrawThumbnail(TObj* part, class TImg* img, int page);
    static void DrawTiled(TObj* part, class TImg* img, const struct TRect& rect, int page,
                          bool opaqueControls);
    static void DrawUnder(TObj* part, class TImg* img, TObj* stopAt);
    // matrix: forward 2 x 3 (a, b, dx; c, d, dy), row-major.
    static void DrawXformed(TObj* part, TObj* viewRoot, class TImg* img, const double matrix[6],
                            int page);
    static void DrawSelf(TObj* part, TObj* viewRoot, class TImg* img, int page, double sx, double sy);
    static void DrawChildren(TObj* part, TObj* viewRoot, class TImg* img, int page, double sx,
                             double sy);
    static void DrawIcon(TObj* part, class TImg* img, bool all);
    static void DrawIconPreview(TObj* part, class TImg* img);
    static struct TRect DrawConnector(TObj* part, class TImg* img, int n,
                                      const struct ObjTransform& xform, double scale,
                                      bool squareShape);
    static void ClearIconCache(TObj* part);
    static void ClearIconCacheTree(TObj* part);
    // Empties the part's cached "!Icon" stream in its document's container (flags unchanged).
    static void DropIconStream(TObj* part);
    static struct TRect DrawSelection(TObj* part, class TImg* img, TObj* viewRoot, double sx, double sy);
    static void DrawFrame(TObj* part, class TImg* img, const struct TRect& viewRect,
                          const struct ObjTransform& xform, TObj* viewRoot, double sx, double sy,
                          uint32_t colour, int handleSize);
    static void FlattenToImage(TObj* part, bool useOwnRect, bool rerun);
    static bool HasImageContent(TObj* part);

    // Saving a plain container file (quick or full): 0 or the writer's result, 1 no container,
    // 2 read-only file. The other savers are in export/.
    static int SaveToFile(TObj* root, const std::string& fileName, bool quickSave);
    // Pre-order ids of parts, their connectors and own cells from firstId; returns the count.
    static int32_t NumberObjects(TObj* part, int32_t firstId);
    static std::string GetDocFolder(TObj* part);
    // (end of drawing and saving members)
};

// The order of children: ASCII case folded bytes first, then the plain bytes.
int CompareObjNames(TObj* a, TObj* b);
int CompareObjNameText(const std::string& a, const std::string& b);
// True when the two names are equal without regard to ASCII letter case.
bool SameObjName(const std::string& a, const std::string& b);
