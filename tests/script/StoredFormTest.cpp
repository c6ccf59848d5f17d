// Stored forms of value cells, connectors and equations: round trips with exact sizes, and
// damaged or truncated input failing cleanly.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "model/Connector.h"
#include "model/Equation.h"
#include "model/Valdata.h"
#include "model/Obj.h"
#include "model/PFile.h"
#include "model/StoreMsg.h"
#include "model/VFile.h"

namespace {

// Builds value cells, connectors and equations in memory, saves them to streams and checks that
// loading restores the same fields from the same number of bytes. Store holds the one TPFile
// behind a test's streams and gives each stream its own name, so it is declared first and outlives
// them. A test saves, seeks back to 0 and loads into a fresh or deliberately filled object. Damage
// is made by cutting a good stream with Prefix or by writing the fields by hand. ExportMode is a
// global that changes what Save writes, so tests set it around a single Save and put it back to 0.
struct Store {
    TPFile File{std::string()};
    int Next = 0;
    std::unique_ptr<TVFile> Open() { return std::make_unique<TVFile>(&File, "s" + std::to_string(Next++)); }
};

// Copies the first n bytes of a stream into a fresh stream.
std::unique_ptr<TVFile> Prefix(Store& st, TVFile& src, int32_t n) {
    // n may be 0, because the truncation loops start there; Read and Write are then called with a
    // zero length.
    std::vector<uint8_t> bytes(static_cast<size_t>(n), 0);
    // The source is cut many times in a loop, and Save or the previous call left its position
    // elsewhere.
    src.Seek(0);
    src.Read(bytes.data(), n);
    auto dst = st.Open();
    dst->Write(bytes.data(), n);
    dst->Seek(0);
    return dst;
}

// The order matters: type, then dimension count, then sizes, because Count follows from them and
// the fill loop runs over Count. With dims 0 the sizes are not read and the cell keeps its single
// element.
std::unique_ptr<TValData> MakeCell(int type, int dims, const int32_t* sizes) {
    auto c = std::make_unique<TValData>();
    c->ConvertType(type);
    c->SetDimensionCount(dims);
    if (dims) c->SetDimensions(sizes[0], sizes[1], sizes[2], sizes[3]);
    for (int32_t i = 0; i < c->Count; ++i) {
        // Multiples of 1.25 are exact in binary, so stored values can be compared without a
        // tolerance. The first ones are -3, -1.75 and -0.5.
        if (type == vtDouble) c->SetDouble(i, i * 1.25 - 3);
        if (type == vtInt) c->SetInt(i, i * 7 - 100);
        // Elements 0, 3, 6 and so on are empty. The others hold a comma, a blank and quotes, as in
        // v,1 "q", so the joined comma text has to quote and escape them.
        if (type == vtString) c->SetText(i, i % 3 == 0 ? std::string() : "v," + std::to_string(i) + " \"q\"");
    }
    return c;
}

// The arguments are not interchangeable: a is the cell that was saved and b the one that was
// loaded. Several checks state what loading must leave in b rather than plain equality.
void ExpectSameCell(const TValData& a, const TValData& b) {
    EXPECT_EQ(a.Type, b.Type);
    // Only a is masked, so a loaded cell with any flag above the low four bits fails here.
    EXPECT_EQ(a.Flags & 0x0F, b.Flags);
    EXPECT_EQ(a.DimCount, b.DimCount);
    EXPECT_EQ(a.OpenSize, b.OpenSize);
    EXPECT_EQ(a.CommitPending, b.CommitPending);
    EXPECT_EQ(a.Count, b.Count);
    // Loading allocates exactly Count elements. The capacity of a is not compared, since a cell
    // that was resized may hold headroom.
    EXPECT_EQ(b.Capacity, b.Count);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(a.Dims[k], b.Dims[k]) << k;
    EXPECT_EQ(a.ConnectorIndex, b.ConnectorIndex);
    EXPECT_EQ(a.EquationIndices, b.EquationIndices);
    for (int32_t i = 0; i < a.Count; ++i) {
        EXPECT_EQ(a.GetText(i), b.GetText(i)) << i;
        if (a.CommitPending) {
            // The second argument of GetText selects the next values, which are stored only while
            // a commit is pending.
            EXPECT_EQ(a.GetText(i, true), b.GetText(i, true)) << i;
            EXPECT_EQ(a.Written[size_t(i)], b.Written[size_t(i)]) << i;
        } else {
            // Without a pending commit the written flags are not stored, so loading has to set
            // them to 0.
            EXPECT_EQ(b.Written[size_t(i)], 0);
        }
    }
}

} // namespace

