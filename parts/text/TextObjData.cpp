#include "parts/text/TextObjData.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "imaging/Effect.h"
#include "model/Host.h"
#include "model/Obj.h"
#include "model/PFile.h"
#include "model/VFile.h"
#include "parts/richtext/RichLayout.h"
#include "parts/richtext/RichText.h"

namespace {

bool HasApp() {
    return QGuiApplication::instance() != nullptr;
}

TRect CentredRect(int32_t w, int32_t h) {
    return TRect{-(w / 2), -(h / 2), -(w / 2) + w, -(h / 2) + h};
}

// The format of a document's first character (the paragraph's own format when it is empty).
QTextCharFormat FirstCharFormat(const QTextDocument& doc) {
    const QTextBlock b = doc.begin();
    for (auto it = b.begin(); !it.atEnd(); ++it)
        if (it.fragment().isValid()) return it.fragment().charFormat();
    return b.charFormat();
}

// The font of a format at its pixel height (96 dpi), for measuring without a device.
QFont PixelFont(const QTextCharFormat& f) {
    QFont font = f.font();
    font.setPixelSize(std::max(1, int(std::lround(RichFontPixels(f)))));
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    return font;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Boxes.

int32_t TTextBkColorData::MarginPixels(int32_t value, int32_t size) {
    if (value <= 0xFFFFFF) return value;
    const int64_t m = int64_t(size) * (int64_t(value) - 0x1000000) / 200;
    return int32_t(std::clamp<int64_t>(m, INT32_MIN, INT32_MAX));
}

void TTextBkColorData::Write(TVFile& f) const {
    f.WriteUInt(BkWord);
    f.WriteString(BkObjName);
    f.WriteUInt(BkColor);
    f.WriteInt(FrameType);
    f.WriteInt(FrameWidth);
    f.WriteInt(MarginLeft);
    f.WriteInt(MarginRight);
    f.WriteInt(MarginTop);
    f.WriteInt(MarginBottom);
    f.WriteUInt(FrameColor1);
    f.WriteUInt(FrameColor2);
    f.WriteInt(ShadowDistance);
    f.WriteUInt(ShadowColor);
}

void TTextBkColorData::Read(TVFile& f) {
    BkWord = f.ReadUInt();
    BkObjName = f.ReadString();
    BkColor = f.ReadUInt();
    FrameType = f.ReadInt();
    FrameWidth = f.ReadInt();
    MarginLeft = f.ReadInt();
    MarginRight = f.ReadInt();
    MarginTop = f.ReadInt();
    MarginBottom = f.ReadInt();
    FrameColor1 = f.ReadUInt();
    FrameColor2 = f.ReadUInt();
    ShadowDistance = f.ReadInt();
    ShadowColor = f.ReadUInt();
}

void TTextObjData::InitBkData(TTextBkColorData& box) {
    box = TTextBkColorData();
}

void TTextObjData::InitButtonBkData(TTextBkColorData& box, int preset) {
    InitBkData(box);
    box.BkWord = 0xFF000001;
    switch (preset) {
    case 1:
        box.FrameType = 9;
        box.BkColor = 0xFF80FF80;
        break;
    case 2:
        box.FrameType = 1;
        box.FrameWidth = 1;
        break;
    case 3:
        box.FrameType = 1;
        box.FrameWidth = 1;
        box.ShadowDistance = 3;
        box.ShadowColor = 0x80000000;
        break;
    default: // 0 (and any number no caller passes)
        box.FrameType = 9;
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// Life and streams.

TTextObjData::TTextObjData(TObj* owner) : TKindData(owner, okText) {
    TextPending = 0;
    LiveText = 0;
    OpenStreams();
    ImageStale = ImageFile->Size() == 0 ? 1 : 0;
    if (RecordFile->Size() > 0) ReadRecord(*RecordFile, false);
    PlainText = Owner->Text;
}

TTextObjData::~TTextObjData() = default;

TPFile* TTextObjData::Container() const {
    return Owner->Root ? Owner->Root->Container : Owner->Container;
}

void TTextObjData::OpenStreams() {
    const std::string path = TObj::GetPathName(Owner);
    RecordFile = std::make_unique<TVFile>(Container(), path + "!0");
    ImageFile = std::make_unique<TVFile>(Container(), path + "!1");
}

void TTextObjData::ReopenStreams() {
    OpenStreams();
}

void TTextObjData::SetModified() {
    TObj::SetModified(Owner, uint8_t(Owner->ChangeFlags | 0x73));
}

void TTextObjData::SetBounds(const TKindRect&) {
    ImageStale = 1;
    ImageFile->Clear();
    Picture.reset();
}

bool TTextObjData::GetContentRect(TKindRect& rect) {
    const TRect r = MeasureText();
    rect = TKindRect{r.Left, r.Top, r.Right, r.Bottom};
    return true;
}

void TTextObjData::DeletePage(int page) {
    if (page == 0 && BkData && BkDataPages) BkData = std::move(BkDataPages);
    if (TObj::PageCount(Owner) == 2) BkDataPages.reset();
}

// ---------------------------------------------------------------------------------------------
// The record.

void TTextObjData::WriteRecord(TVFile& f) const {
    f.Clear();
    const int32_t n = int32_t(Rtf.size());
    f.WriteInt(n);
    if (n > 0) f.Write(Rtf.data(), n);
    f.WriteByte(Vertical);
    f.WriteUInt(uint32_t(CharSpacing) << 16 | (uint32_t(LineSpacing) & 0xFFFF));
    f.WriteByte(AutoSize);
    f.WriteByte(GrayBack);
    f.WriteByte(ReservedOption);
    f.WriteInt(FontSize);
    f.WriteUInt(TextColor);
    f.WriteByte(Bold);
    f.WriteByte(Italic);
    f.WriteUInt((uint32_t(Alignment) & 0xFF) | (Underline ? 0x100u : 0u) | (StrikeOut ? 0x200u : 0u));
    f.WriteInt((BkData ? 1 : 0) | (BkDataPages ? 2 : 0));
    if (BkData) BkData->Write(f);
    if (BkDataPages) BkDataPages->Write(f);
}

void TTextObjData::ReadRecord(TVFile& f, bool leadingOnly) {
    f.Seek(0);
    int32_t n = f.ReadInt();
    if (n <= 0 || n > kMaxRtfLength) n = 0;
    Rtf.assign(size_t(n), '\0');
    if (n > 0) f.Read(Rtf.data(), n);
    Vertical = f.ReadByte();
    const uint32_t spacing = f.ReadUInt();
    LineSpacing = int16_t(uint16_t(spacing & 0xFFFF));
    CharSpacing = int16_t(uint16_t(spacing >> 16));
    AutoSize = f.ReadByte();
    GrayBack = f.ReadByte();
    ReservedOption = f.ReadByte();
    if (leadingOnly) return;
    FontSize = f.ReadInt();
    TextColor = f.ReadUInt();
    Bold = f.ReadByte();
    Italic = f.ReadByte();
    const uint32_t align = f.ReadUInt();
    Underline = (align >> 8) & 1;
    StrikeOut = (align >> 9) & 1;
    Alignment = int32_t(align & 0xFF);
    const int32_t present = f.ReadInt();
    BkData.reset();
    BkDataPages.reset();
    if (present & 1) {
        BkData = std::make_unique<TTextBkColorData>();
        BkData->Read(f);
    }
    if (present & 2) {
        BkDataPages = std::make_unique<TTextBkColorData>();
        BkDataPages->Read(f);
    }
}

void TTextObjData::Save() {
    ApplyPendingText();
    WriteRecord(*RecordFile);
}

void TTextObjData::Reload() {
    ReadRecord(*RecordFile, true);
    QTextDocument doc;
    LoadRichEdit(doc);
    ImageStale = 1;
    Picture.reset();
}

// ---------------------------------------------------------------------------------------------
// Text.

std::string TTextObjData::NormalizeText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t k = 0; k < text.size(); ++k) {
        const unsigned char c = static_cast<unsigned char>(text[k]);
        if (c == '\r' && k + 1 < text.size() && text[k + 1] == '\n') {
            out += "\r\n";
            ++k;
        } else if (c == '\t') {
            out += ' ';
        } else if (c >= 32) {
            out += char(c);
        }
    }
    return out;
}

std::string TTextObjData::SetText(const std::string& text, int32_t fontSize) {
    const std::string normal = NormalizeText(text);
    PlainText = normal;
    if (App().IsRunning) {
        TextPending = 1;
        PendingFontSize = fontSize;
        return normal;
    }
    SetTextKeepFormat(normal, fontSize);
    Save();
    return normal;
}

void TTextObjData::ApplyPendingText() {
    if (!TextPending) return;
    TextPending = 0;
    SetTextKeepFormat(PlainText, PendingFontSize);
}

void TTextObjData::LoadRichEdit(QTextDocument& doc) {
    if (Rtf.empty()) {
        doc.clear();
        return;
    }
    ReadRtf(Rtf, doc);
    PlainText = ::PlainText(doc);
}

namespace {

// Loads the RTF without touching the plain text (measuring and rendering must not undo a
// text that waits to be poured into the format).
void LoadDoc(const std::string& rtf, QTextDocument& doc) {
    if (rtf.empty())
        doc.clear();
    else
        ReadRtf(rtf, doc);
}

// Breaks a text into lines that fit the part (the first character's font, unscaled).
std::string BreakLines(const std::string& text, const QTextCharFormat& format, bool vertical, int32_t width,
                       int32_t height, int32_t lineSpacing) {
    QString s = QString::fromStdString(text);
    qsizetype end = s.size();
    while (end > 0 && s[end - 1] == QLatin1Char(' ')) --end;
    if (end == 0) return std::string();
    const QString trimmed = s.left(end);
    const QFontMetricsF fm(PixelFont(format));
    QString out;
    double pos = 0;
    if (vertical) {
        const double t = fm.height();
        const double step = lineSpacing + t;
        const double room = height - 12;
        if (step <= 0 || trimmed.size() < qsizetype(std::floor(room / step))) return text;
        for (QChar c : s) {
            if (c.unicode() < 32) {
                out += c;
                if (c == QLatin1Char('\r')) pos = 0;
                continue;
            }
            if (pos + t > room) {
                out += QStringLiteral("\r\n");
                pos = t;
            } else {
                pos += t;
            }
            out += c;
        }
    } else {
        const double room = width - 12;
        if (fm.horizontalAdvance(trimmed) <= room) return text;
        for (qsizetype k = 0; k < s.size(); ++k) {
            const QChar c = s[k];
            if (c.unicode() < 32) {
                out += c;
                if (c == QLatin1Char('\r')) pos = 0;
                continue;
            }
            QString one(c);
            if (c.isHighSurrogate() && k + 1 < s.size()) one += s[++k];
            const double cw = fm.horizontalAdvance(one);
            if (pos + cw > room && pos > 0) {
                out += QStringLiteral("\r\n");
                pos = cw;
            } else {
                pos += cw;
            }
            out += one;
        }
    }
    return out.toStdString();
}

} // namespace

std::string TTextObjData::SetTextKeepFormat(std::string text, int32_t fontSize) {
    // text is a copy: loading the document below replaces the plain text it may come from.
    QTextDocument doc;
    LoadRichEdit(doc);
    QTextCharFormat cf = Rtf.empty() ? DefaultCharFormat() : FirstCharFormat(doc);
    if (!cf.hasProperty(QTextFormat::FontPointSize)) cf.setFontPointSize(20);
    QTextBlockFormat bf = Rtf.empty() ? QTextBlockFormat() : doc.begin().blockFormat();
    if (fontSize > 0) cf.setFontPointSize(std::min(fontSize, 1638));
    std::string t = text;
    const double h = RichFontPixels(cf);
    const int32_t extent = Vertical ? Owner->Width : Owner->Height;
    if (!AutoSize && QString::fromStdString(text).size() >= 2 && 2 * h < extent && HasApp())
        t = BreakLines(text, cf, Vertical != 0, Owner->Width, Owner->Height, LineSpacing);
    PlainText = t;
    SetPlainText(doc, t, cf, bf);
    StoreRichEdit(doc, true);
    return text;
}

void TTextObjData::StoreRichEdit(QTextDocument& doc, bool update) {
    if (doc.characterCount() - 1 > kMaxChars) {
        QTextCursor c(&doc);
        c.setPosition(kMaxChars);
        c.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        c.removeSelectedText();
    }
    PlainText = ::PlainText(doc);
    Rtf = WriteRtf(doc);
    ReadSummary(doc);
    if (!update) return;
    ImageFile->Clear();
    Picture.reset();
    if (AutoSize) AutoSizePart(doc);
    SetModified();
    ImageStale = 1;
}

void TTextObjData::ReadSummary(const QTextDocument& doc) {
    const QTextCharFormat f = FirstCharFormat(doc);
    const int a = int(doc.begin().blockFormat().alignment() & Qt::AlignHorizontal_Mask);
    Alignment = (a & Qt::AlignHCenter) ? 1 : (a & Qt::AlignRight) ? 2 : 0;
    const double pt = f.fontPointSize();
    FontSize = pt > 0 ? int32_t(std::lround(pt)) : 20;
    TextColor = f.hasProperty(QTextFormat::ForegroundBrush) ? (f.foreground().color().rgb() & 0xFFFFFF) : 0;
    Bold = f.fontWeight() > QFont::Medium ? 1 : 0;
    Italic = f.fontItalic() ? 1 : 0;
    Underline = f.fontUnderline() ? 1 : 0;
    StrikeOut = f.fontStrikeOut() ? 1 : 0;
}

void TTextObjData::AutoSizePart(QTextDocument& doc) {
    TObj::ResizeKeepLook(Owner, MeasureText(doc, true));
}

TRect TTextObjData::MeasureText(QTextDocument& doc, bool loaded) {
    if (!loaded) LoadDoc(Rtf, doc);
    TRichLayoutOptions o;
    o.LineSpacing = LineSpacing;
    o.CharSpacing = CharSpacing;
    o.Vertical = Vertical != 0;
    const QSize s = MeasureRichText(doc, o);
    return CentredRect(s.width(), s.height());
}

TRect TTextObjData::MeasureText() {
    QTextDocument doc;
    return MeasureText(doc, false);
}

void TTextObjData::SetLineSpacing(int32_t pixels) {
    if (pixels == LineSpacing) return;
    LineSpacing = pixels;
    SpacingChanged();
}

void TTextObjData::SetCharSpacing(int32_t pixels) {
    if (pixels == CharSpacing) return;
    CharSpacing = pixels;
    SpacingChanged();
}

void TTextObjData::SpacingChanged() {
    ImageFile->Clear();
    Picture.reset();
    if (AutoSize) {
        QTextDocument doc;
        LoadDoc(Rtf, doc);
        AutoSizePart(doc);
    }
    SetModified();
    ImageStale = 1;
}

void TTextObjData::SetAllColor(uint32_t colour) {
    QTextDocument doc;
    LoadDoc(Rtf, doc);
    QTextCharFormat f;
    f.setForeground(QColor(int((colour >> 16) & 0xFF), int((colour >> 8) & 0xFF), int(colour & 0xFF)));
    QTextCursor c(&doc);
    c.select(QTextCursor::Document);
    c.mergeCharFormat(f);
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        QTextCursor bc(b);
        bc.mergeBlockCharFormat(f);
    }
    Rtf = WriteRtf(doc);
    ReadSummary(doc);
    ImageFile->Clear();
    Picture.reset();
    SetModified();
    ImageStale = 1;
}

void TTextObjData::ScaleToSize(int w, int h) {
    ImageFile->Clear();
    Picture.reset();
    QTextDocument doc;
    LoadDoc(Rtf, doc);
    const TRect m = MeasureText(doc, true);
    const int64_t mw = int64_t(m.Right) - m.Left, mh = int64_t(m.Bottom) - m.Top;
    if (mw != 0 && mh != 0) {
        const double s = std::min(double(w) / double(mw), double(h) / double(mh));
        LineSpacing = int32_t(std::clamp(std::trunc(LineSpacing * s), -32768.0, 32767.0));
        auto scaled = [s](const QTextCharFormat& f) {
            const double pt = f.fontPointSize() > 0 ? f.fontPointSize() : 20;
            return std::clamp(std::trunc(pt * s), 1.0, 1638.0);
        };
        for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
            QTextCharFormat bf;
            bf.setFontPointSize(scaled(b.charFormat()));
            QTextCursor bc(b);
            bc.mergeBlockCharFormat(bf);
            for (auto it = b.begin(); !it.atEnd(); ++it) {
                const QTextFragment fr = it.fragment();
                if (!fr.isValid()) continue;
                QTextCharFormat f;
                f.setFontPointSize(scaled(fr.charFormat()));
                QTextCursor c(&doc);
                c.setPosition(fr.position());
                c.setPosition(fr.position() + fr.length(), QTextCursor::KeepAnchor);
                c.mergeCharFormat(f);
            }
        }
    }
    StoreRichEdit(doc, true);
}

