// Hand-built part-tree streams ("/") for the tests and the fuzz seeds: a little-endian byte
// builder, part records of the current and the 501..554 layouts from a description, and an in-memory
// container from which a root part is read.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "model/File.h"
#include "model/Obj.h"
#include "model/PFile.h"
#include "model/VFile.h"

namespace pstest {

using Bytes = std::vector<uint8_t>;

struct B {
    Bytes b;
    B& u8(uint8_t v) {
        b.push_back(v);
        return *this;
    }
    B& i16(int16_t v) {
        for (int k = 0; k < 2; ++k) b.push_back(uint8_t(uint16_t(v) >> (8 * k)));
        return *this;
    }
    B& i32(int32_t v) {
        for (int k = 0; k < 4; ++k) b.push_back(uint8_t(uint32_t(v) >> (8 * k)));
        return *this;
    }
    B& f64(double d) {
        uint64_t v;
        std::memcpy(&v, &d, 8);
        for (int k = 0; k < 8; ++k) b.push_back(uint8_t(v >> (8 * k)));
        return *this;
    }
    // ASCII text in the code-page form: length word and bytes.
    B& str(const std::string& s) {
        i32(int32_t(s.size()));
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    B& raw(const Bytes& x) {
        b.insert(b.end(), x.begin(), x.end());
        return *this;
    }
    B& zeros(size_t n) {
        b.insert(b.end(), n, 0);
        return *this;
    }
};

// A one-element double cell body.
inline Bytes CellBody(double v) {
    B c;
    c.u8(0).u8(0).i32(-1).u8(0).i32(1).i32(1).i32(0).i32(0).i32(0).f64(v);
    return c.b;
}

// A connector record linking to the given connector ids.
inline Bytes ConnectorRecord(double x, double y, const std::vector<int32_t>& links = {}, int32_t valueIndex = -1) {
    B c;
    c.f64(x).f64(y).f64(0).f64(0).i32(5).u8(1).zeros(3).i32(valueIndex).i32(int32_t(links.size()));
    for (int32_t id : links) c.i32(id);
    return c.b;
}

// The settings block of a new part, as the current writer stores it.
inline Bytes DefaultSettings(uint8_t byte6 = 0xC4) {
    Bytes s(48, 0);
    s[6] = byte6;
    s[7] = 1;
    s[16] = 0xF4, s[17] = 0x01; // PageTime 500
    double t = -1.0;
    uint64_t v;
    std::memcpy(&v, &t, 8);
    for (int k = 0; k < 8; ++k) s[40 + size_t(k)] = uint8_t(v >> (8 * k));
    return s;
}

struct EntrySpec {
    int32_t Id = 0;
    int32_t DrawRate = 255;
    double X = 0, Y = 0, MX = 1, MY = 1, A = 0, ChildPos = 0;
};
struct PageSpec {
    std::string Name;
    std::vector<EntrySpec> Entries;
};
struct ValSpec {
    std::string Name;
    uint32_t Flags = 0;
    std::string Second;
    int32_t Id = -1;
    Bytes Body; // cell body of an own variable
};

struct ChildSpec;

struct RecSpec {
    std::string Name = "P";
    uint8_t Kind = 1;
    uint32_t FlagWord = 0;
    int32_t W = 32, H = 32;
    double X = 0, Y = 0;
    int16_t DrawRate = 255;
    int16_t KindState = 0;
    double MX = 1, MY = 1, A = 0, PagePos = 0;
    std::string Memo, Text, Script;
    std::vector<std::pair<int32_t, Bytes>> Connectors;
    std::vector<ValSpec> Vals;
    std::vector<int32_t> Code;
    std::vector<double> Doubles;
    std::vector<std::string> Strings;
    std::vector<Bytes> Equations;
    std::vector<int32_t> EventInts;
    Bytes Settings = DefaultSettings();
    std::vector<int32_t> PageTimes;
    std::vector<uint32_t> Effects;
    std::vector<ChildSpec> Children; // not pairs: a pair of an incomplete type stops clang
    std::vector<PageSpec> Pages = {PageSpec{}};
    bool Root = false;
    std::vector<std::pair<std::string, int32_t>> Msgs;
    int32_t ConnCountOverride = -1;
};

// A child record and the id it is stored under.
struct ChildSpec {
    int32_t Id = 0;
    RecSpec Rec;
};

// A record of the current layout (entryBytes 52) or of versions 502..554 (entryBytes 44).
inline void BuildRecord(B& o, const RecSpec& r, int entryBytes = 52) {
    o.str(r.Name).str(r.Memo);
    o.u8(r.Kind).zeros(3).i32(int32_t(r.FlagWord)).i32(r.W).i32(r.H).f64(r.X).f64(r.Y);
    o.i16(r.DrawRate).i16(r.KindState).zeros(4).f64(r.MX).f64(r.MY).f64(r.A).f64(r.PagePos);
    o.i32(int32_t(r.Pages.size()));
    o.i32(r.ConnCountOverride >= 0 ? r.ConnCountOverride : int32_t(r.Connectors.size()));
    o.i32(int32_t(r.Vals.size() * 2)).i32(int32_t(r.Code.size())).i32(int32_t(r.Doubles.size()));
    o.i32(int32_t(r.Strings.size())).i32(int32_t(r.Equations.size())).i32(int32_t(r.EventInts.size()));
    o.i32(int32_t(r.Children.size())).i32(0);
    o.str(r.Text);
    for (auto& c : r.Connectors) o.i32(c.first).raw(c.second);
    o.str(r.Script);
    for (auto& v : r.Vals) {
        o.str(v.Name).i32(int32_t(v.Flags)).str(v.Second).i32(v.Id);
        o.raw(v.Body);
    }
    for (int32_t w : r.Code) o.i32(w);
    for (double d : r.Doubles) o.f64(d);
    for (auto& s : r.Strings) o.str(s);
    for (auto& e : r.Equations) o.raw(e);
    for (int32_t v : r.EventInts) o.i32(v);
    o.raw(r.Settings);
    o.i32((r.PageTimes.empty() ? 0 : 1) | (r.Effects.empty() ? 0 : 2));
    for (int32_t t : r.PageTimes) o.i32(t);
    for (uint32_t e : r.Effects) o.i32(int32_t(e));
    for (auto& c : r.Children) {
        o.i32(c.Id);
        BuildRecord(o, c.Rec, entryBytes);
    }
    for (auto& p : r.Pages) {
        o.str(p.Name).i32(int32_t(p.Entries.size()));
        for (auto& e : p.Entries) {
            o.i32(e.Id).i32(e.DrawRate).f64(e.X).f64(e.Y).f64(e.MX).f64(e.MY).f64(e.A);
            if (entryBytes == 52) o.f64(e.ChildPos);
        }
    }
    if (r.Root) {
        o.i32(int32_t(r.Msgs.size()));
        for (auto& m : r.Msgs) o.str(m.first).i32(m.second);
    }
}

inline Bytes BuildStream(int32_t count, const RecSpec& root, int entryBytes = 52) {
    B o;
    o.i32(count);
    BuildRecord(o, root, entryBytes);
    return o.b;
}

// Magic of a container version in the current family.
inline std::string FamilyMagic(int version) {
    char m[17];
    std::snprintf(m, sizeof m, "Zentorial 02%04d", version);
    return std::string(m, 16);
}

// A root part read from an in-memory container whose "/" holds the bytes.
inline std::unique_ptr<TObj> OpenStreamBytes(int32_t version, const Bytes& slash, const std::string& magic = "") {
    auto* root = new TObj();
    root->Pages.clear();
    root->Root = root;
    TPFile* c = NewPFile(std::string());
    root->Container = c;
    c->RootObj = root;
    c->Version = version;
    std::string m = magic.empty() ? FamilyMagic(version) : magic;
    std::memcpy(c->Header + ContainerHeader::Magic, m.data(), 16);
    {
        TVFile f(c, "/");
        if (!slash.empty()) f.Write(slash.data(), int32_t(slash.size()));
    }
    TObj::ReadDocument(root);
    return std::unique_ptr<TObj>(root);
}

} // namespace pstest