TEST(CellBody, RoundTripsEveryTypeAndDimension) {
    Store st;
    // The row index is the dimension count, giving 1, 5, 6, 6 and 24 elements. Row 0 is never
    // passed to SetDimensions.
    const int32_t shapes[5][4] = {{1, 0, 0, 0}, {5, 0, 0, 0}, {2, 3, 0, 0}, {2, 1, 3, 0}, {2, 2, 2, 3}};
    for (int type : {int(vtDouble), int(vtInt), int(vtString)})
        for (int dims = 0; dims <= 4; ++dims)
            for (bool pending : {false, true}) {
                SCOPED_TRACE("type " + std::to_string(type) + " dims " + std::to_string(dims) +
                             (pending ? " pending" : ""));
                auto c = MakeCell(type, dims, shapes[dims]);
                // Runs from -1, the value of a cell without a connector, up to 3.
                c->ConnectorIndex = dims - 1;
                c->Flags = vfAssigned | vfDeclared;
                c->OpenSize = dims == 1;
                // Only two-dimensional cells get equations, so the optional block is tested both
                // present and absent.
                if (dims == 2) c->EquationIndices = {3, 1};
                if (pending) {
                    c->CommitPending = 1;
                    // Only even elements are marked and given a new next value. The loaded cell
                    // must therefore keep current values, next values and flags apart.
                    for (int32_t i = 0; i < c->Count; i += 2) {
                        c->Written[size_t(i)] = 1;
                        if (type == vtDouble) c->DblNext[size_t(i)] = 100 + i;
                        if (type == vtInt) c->IntNext[size_t(i)] = 100 + i;
                        if (type == vtString) c->StrNext[size_t(i)] = "n" + std::to_string(i);
                    }
                }
                auto f = st.Open();
                c->Save(f.get());
                int32_t n = c->Count;
                // The header is 6 bytes: type, flags and a four-byte connector index. The equation
                // block is a count word and two indices, and the dimension block is one byte, the
                // count and four sizes, 21 in all. A pending 2 by 3 double cell takes 6 + 12 + 21
                // + 96 + 6 = 141 bytes, the last 6 being its written flags.
                int64_t expect = 6 + (dims == 2 ? 4 + 8 : 0) + 21;
                if (type == vtDouble) expect += int64_t(n) * 8 * (pending ? 2 : 1);
                if (type == vtInt) expect += int64_t(n) * 4 * (pending ? 2 : 1);
                if (pending) expect += n;
                // The size of a string cell depends on its quoted text, so it is checked in the
                // next test instead.
                if (type != vtString) { EXPECT_EQ(f->Size(), expect); }
                f->Seek(0);
                TValData back;
                TObj owner;
                ASSERT_TRUE(back.Load(&owner, f.get(), nullptr));
                // Loading must stop exactly at the end of the body, or whatever is stored after a
                // cell would be read from the wrong place.
                EXPECT_EQ(f->GetPosition(), f->Size());
                EXPECT_EQ(back.Owner, &owner);
                ExpectSameCell(*c, back);
            }
}

