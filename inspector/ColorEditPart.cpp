// Part mode of the colour dialog: the colour targets of one part, written live and put back
// when the dialog closes without OK.
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>

#include <algorithm>
#include <stdexcept>

#include "inspector/ColorEditDialog.h"
#include "model/Colors.h"
#include "model/Kind.h"
#include "model/MsgBox.h"
#include "model/Obj.h"
#include "model/PFile.h"
#include "model/VFile.h"
#include "platform/WindowHelpers.h"
#include "shell/AppGlobals.h"
#include "shell/MainForRun.h"
#include "shell/RunTimeWin.h"

namespace {

// The table-graph fields targets 18-23 and the text target touch, in the order they are kept.
struct TTableKey {
    const char* Name;
    // Chooses the index TableKey and RestorePart read with: 0, the first series, when true, or -1,
    // the header, when false.
    bool Series;
};
// The position in this array is also the slot in KeptTable: SetupObjColor fills the slots by this
// index and RestorePart reads them back by it, so KeptTable needs at least as many slots as there
// are rows here.
const TTableKey kTableKeys[] = {
    {"WallType", true},    {"WallColor1", true}, {"LineType", true},   {"LineColorS", true},
    {"LineColorE", true},  {"ImgType", true},    {"ImgColorS", true},  {"ImgColorE", true},
    {"ChangeColor1", true}, {"HLineType", false}, {"VLineType", false}, {"HLineColor", false},
    {"VLineColor", false}, {"FontColor", false},
};
constexpr int kTableKeyCount = int(sizeof kTableKeys / sizeof kTableKeys[0]);

// Colours carry alpha in the top byte and red, green and blue below it: 0x80FF0000 gives 0x80.
uint8_t Alpha(uint32_t c) { return uint8_t(c >> 24); }
// Takes the alpha of old and the RGB of c: old 0x80112233 with c 0x00445566 gives 0x80445566.
uint32_t KeepAlpha(uint32_t old, uint32_t c) { return (old & 0xFF000000u) | (c & 0xFFFFFF); }
// Lifts only a zero alpha to full: 0x00445566 becomes 0xFF445566, while 0x80445566 stays as it is.
uint32_t Opaque(uint32_t c) { return Alpha(c) == 0 ? c | 0xFF000000u : c; }

// Gives 0 for a null part or one without KindData, so a caller cannot tell that case from a stored
// 0.
int32_t Field(TObj* part, TKindField f) {
    int32_t v = 0;
    if (part && part->KindData) part->KindData->GetField(f, v);
    return v;
}
// Does nothing for a null part or one without KindData. Pen and bucket callers follow it with
// SaveKind and MarkModified; control callers mark the image stale instead of saving.
void SetField(TObj* part, TKindField f, int32_t v) {
    if (part && part->KindData) part->KindData->SetField(f, v);
}
void SaveKind(TObj* part) {
    if (part && part->KindData) part->KindData->Save();
}
// The bytes of a part's record stream "<path>!0".
std::string RecordBytes(TObj* part) {
    // The stream belongs to the container of the part's root, so a part without a root or a root
    // without a container yields an empty string.
    TPFile* container = part && part->Root ? part->Root->Container : nullptr;
    if (!container) return {};
    TVFile f(container, TObj::GetPathName(part) + "!0");
    // A negative size is raised to 0 first; cast straight to size_t it would ask for a huge
    // string.
    std::string bytes(size_t(std::max(f.Size(), 0)), '\0');
    f.Seek(0);
    if (!bytes.empty()) f.Read(bytes.data(), int32_t(bytes.size()));
    return bytes;
}
// Counterpart of RecordBytes: replaces the whole stream by the kept bytes. Empty bytes leave the
// stream cleared, and without a container nothing is written.
void PutRecordBytes(TObj* part, const std::string& bytes) {
    TPFile* container = part && part->Root ? part->Root->Container : nullptr;
    if (!container) return;
    TVFile f(container, TObj::GetPathName(part) + "!0");
    f.Clear();
    if (!bytes.empty()) f.Write(bytes.data(), int32_t(bytes.size()));
}

// Null when the part is null, has no KindData, or its kind is not a figure, so callers can test
// the result alone.
TKindFigure* FigureOf(TObj* part) { return part && part->KindData ? part->KindData->AsFigure() : nullptr; }

// The first child on the figure's current page that plays role.
TObj* OwnStylePart(TObj* figure, TKindRole role) {
    // Children may hold null entries. A pen or bucket that exists only on another page of the
    // figure is passed over, so the page on show gets its own.
    for (TObj* c : figure->Children)
        if (c && KindPlays(c, role) && TObj::FindPageEntry(c, figure->PageIndex)) return c;
    // SetupObjColor takes null as the sign to make a style part of its own.
    return nullptr;
}

} // namespace

// Only forgets the previous session and puts nothing back; changes that are to be undone need
// RestorePart before this runs. The part pointers are plain references into the model, whereas
// ImageCopy is owned here and freed.
void TColorEditDialogF::ClearPartState() {
    TargetPart = RootPart = ImagePart = RunPart = PenPart = PaintPart = nullptr;
    TextData = nullptr;
    ControlData = nullptr;
    TableData = nullptr;
    FrameData = KeptFrame0 = KeptFramePages = nullptr;
    FrameCreated = PenCreated = PaintCreated = false;
    // 3 is the value the dialog treats as transparent, for the pen type and for the bucket's blend
    // mode alike.
    KeptPenType = KeptBlend = 3;
    ImageCopy.reset();
}

// Marks the part changed. For a style part such as a pen or bucket the parent has to follow: its
// figure refreshes the style first and the parent is then marked too, since the new colour shows
// on the parent.
void TColorEditDialogF::MarkModified(TObj* part) {
    if (!part) return;
    TObj::MarkChanged(part);
    if (KindHas(part, kfStyle) && part->Parent) {
        if (TKindFigure* figure = FigureOf(part->Parent)) figure->RefreshStyle();
        TObj::MarkChanged(part->Parent);
    }
}

// Reads one integer key, at index 0 for series keys and -1 for header keys. Without a table the
// result is 0, which PartTargetColor shows as black and, for the type keys, as transparent.
int32_t TColorEditDialogF::TableKey(const char* key, bool series) {
    int32_t v = 0;
    if (TableData) TableData->GetKeyValue(key, series ? 0 : -1, v);
    return v;
}

