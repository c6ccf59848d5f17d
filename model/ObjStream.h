// The part-tree stream "/" and opening a document.
//
// TObj::WriteObj writes a part record and its subtree; TObj::ReadObj (container versions 555
// and later), TObj::ReadObjOld (501..554) and TObj::ReadObjLegacy (up to 500) read them back.
// TObj::TObj(fileName) opens a document file as a root part through TObj::ReadDocument.
//
// Every id in a stream is checked against the object-id table: an id outside the table, a slot
// holding an object of another type, an object claimed twice (a part read as two children, a
// cell owned by two entries) or an object that is referred to but never read makes the stream
// damaged, and damaged streams fail to open without leaving anything of the partly read tree.
//
// The steps that follow opening: script upgrades and builds and the automatic linking of
// connectors are asked of the script engine (model/ScriptEngine.h); renaming (TObj::Rename) and
// connector binding (TConnector::BindValueByName) are the tree's own. LinksSuspended comes from
// ObjHooks.h.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class TObj;
class TConnector;

// Connectors collected by the legacy reader, keyed by the name of the variable each is bound
// to. The list owns them until the opening sequence hands them to their owner parts.
using TLegacyConnectorList = std::vector<std::pair<std::string, TConnector*>>;

// The read-error message: "部品が正しく読み込めません。", a carriage return and the root's name
// in double quotes.
std::string PartReadErrorText(const std::string& rootName);

// Deepest nesting of parts a stream may hold; deeper streams are damaged.
constexpr int kMaxPartDepth = 1000;

// ---------------------------------------------------------------------------------------------
// Shared by the readers of the three layouts (ObjStream.cpp, ObjLegacy.cpp).
class TVFile;
class TPFile;
struct ObjIdTable;

namespace PartStream {

// The read in progress: the document root, its container's version and family magic, the
// object-id table (none for the legacy layout).
struct TReadContext {
    TObj* Root = nullptr;
    int32_t Version = 0;
    const uint8_t* Magic = nullptr; // 16 bytes of the container header
    ObjIdTable* Ids = nullptr;
    bool ProgressShown = false; // the legacy reader reported progress over the root's pages
};
// The context of the read in progress, or null.
TReadContext* CurrentRead();
// Makes ctx the read in progress for the scope's lifetime.
struct TReadScope {
    TReadContext* Saved;
    explicit TReadScope(TReadContext* ctx);
    ~TReadScope();
    TReadScope(const TReadScope&) = delete;
    TReadScope& operator=(const TReadScope&) = delete;
};

// Bounded reads: false (nothing is taken for granted) when the bytes are not all there.
bool ReadStr(TVFile* f, std::string& out);
bool ReadI32(TVFile* f, int32_t& v);
bool Skip(TVFile* f, int64_t n);
// Bytes left between the position and the end of the stream (0 when past it).
int64_t Remaining(TVFile* f);

// Creates the part's kind data (freeing any it had).
void CreateKind(TObj* part);
// The kind's load step after the part record (flag 1 after the current reader, 0 after the older ones).
void KindLoadStep(TObj* part, ObjIdTable* ids, int flag);
// Shows the read-error message naming the document root.
void ShowReadError();

} // namespace PartStream
