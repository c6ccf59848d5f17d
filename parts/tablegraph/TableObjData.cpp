/*
 * Keeps the data of a table part in step with its stored record: a grid of text cells, a header
 * and a list of series. Construction either takes the defaults, when there is no container, or
 * runs ReadRecord on the "!0" stream; Save commits a pending edit, empties the picture cache and
 * runs WriteRecord. Header and series go through one visitor each, which hands the fields in
 * stored order to a packer, an unpacker or an export writer, so the three forms share one field
 * list. In memory a margin setting and its live margin are separate values; only the record joins
 * them in one integer.
 */
#include "parts/tablegraph/TableObjData.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "model/MsgBox.h"
#include "model/Obj.h"
#include "model/PFile.h"
#include "model/StreamText.h"

// ---------------------------------------------------------------------------------------------
// Fixed-size texts.

namespace {

// The first byte of a double-byte CP932 character.
bool IsCp932Lead(uint8_t b) {
    // The bytes 0xA1 to 0xDF between the two ranges are single-byte half-width katakana, so they
    // must not count as lead bytes.
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

} // namespace

template <size_t N> std::string TAnsiText<N>::Raw() const {
    // The search stops after N bytes because a text that fills the array has no NUL to find.
    const void* nul = std::memchr(Bytes, 0, N);
    return std::string(Bytes, nul ? static_cast<const char*>(nul) - Bytes : N);
}

template <size_t N> std::string TAnsiText<N>::Get() const {
    return Cp932ToUtf8(Raw());
}

template <size_t N> void TAnsiText<N>::Set(const std::string& utf8) {
    std::string ansi;
    Utf8ToCp932(utf8, ansi); // a character without a CP932 form becomes "?"
    size_t n = 0;
    while (n < ansi.size()) {
        const size_t len = IsCp932Lead(uint8_t(ansi[n])) ? 2 : 1;
        // With N = 32, 31 single bytes followed by a double-byte character stop here at n = 31,
        // since 31 + 2 exceeds 32; the last byte stays NUL instead of holding half a character.
        if (n + len > N) break;
        n += len;
    }
    // The whole array is cleared first, so no bytes of a longer earlier text remain after the new
    // one and reach the record.
    std::memset(Bytes, 0, N);
    std::memcpy(Bytes, ansi.data(), n);
}

// The member bodies above are visible only in this source file, so a text field of another size
// needs its own instantiation here to link.
template struct TAnsiText<32>;
template struct TAnsiText<64>;

// ---------------------------------------------------------------------------------------------
// The header and series records, field by field in stored order.

namespace {

// The order of these calls is the stored layout, and the comma operator keeps it from left to
// right. The number in a padding field's name is its byte offset: Pad78 follows 4 + 64 + 4 + 4 + 1
// + 1 = 78 bytes. A field added, dropped or moved shifts everything after it. H is deduced as
// const for writing and non-const for reading.
template <class H, class V> void VisitHeader(H& h, V&& v) {
    v(h.Version), v(h.FontName), v(h.FontColor), v(h.FontSize), v(h.Bold), v(h.Italic), v(h.Pad78);
    v(h.LeftOff), v(h.RightOff), v(h.TopOff), v(h.BottomOff), v(h.BackType), v(h.Pad97);
    v(h.BackColor1), v(h.BackColor2), v(h.BackName);
    v(h.FrameLineType), v(h.AxisLineType), v(h.HLineType), v(h.VLineType), v(h.SubLineType), v(h.Pad177);
    v(h.FrameLineColor), v(h.AxisLineColor), v(h.HLineColor), v(h.VLineColor), v(h.SubLineColor);
    v(h.FrameLineWidth), v(h.AxisLineWidth), v(h.HLineWidth), v(h.VLineWidth), v(h.SubLineWidth);
    v(h.HSubLineCount), v(h.VSubLineCount), v(h.Pad207);
}

// Follows the same rule as VisitHeader: the sizes of the visited fields, padding included, must
// add up to TableGraphSeries::kSize, ending with three bytes at offset 669.
template <class S, class V> void VisitSeries(S& s, V&& v) {
    v(s.DispType), v(s.Cols), v(s.ColE), v(s.ColName), v(s.Rows), v(s.RowE), v(s.SelectCol);
    v(s.WallType), v(s.Pad29), v(s.WallColor1), v(s.WallColor2), v(s.WallName);
    v(s.LineType), v(s.Pad105), v(s.LineColorS), v(s.LineColorE), v(s.LineWidth);
    v(s.ImgType), v(s.Pad121), v(s.ImgColorS), v(s.ImgColorE), v(s.ImgSize), v(s.ImgName);
    v(s.ChangeColor1), v(s.ChangeColor2), v(s.Stack), v(s.HorzDisp), v(s.InputEnableMode);
    v(s.XTitle), v(s.XTitleSize), v(s.XMin), v(s.XMax), v(s.XInc), v(s.XScaleFmt);
    v(s.XScaleAlign), v(s.XDispSPos), v(s.XDispEPos), v(s.XDispAxisPos);
    v(s.XInnerScale), v(s.XHideScale), v(s.XHideLattice);
    v(s.YTitle), v(s.YTitleSize), v(s.YMin), v(s.YMax), v(s.YInc), v(s.YScaleFmt);
    v(s.YScaleAlign), v(s.YDispSPos), v(s.YDispEPos), v(s.YDispAxisPos);
    v(s.YInnerScale), v(s.YHideScale), v(s.YHideLattice), v(s.Pad669);
}

// Packs the fields little-endian, texts and padding byte for byte.
struct TPacker {
    uint8_t* At;
    template <class T> requires std::is_integral_v<T> void operator()(const T& x) {
        // Going through the unsigned type of the same width gives the plain bit pattern, and the
        // shifts make the result independent of the machine's byte order: 320 (0x140) is stored as
        // 40 01 00 00.
        const auto u = static_cast<std::make_unsigned_t<T>>(x);
        for (size_t k = 0; k < sizeof(T); ++k) *At++ = uint8_t(uint64_t(u) >> (8 * k));
    }
    template <size_t N> void operator()(const TAnsiText<N>& t) { Copy(t.Bytes, N); }
    template <size_t N> void operator()(const TPadBytes<N>& p) { Copy(p.Bytes, N); }
    void Copy(const void* src, size_t n) {
        std::memcpy(At, src, n);
        At += n;
    }
};

struct TUnpacker {
    const uint8_t* At;
    template <class T> requires std::is_integral_v<T> void operator()(T& x) {
        uint64_t u = 0;
        for (size_t k = 0; k < sizeof(T); ++k) u |= uint64_t(*At++) << (8 * k);
        // Narrowing to the field's own width before the signed cast restores negative values: the
        // byte 0xFF read into an int8_t becomes 255, then -1.
        x = static_cast<T>(static_cast<std::make_unsigned_t<T>>(u));
    }
    template <size_t N> void operator()(TAnsiText<N>& t) { Copy(t.Bytes, N); }
    template <size_t N> void operator()(TPadBytes<N>& p) { Copy(p.Bytes, N); }
    void Copy(void* dst, size_t n) {
        std::memcpy(dst, At, n);
        At += n;
    }
};

// The export form: numbers through the typed writers (byte-reversed while ExportMode is set),
// texts as strings, no padding.
struct TExportWriter {
    TVFile& F;
    template <class T> requires std::is_integral_v<T> void operator()(const T& x) {
        // The records hold only one-byte and four-byte integers, so everything that is not a byte
        // can go out as 32 bits. An integer field of eight bytes would lose its upper half here.
        if constexpr (sizeof(T) == 1)
            F.WriteByte(uint8_t(x));
        else
            F.WriteUInt(uint32_t(x));
    }
    // Strings take the place of the fixed arrays, so an exported header or series does not have
    // the fixed length kSize.
    template <size_t N> void operator()(const TAnsiText<N>& t) { F.WriteString(t.Get()); }
    template <size_t N> void operator()(const TPadBytes<N>&) {}
};

// A raw little-endian word, whatever ExportMode says.
void WriteRawInt(TVFile& f, int32_t v) {
    uint8_t b[4];
    // WriteRecord uses this for the reserved word, the column, row and series counts and
    // ExtraValue, which therefore keep their byte order in an export while the widths and heights
    // go through WriteInt.
    TPacker{b}(v);
    f.Write(b, 4);
}

} // namespace

// The packer has no end check: out must have room for kSize bytes, which is exactly what the
// visited fields fill.
void TableGraphHeader::ToBytes(uint8_t out[kSize]) const {
    VisitHeader(*this, TPacker{out});
}

void TableGraphHeader::FromBytes(const uint8_t in[kSize]) {
    VisitHeader(*this, TUnpacker{in});
}

void TableGraphHeader::WriteExport(TVFile& f) const {
    VisitHeader(*this, TExportWriter{f});
}

void TableGraphSeries::ToBytes(uint8_t out[kSize]) const {
    VisitSeries(*this, TPacker{out});
}

void TableGraphSeries::FromBytes(const uint8_t in[kSize]) {
    VisitSeries(*this, TUnpacker{in});
}

void TableGraphSeries::WriteExport(TVFile& f) const {
    VisitSeries(*this, TExportWriter{f});
}

// ---------------------------------------------------------------------------------------------
// Life and streams.

TTableObjData::TTableObjData(TObj* owner) : TKindData(owner, okTable) {
    // A null owner also gives a null container, so the path below is asked for only when there is
    // an owner.
    TPFile* c = Container();
    ReopenImageCache();
    if (!c) {
        MakeDefaultGrid();
        ResetToDefaults();
        return;
    }
    TVFile f(c, TObj::GetPathName(Owner) + "!0");
    ReadRecord(f);
}

TTableObjData::~TTableObjData() = default;

TPFile* TTableObjData::Container() const {
    // When the owner has a root, the root's container decides, even if it is null; the owner's own
    // container is used only without a root.
    if (!Owner) return nullptr;
    return Owner->Root ? Owner->Root->Container : Owner->Container;
}

void TTableObjData::ReopenImageCache() {
    // Without a document the picture lives in a stream of its own.
    RenderCache.Open(Container(), Owner ? TObj::GetPathName(Owner) : std::string());
    // Shown was filled to match the stream open before, so it may not stand in for the one opened
    // now.
    ShownValid = false;
}

// Empties the stream, drops what the cache object holds and marks the memory copy as stale. The
// pixels of Shown are left in place, as its buffer is reused by the next render.
void TTableObjData::ClearRenderCache() {
    RenderCache.File().Clear();
    RenderCache.DropCache();
    ShownValid = false;
}

QImage& TTableObjData::GetMaskBitmap(int width, int height) {
    // QImage makes a null image for a zero or negative side, so each side is at least one pixel.
    width = std::max(width, 1);
    height = std::max(height, 1);
    if (!MaskBitmap || MaskBitmap->width() != width || MaskBitmap->height() != height)
        MaskBitmap = std::make_unique<QImage>(width, height, QImage::Format_Mono);
    return *MaskBitmap;
}

std::string TTableObjData::BadRecordMessage(const std::string& path) {
    return "表ｸﾞﾗﾌ部品のデータが正しく読み込めません。\r\"" + path + "\"\r";
}

std::string TTableObjData::CutRecordMessage(const std::string& path, int64_t rows) {
    return "表ｸﾞﾗﾌ部品 \"" + path + "\" は " + std::to_string(rows) + " 行ありますが、表ｸﾞﾗﾌに入るのは " +
           std::to_string(kMaxRows) + " 行までです。\r" + std::to_string(kMaxRows + 1) + " 行目から後は読み込みませんでした。";
}

// ---------------------------------------------------------------------------------------------
// Defaults.

void TTableObjData::MakeDefaultGrid() {
    ColCount = 2;
    RowCount = 5;
    ColWidths.assign(2, 64);
    RowHeights.assign(5, 16);
    // The three lists must match the counts: 2 widths, 5 heights and 2 x 5 = 10 cells.
    Cells.assign(10, std::string());
}

namespace {

// What is not set here keeps its zero from the struct, so the series is displayed as a table
// (tdTable) and its plus-one columns and rows count as not set.
std::unique_ptr<TableGraphSeries> DefaultSeries() {
    auto s = std::make_unique<TableGraphSeries>();
    s->WallType = 1;
    s->WallColor1 = 0xFFFFFF;
    s->LineColorE = 0x0000FF;
    s->LineWidth = 1;
    s->ImgColorS = 0x0000FF;
    s->ImgColorE = 0xFF0000;
    s->ImgSize = 4;
    s->ChangeColor2 = 1;
    s->InputEnableMode = 1;
    s->XTitleSize = 12;
    s->YTitleSize = 12;
    s->XScaleAlign = 1;
    s->YScaleAlign = 2;
    s->XDispEPos = 100;
    s->YDispEPos = 100;
    return s;
}

} // namespace

void TTableObjData::ResetToDefaults() {
    // The pending edit is dropped without being stored, before the settings are replaced.
    CommitEdit(false);
    // This also sets Version to 0, which ReadRecord relies on after a reset; WriteRecord puts in
    // the current version.
    Header = TableGraphHeader{};
    Header.FontSize = 12;
    Header.BackColor1 = 0xFFFFFF;
    Header.FrameLineType = Header.AxisLineType = Header.HLineType = Header.VLineType = 1;
    // InputSeries points into Series without owning it, so it is cleared before the entries are
    // destroyed.
    InputSeries = nullptr;
    Series.clear();
    Series.push_back(DefaultSeries());
    ExtraValue = 0;
    ExtraText.clear();
}

// ---------------------------------------------------------------------------------------------
// The record.

bool TTableObjData::ReadRecord(TVFile& f) {
    InputSeries = nullptr;
    // Cleared up front because the early returns below skip the step that takes the margins from
    // the header.
    std::fill(std::begin(PlotMargin), std::end(PlotMargin), 0);
    f.Seek(0);
    const int64_t size = f.Size();
    Reserved = f.ReadInt();
    const int32_t cols = f.ReadInt();
    const int32_t rows = f.ReadInt();
    if (cols < 1 || rows < 1) {
        MakeDefaultGrid();
        ResetToDefaults();
        return true;
    }
    // Every width, height and cell takes at least four bytes of the stream: a count the stream
    // cannot hold (or more columns than a grid may have) is damage, not a reason to allocate.
    if (cols > kMaxCols || 12 + 4 * (int64_t(cols) + rows) + 4 * int64_t(cols) * rows > size) {
        ShowErrorBox(BadRecordMessage(TObj::GetPathName(Owner)));
        MakeDefaultGrid();
        ResetToDefaults();
        return false;
    }
    // A grid holds at most kMaxRows rows: the rows after them are read past, not kept, and the
    // user is told that the table was cut.
    const int32_t kept = std::min(rows, kMaxRows);
    ColCount = cols;
    RowCount = kept;
    ColWidths.resize(size_t(cols));
    for (int32_t& w : ColWidths) w = f.ReadInt();
    RowHeights.resize(size_t(kept));
    for (int32_t r = 0; r < rows; ++r) {
        const int32_t h = f.ReadInt();
        if (r < kept) RowHeights[size_t(r)] = h;
    }
    Cells.clear();
    Cells.reserve(size_t(cols) * size_t(kept));
    for (int32_t c = 0; c < cols; ++c)
        for (int32_t r = 0; r < rows; ++r) {
            std::string cell = f.ReadString();
            if (r < kept) Cells.push_back(std::move(cell));
        }
    if (rows > kept) ShowWarningBox(CutRecordMessage(TObj::GetPathName(Owner), rows));

    uint8_t head[TableGraphHeader::kSize];
    f.Read(head, TableGraphHeader::kSize);
    Header.FromBytes(head);
    if (Header.Version < 300) {
        ResetToDefaults();
    } else {
        const int32_t n = f.ReadInt();
        if (n > kMaxSeries) {
            ResetToDefaults();
        } else {
            Series.clear();
            uint8_t rec[TableGraphSeries::kSize];
            // A count of zero or less leaves the list empty.
            for (int32_t k = 0; k < n; ++k) {
                f.Read(rec, TableGraphSeries::kSize);
                auto s = std::make_unique<TableGraphSeries>();
                s->FromBytes(rec);
                Series.push_back(std::move(s));
            }
        }
        // After the reset for too many series the version is 0, so nothing more is read from a
        // stream whose position no longer fits.
        if (Header.Version >= 310) {
            ExtraValue = f.ReadInt();
            ExtraText = f.ReadString();
        } else {
            ExtraValue = 0;
            ExtraText.clear();
        }
        // Records up to version 310 are converted once on loading: tables lose their line type,
        // and series with an image type of 2 or more hide the y scale and drop its maximum.
        // WriteRecord stores a higher version, so a saved part is not converted again.
        if (Header.Version <= 310)
            for (auto& s : Series) {
                if (s->DispType == tdTable) s->LineType = 0;
                if (s->ImgType >= 2) {
                    s->YHideScale = 1;
                    s->YMax.Clear();
                }
            }
    }
    // The live margins ride in the high halves of the stored margin fields.
    for (int i = 0; i < 4; ++i) {
        int32_t& m = Header.Margin(i);
        // A stored 0x0003000A gives the live margin 3 and leaves 10 as the setting.
        PlotMargin[i] = m / 65536;
        m &= 0xFFFF;
    }
    return true;
}

void TTableObjData::Save() {
    // The edit is committed first so that its text is in Cells when the record is written. The
    // picture cache is emptied even when there is no container to save to.
    CommitEdit(true);
    ClearRenderCache();
    TPFile* c = Container();
    if (!c) return;
    TVFile f(c, TObj::GetPathName(Owner) + "!0");
    // The old content goes first, so a shorter record does not leave the tail of a longer one
    // behind it.
    f.Clear();
    WriteRecord(f);
}

// Besides writing, this changes the object: Reserved and Version are set, and the margin settings
// stay clamped afterwards.
void TTableObjData::WriteRecord(TVFile& f) {
    Reserved = 0;
    WriteRawInt(f, Reserved);
    WriteRawInt(f, ColCount);
    WriteRawInt(f, RowCount);
    for (int32_t w : ColWidths) f.WriteInt(w);
    for (int32_t h : RowHeights) f.WriteInt(h);
    for (const std::string& cell : Cells) f.WriteString(cell);
    // The settings are kept to 16 bits and the live margins to 0..32767 before they are packed,
    // so that neither half can spill into the other and both read back as they were.
    Header.Version = kVersion;
    int32_t settings[4];
    for (int i = 0; i < 4; ++i) {
        settings[i] = std::clamp(Header.Margin(i), 0, 0xFFFF);
        // A live margin of 3 and a setting of 10 give 3 x 65536 + 10 = 196618. The limit 0x7FFF
        // keeps the sign bit clear, so the division in ReadRecord returns the same margin.
        Header.Margin(i) = std::clamp(PlotMargin[i], 0, 0x7FFF) << 16 | settings[i];
    }
    if (ExportMode) {
        Header.WriteExport(f);
    } else {
        uint8_t head[TableGraphHeader::kSize];
        Header.ToBytes(head);
        f.Write(head, TableGraphHeader::kSize);
    }
    // The live halves are taken out again, because the header in memory holds settings only;
    // otherwise the next save would clamp the joined value to 0xFFFF.
    for (int i = 0; i < 4; ++i) Header.Margin(i) = settings[i];
    WriteRawInt(f, int32_t(Series.size()));
    for (const auto& s : Series) {
        if (ExportMode) {
            s->WriteExport(f);
        } else {
            uint8_t rec[TableGraphSeries::kSize];
            s->ToBytes(rec);
            f.Write(rec, TableGraphSeries::kSize);
        }
    }
    WriteRawInt(f, ExtraValue);
    f.WriteString(ExtraText);
}

// ---------------------------------------------------------------------------------------------
// Registration.

TTableObjData* TableObjData(TObj* part) {
    // The cast gives null for a part that carries the data of another kind, so callers have to
    // test the result.
    return part && part->KindData ? dynamic_cast<TTableObjData*>(part->KindData.get()) : nullptr;
}

std::unique_ptr<TKindData> CreateTableObjData(TObj* part) {
    if (!part) return nullptr;
    return std::make_unique<TTableObjData>(part);
}

// A CSV file becomes a table part of its grid: 100 pixels a column, 2500 / 80 a row, each side
// kept within what a board shows.
TObj* ImportCsvFile(const TKindImport& file) {
    auto* part = new TObj(nullptr, file.Name, okTable);
    if (TTableObjData* table = TableObjData(part)) {
        // The import comes before the sizing, which uses the column and row counts it produces.
        table->ImportCsv(file.Path);
        table->ClearTableLineTypes();
        TObj::SetSize(part, std::min(table->ColCount * 100, TTableObjData::kMaxImportSide),
                      std::min(table->RowCount * 2500 / 80, TTableObjData::kMaxImportSide));
    }
    return part;
}

void InstallTableObjKind() {
    TKindInfo info;
    info.Name = "Table";
    info.EditCaption = "ﾃｷｽﾄ編集";
    info.Editor = TKindEditor::OwnText;
    info.Flags = kfColourEdit | kfOwnMouse | kfTextValue | kfValueDrag | kfPageEffect | kfPagedPicture;
    info.ImportExts = {".csv"};
    info.Import = ImportCsvFile;
    info.Colours = TKindColours::Table;
    info.Role = TKindRole::Table;
    // The kind must be the same okTable that the constructor passes to TKindData and ImportCsvFile
    // passes to its new part.
    RegisterKind(okTable, CreateTableObjData, info);
}
