// Opens a part-tree stream "/" from arbitrary bytes. The first byte picks the container version
// and family magic (and so the reader: current, 501..554 or legacy); the rest is the stream.
// A tree that opens is numbered, written back in the current layout and must open again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "FuzzSupport.h"
#include "model/File.h"
#include "model/Obj.h"
#include "model/ObjStream.h"
#include "model/PFile.h"
#include "model/Host.h"
#include "model/StoreMsg.h"
#include "model/VFile.h"

namespace {

struct TVariant {
    int32_t Version;
    const char* Magic;
};
const TVariant kVariants[] = {
    {970, "Zentorial 020970"}, {700, "Zentorial 020700"}, {555, "Zentorial 020555"},
    {554, "Zentorial 020554"}, {501, "Zentorial 020501"}, {400, "Zentorial 020400"},
    {200, "KX2_Beta_0626___"}, {100, "KX0100__________"},
};

TObj* Open(int32_t version, const char* magic, const uint8_t* data, size_t size) {
    auto* root = new TObj();
    root->Pages.clear();
    root->Root = root;
    TPFile* c = NewPFile(std::string());
    root->Container = c;
    c->RootObj = root;
    c->Version = version;
    std::memcpy(c->Header + ContainerHeader::Magic, magic, 16);
    {
        TVFile f(c, "/");
        if (size) f.Write(data, int32_t(size));
    }
    TObj::ReadDocument(root);
    return root;
}

int32_t Number(TObj* p, int32_t n) {
    int32_t first = n;
    p->ObjId = n++;
    for (TConnector* c : p->Connectors) c->Id = n++;
    for (size_t k = 0; k + 1 < p->ValTable.size(); k += 2)
        if (IsOwnVariableEntry(p->ValTable[k].Flags) && p->ValTable[k + 1].Holder)
            static_cast<TValData*>(p->ValTable[k + 1].Holder)->Scratch = n++;
    for (TObj* c : p->Children) n += Number(c, n);
    return n - first;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    static bool init = [] {
        (void)FuzzFolder();
        SetStoreMsgHandler([](TStoreMsgKind, const std::string&) { return false; });
        return true;
    }();
    (void)init;
    const TVariant& v = kVariants[data[0] % (sizeof kVariants / sizeof kVariants[0])];
    TObj* root = Open(v.Version, v.Magic, data + 1, size - 1);
    if (root->Container) {
        // Written back in the current layout, the tree must open again.
        int32_t count = Number(root, 0);
        std::string bytes;
        {
            TVFile out(root->Container, ":again");
            out.WriteInt(count);
            TObj::WriteObj(root, &out);
            bytes.resize(size_t(out.Size()));
            out.Seek(0);
            out.Read(bytes.data(), int32_t(bytes.size()));
        }
        TObj* again = Open(970, "Zentorial 020970", reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        if (again->Kind != root->Kind || again->Container == nullptr) {
            std::fprintf(stderr, "written tree does not open again\n");
            std::abort();
        }
        delete again;
    }
    delete root;
    return 0;
}