// Writes the value as decimal text, so 255 goes in as "255". It does not compare with the old
// value; callers that want to avoid a needless change mark, such as the text target, compare
// first.
void TColorEditDialogF::SetTableKey(const char* key, int32_t value) {
    if (!TableData) return;
    try {
        TableData->SetProperty(key, 0, std::to_string(value));
    } catch (const std::out_of_range&) {
        // A table without series keeps its header only.
    }
    // Reached after the caught exception as well, so the table is redrawn and marked changed
    // whether or not the key was taken.
    TableData->SetImageStale();
    MarkModified(TargetPart);
}

// ---------------------------------------------------------------------------------------------
// Setup

void TColorEditDialogF::SetupObjColor(TObj* part) {
    // Setup runs in a fixed order: forget the old part, keep what Cancel needs, enable targets by
    // the kind's colours, add the image and background targets in board mode, and last set up the
    // boxes. Values are kept before anything on the part is overwritten.
    ClearPartState();
    Mode = cdmPart;
    TargetPart = part;
    TargetEnabled.fill(false);
    setWindowTitle(QString::fromUtf8("色設定"));
    OneColorCBox->show();
    // -1 means no text colour has been applied yet, so PartTargetColor asks the text itself. Black
    // is 0 and therefore stays distinct from this.
    LastTextColor = -1;
    DragActive = false;
    Target = ctNone;
    OneColor = true;
    ColorVar = nullptr;
    for (QComboBox* box : DestCBoxes) box->show();
    // Holds until the scan below meets a pixel whose alpha is not 0.
    ImageBlank = true;
    ImageTransparent = false;
    BackgroundWhite = false;
    // Without a part no target is enabled, and setup ends here before the boxes are filled and the
    // dialog is placed.
    if (!part) return;
    // These four are kept for every kind of part, but RestorePart writes them back only when
    // RunPart is set.
    KeptLocal = part->Local;
    KeptDispAnim = part->Settings.DispAnim;
    KeptMouseModes = part->Settings.MouseModes;
    KeptMouseDragModes = part->Settings.MouseDragModes;
    // Only switches targets on; all were cleared above, so several calls add up.
    auto enable = [this](std::initializer_list<int> targets) {
        for (int t : targets) TargetEnabled[size_t(t)] = true;
    };

    const TKindInfo* info = KindInfoOf(part);
    const TKindColours colours = info ? info->Colours : TKindColours::None;
    TKindData* kind = part->KindData.get();
    if (colours == TKindColours::Text && kind && kind->AsText() && kind->AsText()->FrameData(0)) {
        TextData = kind->AsText();
        enable({ctText, ctFrame1, ctFrame2, ctTextBack, ctShadow});
        Target = ctText;
        // Saved before the bytes are read, so that changes still held only in memory are part of
        // what Cancel restores.
        kind->Save();
        // The record as saved now is what Cancel reads back, whatever saves it meanwhile.
        KeptTextRecord = RecordBytes(part);
        // References to the owning slots, not copies: the make_unique below therefore puts the new
        // record into the text part itself.
        std::unique_ptr<TTextBkColorData>& page0 = *TextData->FrameData(0);
        std::unique_ptr<TTextBkColorData>& pages = *TextData->FrameData(1);
        KeptFrame0 = page0.get();
        KeptFramePages = pages.get();
        // Slot 0 serves page 0 and slot 1 the other pages, with slot 0 as the fallback. With
        // PageIndex 2 and slot 1 empty, the record of slot 0 is edited.
        FrameData = part->PageIndex != 0 && pages ? pages.get() : page0.get();
        // The targets need a record to write to. FrameCreated notes that it was made here, so
        // FinishFrameData may take it away again; KeptTextRecord was read earlier and does not
        // contain it.
        if (!FrameData) {
            page0 = std::make_unique<TTextBkColorData>();
            FrameData = page0.get();
            FrameCreated = true;
        }
        // Taken after a possible creation, so for a new record it holds the default values.
        FrameCopy = *FrameData;
    } else if (colours == TKindColours::Control && kind) {
        ControlData = kind;
        enable({ctText, ctControlBack});
        Target = ctText;
        KeptTextColor = Field(part, TKindField::TextColour);
        KeptBackColor = Field(part, TKindField::BackColour);
        KeptUseBack = Field(part, TKindField::UseBackColour);
    } else if (colours == TKindColours::Table && kind && kind->AsTable()) {
        TableData = kind->AsTable();
        int32_t disp = 0;
        // The read at index 0 doubles as the test for a series. Without one, only targets backed
        // by header keys, text and scale, are offered.
        const bool hasSeries = TableData->GetKeyValue("DispType", 0, disp);
        if (!hasSeries) {
            enable({ctText, ctScale});
            Target = ctText;
        } else if (disp == 0) {
            // DispType 0 has no line targets; PartTargetColor also locks the transparency box of
            // ctSurface2 for it.
            enable({ctText, ctWall, ctScale, ctSurface1, ctSurface2});
            Target = ctText;
        } else if (disp == 4) {
            enable({ctWall, ctLine1, ctLine2, ctSurface1, ctSurface2});
            Target = ctWall;
        } else {
            enable({ctWall, ctScale, ctLine1, ctLine2, ctSurface1, ctSurface2});
            Target = ctWall;
        }
        // Keeps all keys, including those whose targets are not enabled, because one target can
        // write several keys: ctScale sets both HLineColor and VLineColor.
        for (int k = 0; k < kTableKeyCount; ++k) KeptTable[size_t(k)] = TableKey(kTableKeys[k].Name, kTableKeys[k].Series);
    } else if (colours == TKindColours::Figure && FigureOf(part)) {
        TKindFigure* figure = FigureOf(part);
        // The pen and bucket in effect, before an own one is made.
        figure->FindPen();
        // The pen takes two calls, the search and then the getter, while FindPaint returns the
        // bucket itself.
        TObj* effectivePen = figure->GetPen();
        TObj* effectivePaint = figure->FindPaint();
        PenPart = OwnStylePart(part, TKindRole::Pen);
        // Gives the figure a pen of its own, so that colouring it does not alter a pen it
        // inherits. MakeKindPart may return null; the pen targets then stay off.
        if (!PenPart && (PenPart = MakeKindPart(TKindRole::Pen, part, "Pen")) != nullptr) {
            PenPart->Local = true;
            TObj::SetMagX(PenPart, 0.09375);
            TObj::SetMagY(PenPart, 0.09375);
            SetField(PenPart, TKindField::PenColour, 0);
            // Starts transparent with colour 0; this look remains only if no effective pen was
            // found to copy from below.
            SetField(PenPart, TKindField::PenType, 3);
            SaveKind(PenPart);
            PenCreated = true;
        }
        if (PenPart) {
            // Kept before the effective pen's values are copied in, so Cancel brings back what the
            // pen itself held. For a pen made here the values go unused, as RestorePart removes
            // the part.
            KeptPenLocal = PenPart->Local;
            KeptPenColor = Field(PenPart, TKindField::PenColour);
            KeptPenBack = Field(PenPart, TKindField::PenBackColour);
            KeptPenType = Field(PenPart, TKindField::PenType);
            // When the figure is drawn with another pen, the own one takes over its type and
            // colours, so the dialog opens with the look on screen. A pen made above always
            // differs from effectivePen, which was fetched before it existed.
            if (effectivePen && effectivePen != PenPart) {
                SetField(PenPart, TKindField::PenType, Field(effectivePen, TKindField::PenType));
                SetField(PenPart, TKindField::PenColour, Field(effectivePen, TKindField::PenColour));
                SetField(PenPart, TKindField::PenBackColour, Field(effectivePen, TKindField::PenBackColour));
                SaveKind(PenPart);
            }
        }
        // The bucket goes through the same steps as the pen: find or make, keep its values, then
        // copy from the effective one.
        PaintPart = OwnStylePart(part, TKindRole::Paint);
        if (!PaintPart && (PaintPart = MakeKindPart(TKindRole::Paint, part, "Paint")) != nullptr) {
            PaintPart->Local = true;
            SetField(PaintPart, TKindField::PaintBlendMode, 3);
            SaveKind(PaintPart);
            PaintCreated = true;
        }
        if (PaintPart) {
            KeptPaintLocal = PaintPart->Local;
            KeptPaint1 = Field(PaintPart, TKindField::PaintColour1);
            KeptPaint2 = Field(PaintPart, TKindField::PaintColour2);
            KeptBlend = Field(PaintPart, TKindField::PaintBlendMode);
            // As with the pen, an own bucket that is already the effective one needs no copy.
            if (effectivePaint && effectivePaint != PaintPart) {
                SetField(PaintPart, TKindField::PaintBlendMode, Field(effectivePaint, TKindField::PaintBlendMode));
                SetField(PaintPart, TKindField::PaintColour1, Field(effectivePaint, TKindField::PaintColour1));
                SetField(PaintPart, TKindField::PaintColour2, Field(effectivePaint, TKindField::PaintColour2));
                SaveKind(PaintPart);
            }
        }
        if (PenPart) enable({ctPen});
        if (PaintPart) enable({ctPaint});
        // The second colours are offered only where the style part makes use of them, and this is
        // read after the copying above.
        if (PenPart && Field(PenPart, TKindField::PenOnBackColour)) enable({ctPen2});
        if (PaintPart && Field(PaintPart, TKindField::PaintUseColour2)) enable({ctPaint2});
        Target = PaintPart ? ctPaint : ctPen;
        // Style parts may have been added or refilled, so the figure looks its style up again
        // before the dialog shows colours.
        figure->RefreshStyle();
    } else if (colours == TKindColours::Sound || colours == TKindColours::Midi || colours == TKindColours::Recording) {
        // These parts have no colour. Their single target drives the two check boxes: Local
        // through the transparency box and DispAnim through the other.
        RunPart = part;
        Target = colours == TKindColours::Sound ? ctSoundRun : colours == TKindColours::Midi ? ctMidiRun : ctRecRun;
        enable({Target});
    }
    // Board mode adds to the targets found so far, and each step may take over Target: the image
    // wins over the kind's own target, and the background of a root part wins over both.
    if (App().BoardMode) {
        TImg copy;
        if (TObj::HasImageContent(part)) {
            ImagePart = part;
            if (LoadCurrentImage(copy)) {
                // An untouched copy of the picture. RecolourImage computes from it, unticking
                // transparency takes alpha from it, and RestorePart stores it back.
                ImageCopy = std::make_unique<TImg>(copy);
                // 64-bit sums, since 255 times the pixel count of a large picture would not fit in
                // 32 bits.
                uint64_t sum[3] = {0, 0, 0}, count = 0;
                const size_t n = size_t(copy.Width) * size_t(copy.Height);
                for (size_t k = 0; k < n; ++k) {
                    const uint32_t p = copy.Pixels[k];
                    // Fully transparent pixels do not count towards the average; partly
                    // transparent ones count as much as opaque ones.
                    if ((p >> 24) == 0) continue;
                    sum[0] += (p >> 16) & 0xFF;
                    sum[1] += (p >> 8) & 0xFF;
                    sum[2] += p & 0xFF;
                    ++count;
                }
                // With nothing visible the first pixel's RGB stands for the picture, or black if
                // there are no pixels, and ImageBlank stays true.
                if (count == 0) {
                    ImageColor = n ? copy.Pixels[0] & 0xFFFFFF : 0;
                } else {
                    ImageBlank = false;
                    // Adding half the count rounds to nearest: a sum of 500 over 3 pixels gives
                    // (500 + 1) / 3 = 167, where plain division would give 166.
                    ImageColor = uint32_t((sum[0] + count / 2) / count) << 16 |
                                 uint32_t((sum[1] + count / 2) / count) << 8 | uint32_t((sum[2] + count / 2) / count);
                }
            }
            // The fixed reference for RecolourImage: each picked colour is compared with this one,
            // not with the pick before it.
            ImageBaseColor = ImageColor;
            ImageTransparent = ImageBlank;
            enable({ctImage});
            Target = ctImage;
        }
        // Only a part without a parent that has a container offers the background, because the
        // back colour belongs to the container.
        if (!part->Parent && part->Container) {
            RootPart = part;
            KeptBackground = part->Container->BackColor();
            // For the background, the transparency box stands for plain white; the alpha byte is
            // ignored.
            BackgroundWhite = (KeptBackground & 0xFFFFFF) == 0xFFFFFF;
            enable({ctBackground});
            Target = ctBackground;
        }
    }

    Tr0CheckBox->show();
    // The run targets come last in the enum, so this comparison picks out all of them; SetBoxes
    // and SetOneColor rely on the same order.
    if (Target >= ctSoundRun) {
        OneColorCBox->setText(QString::fromUtf8("実行"));
        SetHint(OneColorCBox, "実行\\n部品に表示開始時に実行を設定します。設定時には色のついたｱｲｺﾝ表示になり、ﾏｳｽ操作も無効が設定されます。");
        SetHint(Tr0CheckBox, "透明\\nｻｳﾝﾄﾞ,MIDI,記録部品に対して透明を設定します。部品のﾛｰｶﾙ設定とﾄﾞﾗｯｸﾞ操作なしが設定されます。ｻｳﾝﾄﾞ,MIDI,記録部品の色の設定はありません。");
        Updating = false;
        Tr0CheckBox->setEnabled(true);
        // Enabled before it is ticked, because SetOneColor leaves without acting while the box is
        // disabled.
        OneColorCBox->setEnabled(true);
        // A tick that changes a box runs its handler.
        Tr0CheckBox->setChecked(part->Local);
        OneColorCBox->setChecked(part->Settings.DispAnim != 0);
    } else {
        OneColorCBox->setText(QString::fromUtf8("一色"));
        SetHint(OneColorCBox, "一色\\n全ての画素に同じ色相を設定します。ﾁｪｯｸなし時は元画像との差を画素ごとに加算します。彩度と明度については常に画素ごとに加算します。");
        SetHint(Tr0CheckBox, "透明\\n対象の色設定や描画を透明にします。図形のﾍﾟﾝやﾊﾞｹﾂは透明にしてから戻すことで親の色を継承出来ます。ｸﾞﾗﾌ線(2)や面(2)の透明設定は系列ごとの色変化の設定になります。");
    }
    OKBtn->show();
    CancelBtn->show();
    PlaceAtCursor(this, 0, height() / 2 - 5);
    // Comes last, since it needs the target, the kept values and the captions in place.
    RefreshColor(true);
}