// ---------------------------------------------------------------------------------------------
// Rendering and drawing.

void TTextObjData::Render(TImg* target) {
    ImageStale = 0;
    QTextDocument doc;
    LoadDoc(Rtf, doc);
    ReadSummary(doc);
    const int32_t w = std::max(Owner->Width, 0), h = std::max(Owner->Height, 0);
    TImg img(0, 0, w, h);
    if (!img.IsEmpty() && HasApp()) {
        QImage q(w, h, QImage::Format_ARGB32_Premultiplied);
        if (!q.isNull()) {
            q.fill(0);
            SetTextResolution(q);
            {
                QPainter p(&q);
                TRichLayoutOptions o;
                o.LineSpacing = LineSpacing;
                o.CharSpacing = CharSpacing;
                o.Vertical = Vertical != 0;
                DrawRichText(doc, p, w, h, o);
            }
            const QImage straight = q.convertToFormat(QImage::Format_ARGB32);
            for (int32_t y = 0; y < h; ++y)
                std::memcpy(img.Row(y), straight.constScanLine(y), size_t(w) * 4);
        }
    }
    if (target) {
        if (!img.IsEmpty()) img.BlendTo(*target, img.Rect, 255);
        return;
    }
    TVFile effect(Container(), TObj::GetPathName(Owner) + "!Effect");
    if (effect.Size() > 0 && !img.IsEmpty()) {
        TEffect e(&effect);
        e.Apply(img);
    }
    ImageFile->Clear();
    if (!img.IsEmpty()) img.SaveToVFile(*ImageFile);
    Picture = std::make_unique<TImg>(std::move(img));
}

