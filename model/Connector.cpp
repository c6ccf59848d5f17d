/*
 * Keeps a connector's derived position, its file record, its tie to one of the owner's variables
 * and its symbol on the raster. UpdatePos turns the local point into the parent's frame; Load
 * calls it after reading, so the stored board position is replaced whenever there is an owner. A
 * binding has two sides, ValueIndex here and ConnectorIndex in the value cell, and BindValue
 * changes both together. Draw asks Cell for the bound variable and shows its state as the fill
 * colour.
 */
#include "model/Connector.h"

#include <algorithm>
#include <cmath>

#include "model/Image.h"
#include "model/Obj.h"
#include "model/StreamGuard.h"
#include "model/StoreMsg.h"
#include "model/Valdata.h"

// Frees the list alone; the connectors in it belong to their own parts.
TConnector::~TConnector() { delete Links; }

// Linear search that returns the first match. The owner's own connectors are skipped, so a link
// inside one part is not found here.
TConnector* TConnector::FindById(int32_t id) const {
    if (!Owner || !Owner->Parent) return nullptr;
    TObj* parent = Owner->Parent;
    if (parent->PageIndex < 0 || size_t(parent->PageIndex) >= parent->Pages.size()) return nullptr;
    const TPage& page = parent->Pages[size_t(parent->PageIndex)];
    if (!page.Entries) return nullptr;
    for (const auto& e : *page.Entries) {
        TObj* part = e ? e->Child : nullptr;
        if (!part || part == Owner) continue;
        for (TConnector* c : part->Connectors)
            if (c && c->Id == id) return c;
    }
    return nullptr;
}

// Magnifies first, then rotates, then moves. PosY is subtracted because it points up while board y
// points down. With LocalX 10, LocalY 0, magnification 1 and a quarter turn, the result is (PosX,
// -10 - PosY): the point lies above the centre.
void TConnector::UpdatePos() {
    if (!Owner) return;
    double u = LocalX * Owner->MagX;
    double v = LocalY * Owner->MagY;
    if (Owner->Angle == 0.0) {
        BoardX = u + Owner->PosX;
        BoardY = v - Owner->PosY;
    } else {
        double c = std::cos(Owner->Angle), s = std::sin(Owner->Angle);
        BoardX = u * c + v * s + Owner->PosX;
        BoardY = -u * s + v * c - Owner->PosY;
    }
}

// Field order and widths must match Load and RecordSize: 32 + 4 + 1 + 3 + 4 + 4 = 48 bytes before
// the ids. Export mode leaves out the three padding bytes, which gives 45.
void TConnector::Save(TVFile* f) const {
    f->WriteDouble(LocalX);
    f->WriteDouble(LocalY);
    f->WriteDouble(BoardX);
    f->WriteDouble(BoardY);
    f->WriteInt(Radius);
    f->WriteByte(Mode);
    if (!ExportMode) {
        static const uint8_t pad[3] = {0, 0, 0};
        f->WriteBuf(pad, 3);
    }
    f->WriteInt(ValueIndex);
    // Null entries are left out of the count as well as of the ids, so the two agree.
    int32_t n = 0;
    if (Links)
        for (TConnector* c : *Links)
            if (c) ++n;
    f->WriteInt(n);
    if (Links)
        for (TConnector* c : *Links)
            if (c) f->WriteInt(c->Id);
}