// ---------------------------------------------------------------------------------------------
// Colours of the targets

void TColorEditDialogF::SetBoxes(bool trEnabled, bool trTicked, bool oneEnabled, bool oneTicked) {
    // The old flag is put back rather than cleared, so a call made while Updating is already set
    // does not lift the outer guard. While it is set, these ticks count as display only.
    const bool was = Updating;
    Updating = true;
    Tr0CheckBox->setEnabled(trEnabled);
    Tr0CheckBox->setChecked(trTicked);
    // For run targets the second box holds the run setting, so it is left as SetupObjColor set it.
    if (Target < ctSoundRun) {
        OneColorCBox->setEnabled(oneEnabled);
        OneColorCBox->setChecked(oneTicked);
    }
    Updating = was;
}

// Returns the target's colour without alpha and, as a side effect, sets both boxes to match. A
// target counts as transparent when any value that hides it is set, not only when its alpha is 0.
// An unknown target gives 0 and leaves the boxes alone.
uint32_t TColorEditDialogF::PartTargetColor() {
    const TTextBkColorData* f = FrameData;
    uint32_t c = 0;
    bool trEnabled = true, tr = false;
    switch (Target) {
    case ctText:
        trEnabled = false;
        // A colour applied in this session comes before the one the text reports.
        if (TextData) c = LastTextColor >= 0 ? uint32_t(LastTextColor) : TextData->GetTextColor();
        else if (ControlData) c = uint32_t(Field(TargetPart, TKindField::TextColour));
        else if (TableData) c = uint32_t(TableKey("FontColor", false));
        break;
    case ctFrame1:
        if (f) c = f->FrameColor1, tr = f->FrameType == 0 || f->FrameWidth == 0 || Alpha(f->FrameColor1) == 0;
        break;
    case ctFrame2:
        // The second frame colour needs a frame type of 2 or more; type 1 shows only the first.
        if (f) c = f->FrameColor2, tr = f->FrameType <= 1 || f->FrameWidth == 0 || Alpha(f->FrameColor2) == 0;
        break;
    case ctTextBack:
        // Only source 1 uses BkColor, so the other sources show as transparent here.
        if (f) c = f->BkColor, tr = f->BkSource() != 1 || Alpha(f->BkColor) == 0;
        break;
    case ctShadow:
        if (f) c = f->ShadowColor, tr = f->ShadowDistance == 0 || Alpha(f->ShadowColor) == 0;
        break;
    case ctControlBack:
        c = uint32_t(Field(TargetPart, TKindField::BackColour));
        tr = Field(TargetPart, TKindField::UseBackColour) == 0;
        break;
    case ctPen:
    case ctPen2:
        c = uint32_t(Field(PenPart, Target == ctPen ? TKindField::PenColour : TKindField::PenBackColour));
        // Both pen colours share one type, so the box reads the same for ctPen and ctPen2; the
        // bucket's blend mode works likewise.
        tr = Field(PenPart, TKindField::PenType) == 3;
        break;
    case ctPaint:
    case ctPaint2:
        c = uint32_t(Field(PaintPart, Target == ctPaint ? TKindField::PaintColour1 : TKindField::PaintColour2));
        tr = Field(PaintPart, TKindField::PaintBlendMode) == 3;
        break;
    case ctWall:
        c = uint32_t(TableKey("WallColor1", true)), tr = TableKey("WallType", true) == 0;
        break;
    case ctScale:
        // The horizontal line stands for both directions on reading, while writing sets the
        // horizontal and vertical keys together.
        c = uint32_t(TableKey("HLineColor", false)), tr = TableKey("HLineType", false) == 0;
        break;
    case ctLine1:
        c = uint32_t(TableKey("LineColorS", true)), tr = TableKey("LineType", true) == 0;
        break;
    case ctLine2:
        // ChangeColor1 is shared with ctSurface2, so transparency set on one shows on the other.
        c = uint32_t(TableKey("LineColorE", true)), tr = TableKey("ChangeColor1", true) == 0;
        break;
    case ctSurface1:
        c = uint32_t(TableKey("ImgColorS", true)), tr = TableKey("ImgType", true) == 0;
        break;
    case ctSurface2:
        c = uint32_t(TableKey("ImgColorE", true)), tr = TableKey("ChangeColor1", true) == 0;
        if (TableKey("DispType", true) == 0) trEnabled = false, tr = false;
        break;
    case ctImage:
        c = ImageColor, tr = ImageTransparent;
        break;
    case ctBackground:
        c = RootPart && RootPart->Container ? RootPart->Container->BackColor() : 0, tr = BackgroundWhite;
        break;
    case ctSoundRun:
    case ctMidiRun:
    case ctRecRun:
        c = 0, tr = RunPart && RunPart->Local;
        break;
    default:
        return 0;
    }
    // Only the image has a choice between one hue and per-pixel shifts; elsewhere the box is shown
    // ticked and disabled.
    const bool oneEnabled = Target == ctImage;
    SetBoxes(trEnabled, tr, oneEnabled, oneEnabled ? OneColor : true);
    return c & 0xFFFFFF;
}