void TTextObjData::Draw(const TKindDrawArgs& a) {
    ApplyPendingText();
    if (!a.Target || !a.Transform || a.Opacity <= 0) return;
    const int32_t w = std::max(Owner->Width, 0), h = std::max(Owner->Height, 0);
    if (w == 0 || h == 0) return;
    if (ImageStale || ImageFile->Size() == 0) {
        Render();
    } else if (!Picture) {
        const TRect full{0, 0, w, h};
        Picture = std::make_unique<TImg>(*ImageFile, full, full);
    }
    if (!Picture || Picture->IsEmpty()) return;
    // The box of the shown page gives the text's own opacity.
    const TTextBkColorData* box = Owner->PageIndex > 0 && BkDataPages ? BkDataPages.get() : BkData.get();
    const int opacity = box ? a.Opacity * box->TextOpacity() / 255 : a.Opacity;
    if (opacity <= 0) return;
    const TRect clip = RectIntersect(TRect{a.Clip.Left, a.Clip.Top, a.Clip.Right, a.Clip.Bottom}, a.Target->Rect);
    if (RectEmpty(clip)) return;
    Picture->DrawTransformedTo(*a.Target, clip, *a.Transform, opacity, w * 0.5, h * 0.5);
}

// ---------------------------------------------------------------------------------------------
// Boxes of the part.