TEST(CellBody, StringListIsOneCommaText) {
    Store st;
    const int32_t sizes[4] = {3, 0, 0, 0};
    auto c = MakeCell(vtString, 1, sizes);
    // The comma and the blank each force quotes, and the empty text leaves nothing between its
    // separators: 5 + 1 + 0 + 1 + 5 = 12 characters.
    c->SetText(0, "a,b");
    c->SetText(1, "");
    c->SetText(2, "x y");
    auto f = st.Open();
    c->Save(f.get());
    // 6 header bytes, 21 dimension bytes, then the length word of a 12-character text.
    f->Seek(27);
    EXPECT_EQ(f->ReadInt(), 12);
    // ReadInt moved past the length word, which ReadString has to read again itself.
    f->Seek(27);
    EXPECT_EQ(f->ReadString(), "\"a,b\",,\"x y\"");
    f->Seek(0);
    TValData back;
    ASSERT_TRUE(back.Load(nullptr, f.get(), nullptr));
    EXPECT_EQ(back.GetText(0), "a,b");
    EXPECT_EQ(back.GetText(1), "");
    EXPECT_EQ(back.GetText(2), "x y");
    EXPECT_EQ(back.StrNext.size(), 3u);

    // The export form writes the strings one by one (UTF-8 with 16-bit lengths, big-endian ints).
    auto g = st.Open();
    ExportMode = 1;
    c->Save(g.get());
    // Reset before the checks, because every later Save in the process would otherwise write the
    // export form.
    ExportMode = 0;
    // Each string costs a two-byte length plus its text, so the empty one still takes 2 bytes and
    // the whole body 39.
    EXPECT_EQ(g->Size(), 6 + 21 + (2 + 3) + 2 + (2 + 3));
}

TEST(CellBody, StoredEmptyReadsAsOneDouble) {
    Store st;
    auto f = st.Open();
    // Just the six header bytes: type 2, two flag bits and connector index -1. No dimension block
    // or values follow, yet this body must load.
    const uint8_t body[] = {2, 0x08 | 0x02, 0xFF, 0xFF, 0xFF, 0xFF};
    f->Write(body, sizeof body);
    f->Seek(0);
    const int32_t sizes[4] = {4, 0, 0, 0};
    // The target starts as four integers, the first being -100, so the checks below show that
    // loading discards the old type, sizes and values.
    auto c = MakeCell(vtInt, 1, sizes);
    ASSERT_TRUE(c->Load(nullptr, f.get(), nullptr));
    EXPECT_EQ(c->Type, vtDouble);
    EXPECT_EQ(c->Flags, vfAssigned);
    EXPECT_EQ(c->DimCount, 0);
    EXPECT_EQ(c->Count, 1);
    EXPECT_EQ(c->Dims[0], 1);
    EXPECT_EQ(c->Dims[1], 0);
    EXPECT_EQ(c->GetDouble(0), 0.0);
    EXPECT_EQ(c->GetDouble(0, true), 0.0);
    EXPECT_EQ(c->Written.size(), 1u);
}

TEST(CellBody, ListenersResolveThroughIdTable) {
    Store st;
    TObj a, b;
    a.ObjId = 1;
    b.ObjId = 3;
    TValData cell;
    cell.ConvertType(vtDouble);
    // Each listener is stored as the ObjId of its part and its code offset, two four-byte words,
    // so the pointers themselves never reach the stream.
    cell.Listeners = {{&a, 10}, {&b, -1}};
    auto f = st.Open();
    cell.Save(f.get());
    // Header 6, listener count 4, two listeners 16, dimension block 21 and one double 8.
    EXPECT_EQ(f->Size(), 6 + 4 + 16 + 21 + 8);
    f->Seek(0);
    ObjIdTable ids(4);
    TObj existing;
    // The slot holds a different object from a, so the check on Listeners[0] proves that the
    // pointer comes from the table.
    ASSERT_TRUE(ids.SetObj(1, &existing));
    TValData back;
    ASSERT_TRUE(back.Load(nullptr, f.get(), &ids));
    ASSERT_EQ(back.Listeners.size(), 2u);
    EXPECT_EQ(back.Listeners[0].Part, &existing);
    EXPECT_EQ(back.Listeners[0].CodeOffset, 10);
    // Id 3 was not read yet: a blank part now waits in the table for its own record.
    ASSERT_EQ(ids.Slots[3].Kind, ObjIdTable::skObj);
    EXPECT_TRUE(ids.Slots[3].Placeholder);
    EXPECT_EQ(back.Listeners[1].Part, ids.Slots[3].Ptr);
    EXPECT_EQ(back.Listeners[1].CodeOffset, -1);
    // Loading created this placeholder, and the test frees it itself. The slot pointer is untyped,
    // so it must be cast to the type that Kind names.
    delete static_cast<TObj*>(ids.Slots[3].Ptr);

    // An id outside the table, or one naming a connector, is a damaged body.
    for (int32_t bad : {4, -1, 2}) {
        ObjIdTable small(4);
        small.ConnectorAt(2);
        // cell still refers to b, so the next Save writes the bad id. The first listener keeps the
        // valid id 1, which means loading fails partway through the list.
        b.ObjId = bad;
        auto g = st.Open();
        cell.Save(g.get());
        g->Seek(0);
        TValData r;
        EXPECT_FALSE(r.Load(nullptr, g.get(), &small)) << bad;
        // The first listener could be resolved, but a failed load must not leave a partial list
        // behind.
        EXPECT_TRUE(r.Listeners.empty());
        EXPECT_EQ(r.Count, 1);
        delete static_cast<TConnector*>(small.Slots[2].Ptr);
        // Resolving id 1 before the failure may have put a placeholder into slot 1.
        if (small.Slots[1].Placeholder) delete static_cast<TObj*>(small.Slots[1].Ptr);
    }
}