// Writes the colour into the live part at once. For text frames, background and shadow, picking a
// colour also makes a hidden element visible; pens, buckets, controls and tables change the colour
// only and leave transparency to TransparencyAction.
void TColorEditDialogF::ApplyPartColor(uint32_t c) {
    TTextBkColorData* f = FrameData;
    auto markIf = [this](bool changed) {
        if (changed) MarkModified(TargetPart);
    };
    switch (Target) {
    case ctText:
        if (TextData) {
            // Compared in 64 bits so that the start value -1 equals no colour; in 32 bits it would
            // match 0xFFFFFFFF.
            if (int64_t(c) != LastTextColor) {
                LastTextColor = c;
                TextData->SetAllTextColor(c);
                MarkModified(TargetPart);
            }
        } else if (ControlData) {
            if (uint32_t(Field(TargetPart, TKindField::TextColour)) != c) {
                SetField(TargetPart, TKindField::TextColour, int32_t(c));
                if (TKindControl* ctl = ControlData->AsControl()) ctl->SetImageStale();
                MarkModified(TargetPart);
            }
        } else if (TableData) {
            if (uint32_t(TableKey("FontColor", false)) != c) SetTableKey("FontColor", int32_t(c));
        }
        break;
    case ctFrame1:
    case ctFrame2:
        if (f) {
            // Compared with the result below, so picking the colour already in place does not mark
            // the part changed.
            const TTextBkColorData before = *f;
            uint32_t& colour = Target == ctFrame1 ? f->FrameColor1 : f->FrameColor2;
            // A partial alpha survives and a zero one becomes full: with c 0x445566, 0x80112233
            // turns into 0x80445566 and 0x00112233 into 0xFF445566.
            colour = Opaque(KeepAlpha(colour, c));
            // Raises the type only as far as this colour needs it: 0 becomes 1 for the first
            // colour, 0 or 1 becomes 2 for the second. A type 2 frame stays type 2 when its first
            // colour is picked.
            if (Target == ctFrame1 ? f->FrameType == 0 : f->FrameType <= 1) f->FrameType = Target == ctFrame1 ? 1 : 2;
            if (f->FrameWidth == 0) f->FrameWidth = 3;
            markIf(!(before == *f));
        }
        break;
    case ctTextBack:
        if (f) {
            const TTextBkColorData before = *f;
            f->BkColor = Opaque(KeepAlpha(f->BkColor, c));
            // Only the low 16 bits hold the source; the upper half is carried over, so 0x00050002
            // becomes 0x00050001.
            if (f->BkSource() != 1) f->BkWord = (f->BkWord & 0xFFFF0000u) | 1u;
            markIf(!(before == *f));
        }
        break;
    case ctShadow:
        if (f) {
            const TTextBkColorData before = *f;
            f->ShadowColor = Opaque(KeepAlpha(f->ShadowColor, c));
            if (f->ShadowDistance == 0) f->ShadowDistance = 5;
            markIf(!(before == *f));
        }
        break;
    case ctControlBack:
        if (uint32_t(Field(TargetPart, TKindField::BackColour)) != c) {
            SetField(TargetPart, TKindField::BackColour, int32_t(c));
            if (TKindControl* ctl = ControlData ? ControlData->AsControl() : nullptr) ctl->SetImageStale();
            MarkModified(TargetPart);
        }
        break;
    case ctPen:
    case ctPen2:
        if (PenPart) {
            // Fields are set and saved before MarkModified, which makes the parent figure refresh
            // its style from this pen.
            SetField(PenPart, Target == ctPen ? TKindField::PenColour : TKindField::PenBackColour, int32_t(c));
            SaveKind(PenPart);
            // Only the first colour makes the pen local; the second leaves the flag as it is.
            if (Target == ctPen) PenPart->Local = true;
            MarkModified(PenPart);
        }
        break;
    case ctPaint:
    case ctPaint2:
        if (PaintPart) {
            SetField(PaintPart, Target == ctPaint ? TKindField::PaintColour1 : TKindField::PaintColour2, int32_t(c));
            SaveKind(PaintPart);
            if (Target == ctPaint) PaintPart->Local = true;
            MarkModified(PaintPart);
        }
        break;
    case ctWall: SetTableKey("WallColor1", int32_t(c)); break;
    case ctScale:
        SetTableKey("HLineColor", int32_t(c));
        SetTableKey("VLineColor", int32_t(c));
        break;
    case ctLine1: SetTableKey("LineColorS", int32_t(c)); break;
    case ctLine2: SetTableKey("LineColorE", int32_t(c)); break;
    case ctSurface1: SetTableKey("ImgColorS", int32_t(c)); break;
    case ctSurface2: SetTableKey("ImgColorE", int32_t(c)); break;
    case ctImage:
        ImageColor = c & 0xFFFFFF;
        // Recomputes the whole picture from ImageCopy, so repeated picks do not add up.
        RecolourImage();
        break;
    case ctBackground:
        if (RootPart && RootPart->Container) {
            RootPart->Container->SetBackColor(c & 0xFFFFFF);
            MarkModified(RootPart);
            // The back colour lies on the container, not on one part, so the objects bound to the
            // visible run windows are marked changed too. The form may not exist.
            if (TMainForRunF* form = AppGlobals().MainForRunF)
                for (TRunTimeWinF* w : form->VisibleObjWindows())
                    if (w && w->BoundObj) TObj::MarkChanged(w->BoundObj);
        }
        break;
    default: break;
    }
}