void TTextObjData::ClearBkData() {
    BkData.reset();
    BkDataPages.reset();
    SetModified();
}

bool TTextObjData::UsesBkObject(const std::string& partName) {
    auto names = [&](const std::unique_ptr<TTextBkColorData>& box) {
        return box && !box->BkObjName.empty() && SameObjName(box->BkObjName, partName);
    };
    return names(BkData) || names(BkDataPages);
}

void TTextObjData::PrepareTrPage(bool isNew) {
    if (!BkDataPages) {
        BkDataPages = std::make_unique<TTextBkColorData>();
        if (!BkData || isNew)
            InitBkData(*BkDataPages);
        else
            *BkDataPages = *BkData;
    }
    if (!BkData) BkData = std::make_unique<TTextBkColorData>();
    BkData->SetTextOpacity(std::max(1, BkData->TextOpacity() / 4));
    SetModified();
}

void TTextObjData::ApplyMagnification() {
    TObj::BakeMagOrAngle(Owner, true);
}

// ---------------------------------------------------------------------------------------------
// Registration.

TTextObjData* TextObjData(TObj* part) {
    return part && part->KindData ? dynamic_cast<TTextObjData*>(part->KindData.get()) : nullptr;
}

std::unique_ptr<TKindData> CreateTextObjData(TObj* part) {
    if (!part) return nullptr;
    return std::make_unique<TTextObjData>(part);
}

void InstallTextObjKind() {
    RegisterKind(okText, CreateTextObjData);
}