TEST(CellBody, TruncatedOrDamagedBodiesFail) {
    Store st;
    const int32_t sizes[4] = {2, 3, 0, 0};
    for (int type : {int(vtDouble), int(vtInt), int(vtString)}) {
        auto c = MakeCell(type, 2, sizes);
        // The equation list and the pending commit add their optional blocks to the body, so some
        // prefix ends inside each of them.
        c->EquationIndices = {1};
        c->CommitPending = 1;
        auto f = st.Open();
        c->Save(f.get());
        int32_t size = f->Size();
        // Stops one short of size, because the complete body is valid.
        for (int32_t n = 0; n < size; ++n) {
            auto p = Prefix(st, *f, n);
            TValData back;
            EXPECT_FALSE(back.Load(nullptr, p.get(), nullptr)) << "type " << type << " prefix " << n;
            // A failed load leaves a one-element double cell whatever had been read before the
            // cut.
            EXPECT_EQ(back.Count, 1);
            EXPECT_EQ(back.Type, vtDouble);
        }
    }
    // Header fields that do not fit the data.
    struct Case {
        const char* What;
        uint8_t DimByte;
        int32_t N;
        int32_t S[4];
    } cases[] = {
        {"five dimensions", 5, 1, {1, 1, 1, 1}},
        {"count not the product", 2, 7, {2, 3, 0, 0}},
        {"zero size", 2, 0, {0, 3, 0, 0}},
        {"negative count", 1, -4, {-4, 0, 0, 0}},
        {"too many elements", 2, 200000000, {20000, 10000, 0, 0}},
        {"scalar with more than one element", 0, 3, {3, 0, 0, 0}},
        {"count larger than the data", 1, 100000000, {100000000, 0, 0, 0}},
    };
    for (const Case& k : cases) {
        auto f = st.Open();
        f->WriteByte(vtDouble);
        f->WriteByte(0);
        f->WriteInt(-1);
        f->WriteByte(k.DimByte);
        f->WriteInt(k.N);
        for (int32_t s : k.S) f->WriteInt(s);
        // These 64 bytes are enough for each small count in the table, even 7 doubles at 56 bytes,
        // so those cases must fail on the header itself. The count of 100000000 agrees with its
        // size and fails because the data is not there.
        for (int i = 0; i < 8; ++i) f->WriteDouble(1.0);
        f->Seek(0);
        TValData back;
        EXPECT_FALSE(back.Load(nullptr, f.get(), nullptr)) << k.What;
    }
    // Listener and equation counts that are negative, odd or beyond the data.
    for (int32_t bad : {-2, 3, 0x7FFFFFFE}) {
        // Listeners are stored in pairs of words, so a count of 3 is damage for them but not for
        // equations. The other two counts are even and must fail for their sign or their size.
        for (uint8_t flag : {uint8_t(vfHasListeners), uint8_t(vfHasEquations)}) {
            auto f = st.Open();
            f->WriteByte(vtDouble);
            f->WriteByte(flag);
            f->WriteInt(-1);
            f->WriteInt(bad);
            for (int i = 0; i < 8; ++i) f->WriteInt(0);
            f->Seek(0);
            ObjIdTable ids(2);
            TValData back;
            bool ok = back.Load(nullptr, f.get(), &ids);
            if (flag == vfHasEquations && bad == 3) continue; // three equation indices are fine
            EXPECT_FALSE(ok) << int(flag) << " " << bad;
        }
    }
}