// ---------------------------------------------------------------------------------------------
// Images

bool TColorEditDialogF::LoadCurrentImage(TImg& img) {
    // Fills img only on success; a false result leaves it untouched. Kinds with image pages supply
    // the current page's picture, and exe parts read theirs from the record stream.
    if (!ImagePart || !ImagePart->KindData) return false;
    if (TKindImagePages* pages = ImagePagesOf(ImagePart)) {
        // Declared before pic so that it is destroyed after it; the picture never outlives the
        // stream it was opened from.
        std::unique_ptr<TVFile> file;
        std::unique_ptr<TImg> pic = pages->OpenPagePicture(file);
        if (!pic || pic->IsEmpty()) return false;
        img = *pic;
        return true;
    }
    if (ImagePart->KindData->AsExe()) {
        TPFile* container = ImagePart->Root ? ImagePart->Root->Container : nullptr;
        if (!container) return false;
        TVFile f(container, TObj::GetPathName(ImagePart) + "!0");
        if (f.Size() <= 0) return false;
        // An exe picture is read at the part's own size, with negative sizes raised to 0.
        const TRect r{0, 0, std::max(ImagePart->Width, 0), std::max(ImagePart->Height, 0)};
        TImg pic(f, r, r);
        if (pic.IsEmpty()) return false;
        img = pic;
        return true;
    }
    return false;
}