// Reads the padded form. The old links go first, so they are gone even when the record turns out
// too short; the other fields then keep their values.
bool TConnector::Load(TVFile* f, ObjIdTable* ids) {
    delete Links;
    Links = nullptr;
    if (!StreamHas(f, 48)) return false;
    LocalX = f->ReadDouble();
    LocalY = f->ReadDouble();
    BoardX = f->ReadDouble();
    BoardY = f->ReadDouble();
    Radius = f->ReadInt();
    Mode = f->ReadByte();
    uint8_t pad[3];
    f->ReadBuf(pad, 3);
    ValueIndex = f->ReadInt();
    int32_t n = f->ReadInt();
    UpdatePos();
    // The size is computed in 64 bits: a count of 0x40000000 times 4 would wrap to 0 in 32 bits.
    // Testing before the reserve keeps a damaged count from requesting a huge list.
    if (n < 0 || !StreamHas(f, int64_t(n) * 4)) return false;
    if (n == 0) return true;
    bool ok = true;
    Links = new std::vector<TConnector*>();
    Links->reserve(size_t(n));
    for (int32_t k = 0; k < n; ++k) {
        int32_t id = f->ReadInt();
        if (ids) {
            // An id outside the table or naming a part or cell is a damaged record; the rest
            // of the ids is still consumed so the caller sees the whole record.
            TConnector* c = ids->ConnectorAt(id);
            if (c) Links->push_back(c);
            else ok = false;
        } else {
            // Without a table, the target must already exist on the page. An id that is not found
            // is reported and skipped, and the result stays true.
            TConnector* c = FindById(id);
            if (c) Links->push_back(c);
            else StoreError("ｺﾈｸﾀ情報の読み込みエラーが発生しました。");
        }
    }
    if (Links->empty()) {
        delete Links;
        Links = nullptr;
    }
    return ok;
}

// ---------------------------------------------------------------------------------------------
// Binding to the owner's own variables.

namespace {

// The cell of the owner's own-variable entry (row index of its name row), or null.
TValData* OwnCellOfEntry(const TObj* owner, int32_t entry) {
    // A variable takes two rows, the name at entry and the cell holder at entry + 1, so both must
    // lie inside the table.
    if (!owner || entry < 0 || size_t(entry) + 1 >= owner->ValTable.size()) return nullptr;
    // The flag test has to come before the cast, which is valid for own-variable entries.
    if (!IsOwnVariableEntry(owner->ValTable[size_t(entry)].Flags)) return nullptr;
    return static_cast<TValData*>(owner->ValTable[size_t(entry) + 1].Holder);
}

// Position of the connector in its owner's list, or -1.
int32_t IndexInOwner(const TConnector* c) {
    if (!c->Owner) return -1;
    const auto& list = c->Owner->Connectors;
    for (size_t k = 0; k < list.size(); ++k)
        if (list[k] == c) return int32_t(k);
    return -1;
}

} // namespace

// Tests the range alone. Cell also demands an own-variable entry, so it can be null while this is
// true.
bool TConnector::IsBound() const {
    return Owner && ValueIndex >= 0 && size_t(ValueIndex) + 1 < Owner->ValTable.size();
}

TValData* TConnector::Cell() const {
    return IsBound() ? OwnCellOfEntry(Owner, ValueIndex) : nullptr;
}

std::string TConnector::ValueName() const {
    return IsBound() ? Owner->ValTable[size_t(ValueIndex)].Text : std::string();
}

void TConnector::BindValueByName(const std::string& name) {
    int32_t entry = -1;
    if (Owner) {
        const auto& t = Owner->ValTable;
        // Name rows sit at even indexes, hence the step of two. Without a match entry stays -1,
        // and BindValue then unbinds.
        for (size_t k = 0; k + 1 < t.size(); k += 2)
            if (IsOwnVariableEntry(t[k].Flags) && t[k].Text == name) {
                entry = int32_t(k);
                break;
            }
    }
    BindValue(entry);
}

// The connector should already be in the owner's list, because its position there is what the cell
// records. The old binding is released before the new entry is looked at, so an unusable index
// leaves the connector unbound.
void TConnector::BindValue(int32_t index) {
    const int32_t self = IndexInOwner(this);
    // The cell bound so far forgets the connector (unless it records another one).
    if (TValData* old = Cell())
        if (old->ConnectorIndex == self) old->ConnectorIndex = -1;
    ValueIndex = -1;
    TValData* cell = OwnCellOfEntry(Owner, index);
    if (!cell) return;
    // A variable has one connector: any other connector of the owner bound to it lets go.
    for (TConnector* c : Owner->Connectors)
        if (c && c != this && c->ValueIndex == index) c->BindValue(-1);
    ValueIndex = index;
    cell->ConnectorIndex = self;
}

// ---------------------------------------------------------------------------------------------
// Drawing the symbol.