// A cell of no value type holds no value bytes: a large count is not backed by data and is
// damage (nothing is allocated for it); a single element still loads.
TEST(CellBody, CountsWithoutDataAreDamage) {
    Store st;
    struct Case {
        int32_t N;
        bool Loads;
    } cases[] = {{1, true}, {2, false}, {100000000, false}};
    for (const Case& k : cases) {
        auto f = st.Open();
        f->WriteByte(vtUnset);
        f->WriteByte(0);
        f->WriteInt(-1);
        // One dimension whose size equals the count, so the header agrees with itself and only the
        // absence of value data can reject it.
        f->WriteByte(1);
        f->WriteInt(k.N);
        f->WriteInt(k.N);
        for (int i = 0; i < 3; ++i) f->WriteInt(0);
        f->Seek(0);
        TValData back;
        EXPECT_EQ(back.Load(nullptr, f.get(), nullptr), k.Loads) << k.N;
        // Shows that the claimed count was not used to allocate buffers.
        EXPECT_LE(back.Written.size(), 1u) << k.N;
    }
}

// A text whose length word promises more bytes than the stream holds reads as empty, and the
// position runs past the end so that the reader sees the damage.
TEST(CellBody, TextLongerThanTheStreamIsEmpty) {
    Store st;
    for (uint32_t word : {0x000FFFF0u, 0x400FFFF0u, 0x800FFFF0u, 6u}) {
        auto f = st.Open();
        f->WriteInt(int32_t(word));
        // Only two bytes follow the length word. The word 6 equals the size of the whole stream,
        // so it catches a check that forgets to subtract the four bytes already read.
        f->WriteByte('a');
        f->WriteByte('b');
        f->Seek(0);
        EXPECT_EQ(f->ReadString(), "") << std::hex << word;
        EXPECT_GT(f->GetPosition(), f->Size()) << std::hex << word;
    }
}