void TColorEditDialogF::StoreImage(TImg& img) {
    // Writes to the place LoadCurrentImage reads from. If an exe part has no container it returns
    // before the part is marked changed.
    if (!ImagePart || !ImagePart->KindData) return;
    if (TKindImagePages* pages = ImagePagesOf(ImagePart)) {
        pages->StorePage(-1, img);
    } else if (TKindExe* exe = ImagePart->KindData->AsExe()) {
        TPFile* container = ImagePart->Root ? ImagePart->Root->Container : nullptr;
        if (!container) return;
        TVFile f(container, TObj::GetPathName(ImagePart) + "!0");
        f.Clear();
        img.SourceRect = img.Rect;
        img.SaveToVFile(f);
        // The part's cached pictures still show the old pixels, so they are dropped once the new
        // ones are in the stream.
        exe->DropWorkImg();
        exe->DropPixelCache();
    }
    MarkModified(ImagePart);
}

void TColorEditDialogF::RecolourImage() {
    // Shifts the saved copy by the difference between the base colour and the picked one. RGB
    // comes from the copy and alpha from the current picture, so a transparency tick outlasts a
    // new colour. A picture whose size no longer matches the copy is left alone, as pixels are
    // paired by index.
    if (!ImageCopy) return;
    TImg img;
    if (!LoadCurrentImage(img) || img.Width != ImageCopy->Width || img.Height != ImageCopy->Height) return;
    // The packed form holds hue in the upper 16 bits, in tenths of a degree from 0 to 3599, then
    // one byte each for saturation and value.
    const uint32_t base = RgbToHsv(ImageBaseColor, 0), now = RgbToHsv(ImageColor, 0);
    const int dH = int(now >> 16) - int(base >> 16);
    const int dS = int((now >> 8) & 0xFF) - int((base >> 8) & 0xFF);
    const int dV = int(now & 0xFF) - int(base & 0xFF);
    const size_t n = size_t(img.Width) * size_t(img.Height);
    // Remembers the last converted colour, so runs of equal pixels are converted once. The
    // separate flag is needed because a black first pixel equals the initial 0.
    uint32_t lastIn = 0, lastOut = 0;
    bool cached = false;
    for (size_t k = 0; k < n; ++k) {
        const uint32_t src = ImageCopy->Pixels[k] & 0xFFFFFF;
        if (!cached || src != lastIn) {
            const uint32_t hsv = RgbToHsv(src, base);
            // With one colour the new hue replaces the pixel's. Otherwise it moves by dH round the
            // circle: from base 3500 to 200 dH is -3300, so hue 100 gives -3200, wrapped to 400. A
            // single correction is enough, as the sum stays within one turn of the range.
            int h = OneColor ? int(now >> 16) : int(hsv >> 16) + dH;
            if (h < 0) h += 3600;
            if (h >= 3600) h -= 3600;
            // Saturation and value stop at the ends instead of wrapping: 200 with a shift of 80
            // gives 255.
            const int s = std::clamp(int((hsv >> 8) & 0xFF) + dS, 0, 255);
            const int v = std::clamp(int(hsv & 0xFF) + dV, 0, 255);
            lastIn = src;
            lastOut = HsvToRgb(uint32_t(h) << 16 | uint32_t(s) << 8 | uint32_t(v)) & 0xFFFFFF;
            cached = true;
        }
        img.Pixels[k] = (img.Pixels[k] & 0xFF000000u) | lastOut;
    }
    StoreImage(img);
}

// ---------------------------------------------------------------------------------------------
// The boxes

void TColorEditDialogF::SetTransparent(bool ticked) {
    // Does not change the part directly; the box's own handler acts on the new tick. If the box
    // already shows the state, nothing happens.
    if (Tr0CheckBox->isChecked() != ticked) Tr0CheckBox->setChecked(ticked);
}

void TColorEditDialogF::SetOneColor(bool ticked) {
    if (OneColorCBox->isChecked() != ticked) {
        // Here the handler is held back while the box is brought in line, because the effect is
        // carried out below.
        const bool was = Updating;
        Updating = true;
        OneColorCBox->setChecked(ticked);
        Updating = was;
    }
    // SetBoxes disables this box for colour targets other than the image, so for them the call
    // ends here.
    if (!OneColorCBox->isEnabled()) return;
    if (Target >= ctSoundRun) {
        if (!RunPart) return;
        // Running at display start goes with mouse mode 0, and unticking sets mode 3.
        RunPart->Settings.DispAnim = ticked ? 1 : 0;
        RunPart->Settings.SetMouseMode(ticked ? 0 : 3);
        MarkModified(RunPart);
    } else {
        OneColor = ticked;
        // The colour is the same, but the picture has to be recomputed under the new hue rule.
        ApplyColor(CurColor);
    }
    AfterColorChange();
}

