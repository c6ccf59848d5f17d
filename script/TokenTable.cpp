/*
 * Keeps the two vocabularies as vectors of rows ordered by CompareNoCase and answers queries by
 * binary search. Rows are appended by Add, and Sort has to run before the first search, because
 * lower_bound gives meaningless results on unsorted rows. Token definitions live in their own heap
 * objects, so sorting moves only the rows and a TokenDef pointer stays valid as long as its table.
 */
#include "script/TokenTable.h"

#include <algorithm>

int CompareNoCase(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
        if (x != y) return x < y ? -1 : 1;
    }
    // With one text a prefix of the other, the shorter sorts first: "=" comes before "==".
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

TokenDef* TTokenTable::Add(const std::string& text, uint8_t kind, int prec, int args, int opcode) {
    auto def = std::make_unique<TokenDef>();
    def->Kind = kind;
    def->Precedence = prec;
    def->ArgCount = args;
    def->Opcode = opcode;
    TokenDef* p = def.get();
    Defs.push_back(std::move(def));
    Rows.push_back({text, p});
    return p;
}

void TTokenTable::Sort() {
    // The stable sort leaves rows of equal text in the order they were added, which decides the
    // overload Lookup returns.
    std::stable_sort(Rows.begin(), Rows.end(),
                     [](const Row& a, const Row& b) { return CompareNoCase(a.Text, b.Text) < 0; });
    for (size_t i = 0; i < Rows.size(); ++i) Rows[i].Def->SortedIndex = static_cast<int32_t>(i);
}

int TTokenTable::Find(std::string_view text) const {
    auto it = std::lower_bound(Rows.begin(), Rows.end(), text, [](const Row& r, std::string_view t) {
        return CompareNoCase(r.Text, t) < 0;
    });
    if (it == Rows.end() || CompareNoCase(it->Text, text) != 0) return -1;
    return static_cast<int>(it - Rows.begin());
}

const TokenDef* TTokenTable::Lookup(std::string_view text) const {
    int i = Find(text);
    return i < 0 ? nullptr : Rows[static_cast<size_t>(i)].Def;
}

std::vector<const TokenDef*> TTokenTable::LookupAll(std::string_view text) const {
    std::vector<const TokenDef*> out;
    int i = Find(text);
    if (i < 0) return out;
    // Find gives the first of the equal rows, so walking forward until the text differs collects
    // them all.
    for (size_t k = static_cast<size_t>(i); k < Rows.size() && CompareNoCase(Rows[k].Text, text) == 0; ++k)
        out.push_back(Rows[k].Def);
    return out;
}

const TokenDef* TTokenTable::LookupArgs(std::string_view text, int args) const {
    for (const TokenDef* d : LookupAll(text))
        if (d->ArgCount == args) return d;
    return nullptr;
}

void TSysVarTable::Add(const std::string& name, int code) { Rows.push_back({name, code}); }

void TSysVarTable::Sort() {
    std::stable_sort(Rows.begin(), Rows.end(),
                     [](const Row& a, const Row& b) { return CompareNoCase(a.Name, b.Name) < 0; });
}

int TSysVarTable::Find(std::string_view name) const {
    auto it = std::lower_bound(Rows.begin(), Rows.end(), name, [](const Row& r, std::string_view t) {
        return CompareNoCase(r.Name, t) < 0;
    });
    if (it == Rows.end() || CompareNoCase(it->Name, name) != 0) return -1;
    return static_cast<int>(it - Rows.begin());
}

int TSysVarTable::Lookup(std::string_view name) const {
    int i = Find(name);
    // 0 means "not found", so no row should carry code 0.
    return i < 0 ? 0 : Rows[static_cast<size_t>(i)].Code;
}

std::string TSysVarTable::NameOf(int code) const {
    // Rows are ordered by name, not by code, hence the linear search.
    for (const Row& r : Rows)
        if (r.Code == code) return r.Name;
    return "";
}