TEST(ConnectorRecord, RoundTripWithExactSizes) {
    Store st;
    TObj owner;
    owner.PosX = 10;
    owner.PosY = 20;
    TConnector a, b, c;
    a.Owner = &owner;
    a.LocalX = 3;
    a.LocalY = -4;
    a.Radius = 7;
    a.Mode = 1;
    a.ValueIndex = 6;
    a.BoardX = 999; // stale: replaced on reading
    b.Id = 11;
    c.Id = 12;
    a.Links = new std::vector<TConnector*>{&b, &c};
    auto f = st.Open();
    a.Save(f.get());
    EXPECT_EQ(f->Size(), TConnector::RecordSize(2));
    // A record without links takes 48 bytes, the link count included, and each link adds a
    // four-byte id: 48 + 2 * 4.
    EXPECT_EQ(f->Size(), 56);

    f->Seek(0);
    ObjIdTable ids(13);
    TConnector back;
    // The owner must be set before Load, because the board position is worked out from its PosX
    // and PosY rather than taken from the record.
    back.Owner = &owner;
    ASSERT_TRUE(back.Load(f.get(), &ids));
    EXPECT_EQ(back.LocalX, 3);
    EXPECT_EQ(back.LocalY, -4);
    EXPECT_EQ(back.Radius, 7);
    EXPECT_EQ(back.Mode, 1);
    EXPECT_EQ(back.ValueIndex, 6);
    EXPECT_EQ(back.BoardX, 13); // 3 + 10
    EXPECT_EQ(back.BoardY, -24); // -4 - 20
    ASSERT_NE(back.Links, nullptr);
    ASSERT_EQ(back.Links->size(), 2u);
    // Links to records not read yet are placeholders that their own records fill later.
    EXPECT_EQ((*back.Links)[0], ids.Slots[11].Ptr);
    EXPECT_EQ((*back.Links)[1], ids.Slots[12].Ptr);
    // Asking for a slot that is already filled returns the same object. The links made above
    // therefore stay valid when record 11 is read later.
    TConnector* later = ids.ConnectorAt(11);
    EXPECT_EQ(later, (*back.Links)[0]);
    delete static_cast<TConnector*>(ids.Slots[11].Ptr);
    delete static_cast<TConnector*>(ids.Slots[12].Ptr);

    // No links: n = 0 and Links stays null.
    TConnector lone;
    lone.Owner = &owner;
    auto g = st.Open();
    lone.Save(g.get());
    EXPECT_EQ(g->Size(), 48);
    g->Seek(0);
    TConnector lb;
    lb.Owner = &owner;
    // The list is filled beforehand to show that Load replaces it with null instead of leaving or
    // extending it.
    lb.Links = new std::vector<TConnector*>{&b};
    ASSERT_TRUE(lb.Load(g.get(), &ids));
    EXPECT_EQ(lb.Links, nullptr);

    // Export form: no padding, big-endian.
    auto h = st.Open();
    ExportMode = 1;
    a.Save(h.get());
    ExportMode = 0;
    EXPECT_EQ(h->Size(), TConnector::ExportRecordSize(2));
    // Radius sits at offset 32 in the export form. With the high byte first, the value 7 appears
    // in the last of the four bytes.
    h->Seek(32);
    uint8_t radius[4];
    h->Read(radius, 4);
    EXPECT_EQ(radius[3], 7);
    EXPECT_EQ(radius[0], 0);
}

TEST(ConnectorRecord, ResolvesLinksOnThePageWithoutTable) {
    Store st;
    TObj parent(nullptr, "root", okImage);
    TObj* p1 = new TObj(&parent, "p1", okImage);
    TObj* p2 = new TObj(&parent, "p2", okImage);
    auto* target = new TConnector();
    target->Owner = p2;
    // Without a table, ids are looked up among connectors on the page. Id 5 is found on p2, a
    // sibling of the loading part, while id 77 below belongs to a connector on no part.
    target->Id = 5;
    p2->Connectors.push_back(target);
    TConnector src;
    src.Owner = p1;
    src.Links = new std::vector<TConnector*>{target};
    TConnector missing;
    missing.Id = 77;
    src.Links->push_back(&missing);
    auto f = st.Open();
    src.Save(f.get());
    f->Seek(0);
    // Cleared so that the count of 1 below comes from this load alone.
    ResetStoreMessages();
    TConnector back;
    back.Owner = p1;
    ASSERT_TRUE(back.Load(f.get(), nullptr));
    EXPECT_EQ(f->GetPosition(), f->Size()); // the unresolved id was consumed
    ASSERT_NE(back.Links, nullptr);
    // An unresolved link is dropped with a message and the load still succeeds, unlike a bad id
    // when a table is given.
    ASSERT_EQ(back.Links->size(), 1u);
    EXPECT_EQ((*back.Links)[0], target);
    EXPECT_EQ(StoreLastMessage, "ｺﾈｸﾀ情報の読み込みエラーが発生しました。");
    EXPECT_EQ(StoreMessageCount, 1);
}