// Shows or hides the current target. The user flag matters only for pens and buckets, where a tick
// by hand may fetch inherited colours and refresh the dialog.
void TColorEditDialogF::TransparencyAction(bool ticked, bool user) {
    TTextBkColorData* f = FrameData;
    // Runs a change on the frame record and marks the part only if the record differs afterwards;
    // without a record it does nothing.
    auto frameChange = [&](auto&& change) {
        if (!f) return;
        const TTextBkColorData before = *f;
        change(*f);
        if (!(before == *f)) MarkModified(TargetPart);
    };
    switch (Target) {
    case ctFrame1:
        frameChange([&](TTextBkColorData& d) {
            if (ticked) {
                // Clears alpha but keeps RGB, so unticking brings the colour back. A partial alpha
                // is not remembered: 0x80112233 becomes 0x00112233 and then 0xFF112233.
                d.FrameColor1 &= 0xFFFFFF;
                d.FrameType = 0;
            } else {
                if (d.FrameType == 0) d.FrameType = 1;
                d.FrameColor1 |= 0xFF000000u;
                if (d.FrameWidth == 0) d.FrameWidth = 3;
            }
        });
        break;
    case ctFrame2:
        frameChange([&](TTextBkColorData& d) {
            if (ticked) {
                d.FrameColor2 &= 0xFFFFFF;
                // Steps back to type 1, which keeps the frame in its first colour.
                d.FrameType = 1;
            } else {
                if (d.FrameType <= 1) d.FrameType = 2;
                d.FrameColor2 |= 0xFF000000u;
                if (d.FrameWidth == 0) d.FrameWidth = 3;
            }
        });
        break;
    case ctTextBack:
        frameChange([&](TTextBkColorData& d) {
            if (ticked) {
                d.BkColor &= 0xFFFFFF;
                // Source 0 replaces whatever the low half named; the upper half is kept.
                d.BkWord &= 0xFFFF0000u;
            } else {
                d.BkColor |= 0xFF000000u;
                if (d.BkSource() != 1) d.BkWord = (d.BkWord & 0xFFFF0000u) | 1u;
            }
        });
        break;
    case ctShadow:
        frameChange([&](TTextBkColorData& d) {
            if (ticked) {
                d.ShadowColor &= 0xFFFFFF;
                d.ShadowDistance = 0;
            } else {
                d.ShadowColor |= 0xFF000000u;
                if (d.ShadowDistance == 0) d.ShadowDistance = 5;
            }
        });
        break;
    case ctControlBack:
        SetField(TargetPart, TKindField::UseBackColour, ticked ? 0 : 1);
        if (TKindControl* ctl = ControlData ? ControlData->AsControl() : nullptr) ctl->SetImageStale();
        MarkModified(TargetPart);
        break;
    case ctPen:
    case ctPen2:
    case ctPaint:
    case ctPaint2: {
        const bool pen = Target == ctPen || Target == ctPen2;
        TObj* style = pen ? PenPart : PaintPart;
        if (!style) break;
        const TKindField typeField = pen ? TKindField::PenType : TKindField::PaintBlendMode;
        const bool transparent = Field(style, typeField) == 3;
        if (ticked) {
            if (!transparent) {
                // The colours stay in the style part; being local and of type 3, it makes the
                // figure transparent.
                style->Local = true;
                SetField(style, typeField, 3);
            }
        } else if (transparent) {
            // The own style gives up its transparent type and its Local flag before the search
            // below, so that the figure can find an inherited pen or bucket instead.
            SetField(style, typeField, 0);
            style->Local = false;
            TKindFigure* figure = user && style->Parent ? FigureOf(style->Parent) : nullptr;
            if (figure) {
                TObj* inherited = nullptr;
                if (pen) {
                    figure->FindPen();
                    inherited = figure->GetPen();
                } else {
                    inherited = figure->FindPaint();
                }
                // If the search finds nothing or this same part, type 0 and the part's own colours
                // remain.
                if (inherited && inherited != style) {
                    const TKindField c1 = pen ? TKindField::PenColour : TKindField::PaintColour1;
                    const TKindField c2 = pen ? TKindField::PenBackColour : TKindField::PaintColour2;
                    SetField(style, typeField, Field(inherited, typeField));
                    SetField(style, c1, Field(inherited, c1));
                    SetField(style, c2, Field(inherited, c2));
                }
            }
        }
        SaveKind(style);
        MarkModified(style);
        // Colours may just have been copied from the inherited style, so the dialog has to read
        // them again.
        if (!ticked && user) RefreshColor(true);
        break;
    }
    case ctWall: SetTableKey("WallType", ticked ? 0 : 1); break;
    case ctScale:
        SetTableKey("HLineType", ticked ? 0 : 1);
        SetTableKey("VLineType", ticked ? 0 : 1);
        break;
    case ctLine1: SetTableKey("LineType", ticked ? 0 : 1); break;
    case ctLine2:
    case ctSurface2: SetTableKey("ChangeColor1", ticked ? 0 : 1); break;
    case ctSurface1: SetTableKey("ImgType", ticked ? 0 : 1); break;
    case ctImage: {
        TImg img;
        if (ticked) {
            // Already transparent or unreadable pictures are skipped; the break leaves the switch
            // only, so AfterColorChange still runs.
            if (ImageTransparent || !LoadCurrentImage(img)) break;
            ImageTransparent = true;
            const size_t n = size_t(img.Width) * size_t(img.Height);
            for (size_t k = 0; k < n; ++k) img.Pixels[k] &= 0xFFFFFF;
            StoreImage(img);
        } else {
            if (!ImageTransparent || !LoadCurrentImage(img)) break;
            ImageTransparent = false;
            const size_t n = size_t(img.Width) * size_t(img.Height);
            const bool sameSize = ImageCopy && ImageCopy->Width == img.Width && ImageCopy->Height == img.Height;
            // Alpha comes back pixel by pixel, so one that had 0x40 gets 0x40 again and soft edges
            // survive. If the picture was blank at the start or its size has changed, the copy has
            // no usable alpha and every pixel becomes opaque.
            for (size_t k = 0; k < n; ++k)
                img.Pixels[k] = (img.Pixels[k] & 0xFFFFFF) |
                                (ImageBlank || !sameSize ? 0xFF000000u : ImageCopy->Pixels[k] & 0xFF000000u);
            StoreImage(img);
        }
        break;
    }
    case ctBackground:
        if (!RootPart || !RootPart->Container) break;
        if (ticked) {
            BackgroundWhite = true;
            // CurColor is not touched here, which lets unticking apply the chosen colour again.
            RootPart->Container->SetBackColor(0xFFFFFF);
            MarkModified(RootPart);
        } else {
            BackgroundWhite = false;
            ApplyColor(CurColor);
        }
        break;
    case ctSoundRun:
    case ctMidiRun:
    case ctRecRun:
        if (!RunPart) break;
        RunPart->Local = ticked;
        // Replaces the low four bits and keeps the upper ones: 0x23 becomes 0x20 when ticked and
        // 0x24 when not.
        RunPart->Settings.MouseDragModes = uint8_t((RunPart->Settings.MouseDragModes & 0xF0) | (ticked ? 0 : 4));
        MarkModified(RunPart);
        break;
    default: break;
    }
    AfterColorChange();
}