namespace {
inline void Composite(uint32_t& px, int r, int g, int b, int a) {
    // Lays a colour with alpha a over a pixel with unmultiplied alpha A; w is the weight left to
    // the old colour. White at 96 over opaque black gives w = 159, s = 255 and a grey of 96. The
    // stored alpha is the larger of the two.
    int A = int(px >> 24);
    int w = A * (255 - a) / 255;
    int s = a + w;
    // Both alphas are zero here, and the divisions below would fail.
    if (s == 0) return;
    int half = s / 2;
    int pr = int((px >> 16) & 0xFF), pg = int((px >> 8) & 0xFF), pb = int(px & 0xFF);
    int nr = (a * r + w * pr + half) / s;
    int ng = (a * g + w * pg + half) / s;
    int nb = (a * b + w * pb + half) / s;
    int na = std::max(A, a);
    px = (uint32_t(na) << 24) | (uint32_t(nr) << 16) | (uint32_t(ng) << 8) | uint32_t(nb);
}

int32_t ClampToInt(double v) {
    // NaN passes through clamp, and its cast to an integer is undefined. The limit of 1e9 leaves
    // room to add the radius without overflow.
    if (!(v == v)) return 0;
    return int32_t(std::clamp(v, -1.0e9, 1.0e9));
}
} // namespace

TRect TConnector::Draw(TImg* image, const ObjTransform& xf, double scale) const {
    int32_t r = ClampToInt(std::trunc(double(Radius) * scale));
    // A radius of -1 makes Right smaller than Left, an empty rectangle, while 0 gives one pixel
    // and 5 gives 11.
    r = std::clamp(r, -1, 1 << 20);
    const double* f = xf.Fwd;
    int32_t cx = ClampToInt(std::floor(f[0] * LocalX + f[1] * LocalY + f[2] + 0.5));
    int32_t cy = ClampToInt(std::floor(f[3] * LocalX + f[4] * LocalY + f[5] + 0.5));
    TRect rect{cx - r, cy - r, cx - r + 2 * r + 1, cy - r + 2 * r + 1};
    if (!image) return rect;
    TRect cut = RectIntersect(rect, image->Rect);
    if (RectEmpty(cut) || !image->Pixels) return cut;
    // The raster's own buffer bounds the loop as well.
    cut.Right = std::min<int32_t>(cut.Right, image->Rect.Left + image->Width);
    cut.Bottom = std::min<int32_t>(cut.Bottom, image->Rect.Top + image->Height);

    // Black fill marks a variable with vfSolved or vfAssigned set; other variables and unbound
    // connectors get white.
    bool drives = false;
    if (TValData* cell = Cell()) drives = (cell->Flags & (vfSolved | vfAssigned)) != 0;
    const int fill = drives ? 0 : 255;
    // Squared distances settle most pixels without a square root; 64 bits are needed because r can
    // reach 2^20.
    const int64_t r2 = int64_t(r) * r, rm2 = int64_t(r - 1) * (r - 1), rp2 = int64_t(r + 1) * (r + 1);
    for (int32_t y = cut.Top; y < cut.Bottom; ++y) {
        uint32_t* row = image->Pixels + int64_t(y - image->Rect.Top) * image->Width;
        int64_t ddy = int64_t(y) - cy;
        for (int32_t x = cut.Left; x < cut.Right; ++x) {
            int64_t ddx = int64_t(x) - cx;
            int64_t t = ddx * ddx + ddy * ddy;
            if (t >= rp2) continue;
            uint32_t& px = row[x - image->Rect.Left];
            // The translucent fill goes down first so that the red lines lie on top of it.
            if (t < r2) Composite(px, fill, fill, fill, 96);
            // Mode 0 draws an upright cross, other modes a diagonal one.
            bool cross = Mode == 0 ? (ddx == 0 || ddy == 0) : (ddy == ddx || ddy == -ddx);
            double k;
            // k is the strength of the red: full on the cross, none well inside, and fading
            // linearly over one pixel on both sides of the circle. With r = 5, t = 26 is a
            // distance of 5.099, so k = 229 and the alpha is 172; t = 20 gives k = 120.
            if (t < r2 && cross)
                k = 255;
            else if (t < rm2)
                k = 0;
            else if (t >= r2)
                k = std::trunc(255 - (std::sqrt(double(t)) - r) * 255);
            else
                k = std::trunc(255 - (r - std::sqrt(double(t))) * 255);
            if (k < 0 || k > 255) k = 255;
            if (k > 0) Composite(px, 255, 0, 0, int(k) * 192 / 255);
        }
    }
    return cut;
}