TEST(ConnectorRecord, DamagedRecordsFail) {
    Store st;
    TConnector a;
    TConnector b;
    b.Id = 3;
    a.Links = new std::vector<TConnector*>{&b};
    auto f = st.Open();
    a.Save(f.get());
    for (int32_t n = 0; n < f->Size(); ++n) {
        auto p = Prefix(st, *f, n);
        ObjIdTable ids(4);
        TConnector back;
        EXPECT_FALSE(back.Load(p.get(), &ids)) << n;
        EXPECT_EQ(back.Links, nullptr);
    }
    // Ids outside the table or naming a part.
    for (int32_t id : {4, -1, 1}) {
        b.Id = id;
        auto g = st.Open();
        a.Save(g.get());
        g->Seek(0);
        ObjIdTable ids(4);
        TObj part;
        ids.SetObj(1, &part);
        TConnector back;
        EXPECT_FALSE(back.Load(g.get(), &ids)) << id;
        // A bad id does not stop the reading: the whole record is consumed before Load reports
        // failure.
        EXPECT_EQ(g->GetPosition(), g->Size());
    }
    // A link count beyond the data.
    auto h = st.Open();
    uint8_t fixed[44] = {};
    h->Write(fixed, 44);
    // 0x20000000 links of four bytes need 2147483648 bytes, one more than a signed 32-bit integer
    // can hold, so the size check must not wrap around.
    h->WriteInt(0x20000000);
    h->Seek(0);
    TConnector back;
    ObjIdTable ids(2);
    EXPECT_FALSE(back.Load(h.get(), &ids));
}

TEST(EquationRecord, RoundTripWithExactSizes) {
    Store st;
    TEquationData e(nullptr);
    e.CodeOffset = 42;
    e.Refs = {4, int32_t(6 | kEquRefInSum)};
    e.AllocValues(3);
    e.Values[0] = 1.5;
    e.Values[1] = -2;
    e.Values[2] = 1e300;
    e.Active = 1;
    auto f = st.Open();
    e.Save(f.get());
    EXPECT_EQ(f->Size(), TEquationData::RecordSize(2, 3));
    // Code offset and two counts take 12 bytes, two refs 8 and three doubles 24.
    EXPECT_EQ(f->Size(), 12 + 8 + 24);
    f->Seek(0);
    TEquationData back(nullptr);
    ASSERT_TRUE(back.Load(f.get()));
    EXPECT_EQ(back.CodeOffset, 42);
    EXPECT_EQ(back.Refs, e.Refs);
    ASSERT_EQ(back.ValueCount, 3);
    EXPECT_EQ(back.Values[2], 1e300);
    // Active is not part of the record, so it is 0 after loading although e had it set.
    EXPECT_EQ(back.Active, 0);

    // Empty lists: m = 0 gives null Values.
    TEquationData empty(nullptr);
    auto g = st.Open();
    empty.Save(g.get());
    EXPECT_EQ(g->Size(), 12);
    g->Seek(0);
    // back still holds two refs and three values from the first load, so this also checks that
    // they are released.
    ASSERT_TRUE(back.Load(g.get()));
    EXPECT_TRUE(back.Refs.empty());
    EXPECT_EQ(back.Values, nullptr);
    EXPECT_EQ(back.ValueCount, 0);

    // Export form: same layout, big-endian.
    auto h = st.Open();
    ExportMode = 1;
    e.Save(h.get());
    ExportMode = 0;
    EXPECT_EQ(h->Size(), 44);
    h->Seek(0);
    uint8_t first[4];
    h->Read(first, 4);
    EXPECT_EQ(first[3], 42);
}

TEST(EquationRecord, DamagedRecordsFail) {
    Store st;
    TEquationData e(nullptr);
    e.Refs = {1, 2, 3};
    e.AllocValues(2);
    auto f = st.Open();
    e.Save(f.get());
    for (int32_t n = 0; n < f->Size(); ++n) {
        auto p = Prefix(st, *f, n);
        TEquationData back(nullptr);
        EXPECT_FALSE(back.Load(p.get())) << n;
        EXPECT_EQ(back.Values, nullptr);
        EXPECT_TRUE(back.Refs.empty());
    }
    for (auto counts : {std::pair<int32_t, int32_t>{-1, 0}, {0, -1}, {0x10000000, 0}, {0, 0x10000000}}) {
        auto g = st.Open();
        g->WriteInt(0);
        g->WriteInt(counts.first);
        // With no refs the value count follows the ref count directly. When the ref count is bad,
        // the record is already damaged before a value count would be reached.
        if (counts.first == 0) g->WriteInt(counts.second);
        for (int i = 0; i < 4; ++i) g->WriteDouble(0);
        g->Seek(0);
        TEquationData back(nullptr);
        EXPECT_FALSE(back.Load(g.get())) << counts.first << " " << counts.second;
    }
}