// ---------------------------------------------------------------------------------------------
// Ending

void TColorEditDialogF::FinishFrameData(bool keep) {
    // Settles the frame record at the end. With keep false the values from setup are copied back
    // first, so the test below then judges the old state.
    if (!TextData || !FrameData) return;
    if (!keep) *FrameData = FrameCopy;
    const TTextBkColorData& f = *FrameData;
    // A record shows something through a visible shadow, a frame with width and at least one
    // visible colour, a visible plain background, a named background object, or text opacity below
    // full.
    const bool shows = (f.ShadowDistance != 0 && Alpha(f.ShadowColor) != 0) ||
                       (f.FrameType != 0 && f.FrameWidth != 0 && (Alpha(f.FrameColor1) != 0 || Alpha(f.FrameColor2) != 0)) ||
                       (f.BkSource() == 1 && Alpha(f.BkColor) != 0) ||
                       (f.BkSource() > 1 && !f.BkObjName.empty()) || f.TextOpacity() < 0xFF;
    // Only a record made by this dialog is dropped; one that was there before stays even when it
    // shows nothing.
    if ((!shows || !keep) && FrameCreated) {
        // The record made here goes again: when it shows nothing, or when the part is put back.
        for (int which = 0; which < 2; ++which) {
            std::unique_ptr<TTextBkColorData>* slot = TextData->FrameData(which);
            if (slot && slot->get() == FrameData) slot->reset();
        }
        // The record was freed with its slot, so the pointer must not be used again.
        FrameData = nullptr;
        FrameCreated = false;
    }
}

void TColorEditDialogF::RestorePart() {
    // Each block puts back one group and then clears its pointer, so a second call finds nothing
    // left to restore. The frame record is settled first, then the kept bytes go into the stream,
    // and only then is the text reloaded from them.
    if (TextData) {
        FinishFrameData(false);
        PutRecordBytes(TargetPart, KeptTextRecord);
        TextData->ReloadRecord();
        TextData = nullptr;
        if (TargetPart) MarkModified(TargetPart);
    }
    if (ControlData) {
        SetField(TargetPart, TKindField::TextColour, KeptTextColor);
        SetField(TargetPart, TKindField::BackColour, KeptBackColor);
        SetField(TargetPart, TKindField::UseBackColour, KeptUseBack);
        if (TKindControl* ctl = ControlData->AsControl()) ctl->SetImageStale();
        MarkModified(TargetPart);
        ControlData = nullptr;
    }
    if (TableData) {
        for (int k = kTableKeyCount - 1; k >= 0; --k) {
            int32_t now = 0;
            // Keys that cannot be read, such as series keys of a table without series, are
            // skipped, and of the rest only those that differ are written.
            if (!TableData->GetKeyValue(kTableKeys[k].Name, kTableKeys[k].Series ? 0 : -1, now)) continue;
            if (now != KeptTable[size_t(k)]) SetTableKey(kTableKeys[k].Name, KeptTable[size_t(k)]);
        }
        TableData->SetImageStale();
        MarkModified(TargetPart);
        TableData = nullptr;
    }
    // Takes the member pointer by reference so that it can be cleared. A style part made by setup
    // is removed, and one that existed gets its kept fields and Local flag back.
    auto restoreStyle = [this](TObj*& style, bool created, bool pen) {
        if (!style) return;
        // Fetched before the style part may be removed, because the figure still has to be
        // refreshed afterwards.
        TObj* figure = style->Parent;
        if (created) {
            TObj::Remove(style, -1);
        } else {
            SetField(style, pen ? TKindField::PenColour : TKindField::PaintColour1, pen ? KeptPenColor : KeptPaint1);
            SetField(style, pen ? TKindField::PenBackColour : TKindField::PaintColour2, pen ? KeptPenBack : KeptPaint2);
            SetField(style, pen ? TKindField::PenType : TKindField::PaintBlendMode, pen ? KeptPenType : KeptBlend);
            style->Local = pen ? KeptPenLocal : KeptPaintLocal;
            SaveKind(style);
            MarkModified(style);
        }
        style = nullptr;
        // Needed in both cases: after a removal the figure must look for the style it used before.
        if (TKindFigure* f = FigureOf(figure)) f->RefreshStyle();
    };
    restoreStyle(PenPart, PenCreated, true);
    restoreStyle(PaintPart, PaintCreated, false);
    PenCreated = PaintCreated = false;
    if (ImagePart && ImageCopy) {
        // StoreImage takes a changeable picture and may alter its SourceRect, so it is given a
        // copy and ImageCopy stays as loaded.
        TImg copy(*ImageCopy);
        StoreImage(copy);
    }
    ImagePart = nullptr;
    if (RootPart && RootPart->Container) {
        RootPart->Container->SetBackColor(KeptBackground);
        MarkModified(RootPart);
    }
    RootPart = nullptr;
    if (RunPart) {
        // Undoes what the handlers wrote, including the ticks made during setup itself.
        RunPart->Local = KeptLocal;
        RunPart->Settings.DispAnim = KeptDispAnim;
        RunPart->Settings.MouseModes = KeptMouseModes;
        RunPart->Settings.MouseDragModes = KeptMouseDragModes;
        MarkModified(RunPart);
    }
    RunPart = nullptr;
    AfterColorChange();
}
