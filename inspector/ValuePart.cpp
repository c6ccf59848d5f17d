// Value parts: the dialog's model, the generation of the part and its scripts, and the chooser.
#include "inspector/ValuePart.h"

#include "inspector/AddValLinkEqu.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "model/Connector.h"
#include "model/Convert.h"
#include "model/Kind.h"
#include "model/Obj.h"
#include "model/ObjGeometry.h"
#include "model/ObjTransform.h"
#include "model/TextFrame.h"
#include "model/ValTable.h"
#include "model/Valdata.h"
#include "script/Prog.h"
#include "script/TokenTable.h"

// Turns a typed expression or an existing variable into a new part below a parent part, with a
// script that ties its display to the value. TAddValLinkObj::Prepare hands kind, position and
// variable to a TValueObj, Show derives the dialog's state from them, CountChanged and PickSample
// edit it, and Ok generates everything. Ok creates and sizes the part first, adds labels next,
// then builds the script, and adds connectors and helper tables after that, because these look up
// variables the build has created. Kinds are told apart by comparing these texts, so a changed
// spelling must change in every comparison too.
const char* const kValueKinds[16] = {"ﾃｷｽﾄ",     "枠付きﾃｷｽﾄ", "影付きﾃｷｽﾄ", "表",          "折れ線ｸﾞﾗﾌ", "面ｸﾞﾗﾌ",
                                     "棒ｸﾞﾗﾌ",   "円ｸﾞﾗﾌ",     "泡ｸﾞﾗﾌ",     "ﾀｲﾑﾁｬｰﾄ",     "ﾃｷｽﾄﾎﾞﾀﾝ",  "ｴﾃﾞｨﾄﾎﾞｯｸｽ",
                                     "ﾁｪｯｸﾎﾞｯｸｽ", "ﾎﾞﾀﾝ",       "入力ｺﾈｸﾀ",   "入出力ｺﾈｸﾀ"};

namespace {

// The memo texts are shown to users as they stand. kInMemo and kInOutMemo serve both a connector
// made as the value part itself and those that CreateVariableConnectors adds.
const char* const kTableMemo =
    "表はﾏｳｽを上下にﾄﾞﾗｯｸﾞすることで値の変更が出来ます。上下と同時に左右にﾄﾞﾗｯｸﾞすることで上下のﾄﾞﾗｯｸﾞでの"
    "変化量が変わります。ﾏｳｽｶｰｿﾙが枠上にある時はｷｰﾎﾞｰﾄﾞから直接入力も可能です。";
const char* const kGraphMemo =
    "ｸﾞﾗﾌ（表ｸﾞﾗﾌ部品）はﾏｳｽのｸﾘｯｸやﾄﾞﾗｯｸﾞで値の変更が出来ます。ﾏｳｽ位置の対象に対してｷｰﾎﾞｰﾄﾞから直接入力も"
    "可能です。ｴﾝﾀｰｷｰかﾏｳｽが移動した時にｷｰﾎﾞｰﾄﾞからの値に更新されます。";
const char* const kInMemo = "入力ｺﾈｸﾀは変数の値の入力を行います。別のｺﾈｸﾀと重ねるか作図ﾍﾟﾝ等で接続することで別の"
                            "ｺﾈｸﾀからの値が伝播されます。";
const char* const kInOutMemo = "入出力ｺﾈｸﾀは変数の値の入力と出力を行います。別のｺﾈｸﾀと重ねるか作図ﾍﾟﾝ等で接続する"
                               "ことで値を伝播します。";


// Decimal digits of a text as an integer; any other character counts as 0 (an empty or
// non-numeric text reads 0).
int32_t ReadInt(const std::string& text) {
    // One stray character makes the whole result 0, not just that digit: "12a" and "1.5" both read
    // 0, while "-40" reads -40.
    const std::string t = TrimScriptText(text);
    if (t.empty()) return 0;
    size_t i = 0;
    bool neg = false;
    if (t[0] == '-' || t[0] == '+') {
        neg = t[0] == '-';
        i = 1;
    }
    if (i == t.size()) return 0;
    int64_t v = 0;
    for (; i < t.size(); ++i) {
        if (t[i] < '0' || t[i] > '9') return 0;
        // Clamping after each digit keeps the 64-bit product from overflowing however long the
        // text is; results stay within plus or minus INT32_MAX.
        v = std::min<int64_t>(v * 10 + (t[i] - '0'), INT32_MAX);
    }
    return int32_t(neg ? -v : v);
}

// The longest numeric prefix after leading blanks; 0 when there is none.
double TextNumber(const std::string& text) {
    const char* s = text.c_str();
    char* end = nullptr;
    const double v = std::strtod(s, &end);
    // Trailing text is ignored, so "12px" gives 12. Infinity and NaN, which strtod accepts as
    // words, become 0 so that they can't spoil a computed range.
    return end == s || !std::isfinite(v) ? 0.0 : v;
}

// This and the two lookups below accept a null part or one without kind data and then return null,
// which lets the helpers that follow do nothing instead of failing.
TKindText* TextOf(TObj* part) {
    return part && part->KindData ? part->KindData->AsText() : nullptr;
}
TKindControl* ControlOf(TObj* part) {
    return part && part->KindData ? part->KindData->AsControl() : nullptr;
}
TKindTable* TableOf(TObj* part) {
    return part && part->KindData ? part->KindData->AsTable() : nullptr;
}

// Sets the text of a text part at a font size and lays it out.
void SetPartText(TObj* part, const std::string& text, int size) {
    if (TKindText* d = TextOf(part)) d->SetTextAtSize(text, size);
}

void SetAutoSize(TObj* part, bool on) {
    // TextOf serves only as a guard here; the field itself is set through the general kind data.
    if (TextOf(part)) part->KindData->SetField(TKindField::TextAutoSize, on ? 1 : 0);
}

void SetFrame(TObj* part, int which, int preset) {
    if (TKindText* d = TextOf(part)) d->SetButtonFrame(which, preset);
}

// Replaces the part's whole script, so a caller that wants to keep earlier statements must pass
// them again, as BuildValueScript does with its final build. Whether the build worked is read from
// ProgF().ErrorFlag, which the caller clears beforehand.
void Build(TObj* part, const std::string& source) {
    part->ScriptSource = source;
    ProgF().BuildObj(part, false);
}

// Index of the part's own variable of that name, or -1 for a null part, an empty table or an
// unknown name. The table is filled by a script build, so call this after Build.
int OwnEntry(TObj* part, const std::string& name) {
    if (!part || part->ValTable.empty()) return -1;
    TValTable table(part->ValTable);
    // Only even rows are looked at, and the index returned is that even row, the same form that
    // Cell and BindValue receive.
    for (int n = 0; n < table.RowCount(); n += 2)
        if (table.IsOwnVariable(n) && table.Name(n) == name) return n;
    return -1;
}

// Rounded away from zero to one significant digit.
double RoundOneDigit(double v) {
    const double e = std::fabs(v);
    // Zero has no logarithm, so tiny magnitudes leave early as 0.
    if (e < 1e-100) return 0;
    // The scale is the power of ten of the leading digit. For 37, log10 is about 1.57, the
    // exponent becomes 1 and the scale 10, so 3.7 rounds up to 4 and gives 40; -250 gives -300. An
    // exact 100 gets scale 10 and stays 100.
    const double s = std::pow(10.0, std::ceil(std::log10(e) - 1));
    const double r = std::ceil(e / s) * s;
    return v < 0 ? -r : r;
}

} // namespace

// ---- the dragged variable and its range ----

bool DescribeDraggedVar(TObj* owner, const std::string& name, TValueVar& out) {
    // The result is reset before any check, so a failed call leaves no data of an earlier
    // variable. Owner and Name may still be filled in when it returns false; callers must go by
    // the return value.
    out = TValueVar();
    if (!owner || name.empty()) return false;
    out.Owner = owner;
    out.Name = name;
    if (name[0] == '@') {
        // A name starting with "@" is a system variable: it has no cell, only a code, and a code
        // of 0 or less means the name is unknown.
        out.SysVarCode = ProgF().GetSysVarCode(name);
        return out.SysVarCode > 0;
    }
    const int n = OwnEntry(owner, name);
    if (n < 0) return false;
    TValData* cell = TValTable(owner->ValTable).Cell(n);
    if (!cell) return false;
    // A bare pointer, obtained through a temporary TValTable and used later by ComputeValueRange,
    // so the cell has to stay alive until then.
    out.Cell = cell;
    out.ValType = cell->Type;
    out.DimCount = cell->DimCount;
    for (int i = 0; i < 4; ++i) out.Dims[i] = cell->Dims[i];
    return true;
}

// Finds a rounded range that includes 0 and covers the variable's present values. Cells with
// elements fill lo and hi through take; a system variable mostly gives a single number w, from
// which a range is made further down. Values 12 and 37 give 0 to 40, values -250 and 37 give -300
// to 40.
void ComputeValueRange(const TValueVar& var, double& minimum, double& maximum) {
    // The limits start reversed, so lo > hi afterwards means that take never ran and w must
    // decide.
    double lo = 1e100, hi = -1e100, w = 0;
    auto take = [&](double v) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    };
    TObj* p = var.Owner;
    if (var.Cell) {
        const TValData* c = var.Cell;
        // Types above vtString aren't read as numbers; they leave the limits reversed and w at 0,
        // which ends as 0 to 1.
        if (c->Type <= vtString)
            for (int32_t i = 0; i < c->Count; ++i)
                take(c->Type == vtString ? TextNumber(c->GetText(i)) : c->GetDouble(i));
    } else if (p) {
        switch (var.SysVarCode) {
        case 1: w = p->PageIndex; break;
        case 2: w = p->PosX; break;
        case 3: w = p->PosY; break;
        case 4: w = p->DrawRate; break;
        case 5: w = p->Angle; break;
        case 6: w = p->MagX; break;
        case 8: w = p->MagY; break;
        case 7: w = p->Width; break;
        case 9: w = p->Height; break;
        case 10: w = TextNumber(p->Text); break;
        case 11: w = double(p->Pages.size()); break;
        case 13: w = TObj::GetNameNumber(p); break;
        case 14:
            // The value depends on the kind of part: a table contributes each of its cells to the
            // range, a control its single value, and other parts the fixed number 1.
            if (TKindTable* t = p->KindData ? p->KindData->AsTable() : nullptr) {
                int rows = 0, cols = 0;
                if (std::vector<std::string>* cells = t->GetCells(rows, cols))
                    for (const std::string& s : *cells) {
                        w = TextNumber(s);
                        take(w);
                    }
            } else if (TKindControl* k = p->KindData ? p->KindData->AsControl() : nullptr) {
                w = k->GetControlValue();
            } else {
                w = 1;
            }
            break;
        case 15:
            // The page index is checked on both sides because it may lie outside the page list; it
            // then counts as 0.
            w = p->PageIndex >= 0 && size_t(p->PageIndex) < p->Pages.size()
                    ? TextNumber(p->Pages[size_t(p->PageIndex)].Name)
                    : 0;
            break;
        case 0: w = 0; break;
        // From here on the code alone decides: these system variables get a fixed upper limit
        // instead of their current value.
        case 20: case 21: case 22: case 38: w = 100; break;
        case 24: case 25: w = 1000; break;
        case 27: w = 100000; break;
        case 28: w = 1000000; break;
        case 29: w = 100000000; break;
        default: w = 1; break;
        }
    }
    // No element was taken. A w of 1 or more gives 0 to w, one of -1 or less gives w to 0, and
    // anything between gives 0 to 1, so that a small or zero value still gets a usable span.
    if (lo > hi) {
        if (w >= 1) lo = 0, hi = w;
        else if (w > -1) lo = 0, hi = 1;
        else lo = w, hi = 0;
    }
    // Stretches a range lying on one side of zero until it reaches zero: 12 to 37 becomes 0 to 37,
    // -37 to -5 becomes -37 to 0. A range across zero is left alone.
    if (lo >= 0) lo = 0;
    else if (hi <= 0) hi = 0;
    lo = RoundOneDigit(lo);
    hi = RoundOneDigit(hi);
    // Happens when all values are 0; an axis needs two different limits.
    if (lo == hi) lo = 0, hi = 1;
    minimum = lo;
    maximum = hi;
}

// Each row reads "name=expression" and PickSample cuts it at the first "=", so a name must not
// contain an ASCII "=". Further ones in the expression are fine: the row for equality yields
// "=値１==値２" as its value. The list is built once, on the first call, and callers share the same
// object.
const std::vector<TSampleCategory>& SampleCatalogue() {
    static const std::vector<TSampleCategory> catalogue = {
        {"基本演算",
         {"加算=値１+値２", "減算=値１-値２", "乗算=値１*値２", "除算=値１/値２", "剰余=値１%値２", "大きい=値１>値２",
          "小さい=値１<値２", "以上=値１>=値２", "以下=値１<=値２", "等しい=値１==値２", "異なる=値１!=値２",
          "条件で選択=条件?値１:値２", "ＡＸ＋Ｂ=Ａ*Ｘ+Ｂ", "二次関数=a*x*x+b*x+c"}},
        {"面積・体積・お金",
         {"正方形の面積=１辺*１辺", "長方形の面積=縦*横", "三角形の面積=底辺*高さ/2", "平行四辺形の面積=底辺*高さ",
          "台形の面積=(上底+下底)*高さ/2", "ひし形の面積=対角線*対角線/2", "円の面積=半径*半径*3.14159265358979",
          "円周=直径*3.14159265358979", "直方体の体積=縦*横*高さ", "立方体の体積=１辺*１辺*１辺",
          "～すいの体積=底面積*高さ/3", "～柱の体積=底面積*高さ", "税込み=金額*(1+税率/100)",
          "数年後=元金*pow((1+金利/100),年数)"}},
        {"関数・その他・複数の値(表ｸﾞﾗﾌ用)",
         {"１６進数=strh(１０進数)", "１０進数=Num(\"0x\"!!１６進数)", "Ｘの二乗=Ｘ*Ｘ", "ＸのＹ乗=(Ｘ!=0)?pow(Ｘ,Ｙ):0",
          "√Ｘ=(Ｘ>0)?sqrt(Ｘ):0", "Ｘの絶対値=abs(Ｘ)", "π=3.14159265358979", "ｓｉｎ（θ）=sin(θ)",
          "ｃｏｓ（θ）=cos(θ)", "ｔａｎ（θ）=tan(θ)", "現在時刻=@NowTime", "現在年月日=@NowDate",
          "複数の値=初期値+増分*@,@d;//表ｸﾞﾗﾌ用", "乱数表=Rand(100),@d;//表ｸﾞﾗﾌ用"}},
    };
    return catalogue;
}

// ---- the dialog ----

bool TValueObj::IsTextKind() const { return Kind == "ﾃｷｽﾄ" || Kind == "枠付きﾃｷｽﾄ" || Kind == "影付きﾃｷｽﾄ"; }

// Resets the input state for the current Kind, so Kind, Var and the limit texts must be set first,
// as Prepare does. A Width of -1 marks a part that sizes itself: its size fields show 自動 and are
// disabled, and CountChanged ignores it.
void TValueObj::Show() {
    ValueText.clear();
    ReadOnly = StringValue = Connectors = false;
    ChildTables = true;
    TableOrGraph = ScaleLimits = AutoHeight = false;
    Width = 240;
    Height = 30;
    FirstCount = SecondCount = 1;
    DisplayProp.clear();
    Created = nullptr;
    if (IsTextKind()) {
        DisplayProp = "@t";
        AutoHeight = true;
        ReadOnly = true;
    } else if (Kind == "ﾃｷｽﾄﾎﾞﾀﾝ") {
        DisplayProp = "@p";
        Width = -1;
        AutoHeight = true;
    } else if (Kind == "ｴﾃﾞｨﾄﾎﾞｯｸｽ" || Kind == "ﾁｪｯｸﾎﾞｯｸｽ" || Kind == "ﾎﾞﾀﾝ") {
        DisplayProp = Kind == "ｴﾃﾞｨﾄﾎﾞｯｸｽ" ? "@t" : "@d";
        Width = 100;
        Height = Kind == "ﾎﾞﾀﾝ" ? 40 : 30;
        AutoHeight = true;
    } else if (Kind == "入力ｺﾈｸﾀ" || Kind == "入出力ｺﾈｸﾀ") {
        DisplayProp = Kind == "入力ｺﾈｸﾀ" ? "In" : "InOut";
        Width = -1;
    } else {
        DisplayProp = "@d";
        TableOrGraph = true;
        // The last dimension becomes SecondCount and the one before it FirstCount; outer ones are
        // ignored. Dims 2, 3, 12 give 3 and 12, a single dimension 12 gives 1 and 12. The cap of 4
        // matches the number of entries that DescribeDraggedVar copies.
        if (LinkMode() && Var.DimCount >= 1) {
            const int d = std::min(Var.DimCount, 4);
            SecondCount = Var.Dims[d - 1];
            FirstCount = d == 1 ? 1 : Var.Dims[d - 2];
        }
    }
    StringValueEnabled = IsTextKind();
    ReadOnlyEnabled = Kind != "入力ｺﾈｸﾀ" && Kind != "ﾎﾞﾀﾝ";
    if (!LinkMode()) {
        Caption = "値を持つ部品(" + Kind + ") - 新規作成";
        NameText.clear();
        NameEnabled = true;
    } else {
        Caption = "値を持つ部品(" + Kind + ") - " + Var.Name;
        // This text carries a suffix for display only. NameEnabled is false here, which keeps Ok
        // from using it as a label.
        NameText = Var.Name + " (変数と接続)";
        NameEnabled = false;
    }
    ActionShown = false;
    if (TableOrGraph) {
        ArrayLabel = Kind == "表" ? "横x縦" : "要素数";
        CountsEnabled = true;
    } else if (Kind == "ﾃｷｽﾄﾎﾞﾀﾝ") {
        ArrayLabel = "操作";
        ActionShown = true;
        CountsEnabled = false;
    } else {
        ArrayLabel = "要素数";
        CountsEnabled = false;
    }
    // Has to run before the size and scale fields are filled, as it may replace Width and Height
    // and turn ScaleLimits on.
    ComputeDefaultSize();
    if (Width == -1) {
        WidthText = HeightText = "自動";
        WidthEnabled = HeightEnabled = false;
    } else {
        WidthText = std::to_string(Width);
        WidthEnabled = true;
        HeightEnabled = !AutoHeight;
        HeightText = AutoHeight ? "自動" : std::to_string(Height);
    }
    ScaleEnabled = ScaleLimits;
    MinEditText = ScaleLimits ? MinText : "なし";
    MaxEditText = ScaleLimits ? MaxText : "なし";
}

// Caps the counts in place and derives the size for table and graph kinds; other kinds keep the
// size that Show gave them. A table of 2 by 40 becomes 200 by 750, since at most 25 rows add
// height. A bar graph with counts 2 and 12 becomes 12*2*20+20 = 500 wide.
void TValueObj::ComputeDefaultSize() {
    SecondCount = std::min(SecondCount, 999);
    FirstCount = std::min(FirstCount, 100);
    const int32_t c = FirstCount;
    if (Kind == "表") {
        Width = c * 100;
        Height = std::min(SecondCount, 25) * 30;
        return;
    }
    const int32_t r = std::min(SecondCount, 100);
    if (Kind == "折れ線ｸﾞﾗﾌ") {
        Width = r * 20 + 20;
        Height = 240;
        ScaleLimits = true;
    } else if (Kind == "面ｸﾞﾗﾌ" || Kind == "棒ｸﾞﾗﾌ") {
        Width = r * c * 20 + 20;
        Height = 240;
        ScaleLimits = true;
    } else if (Kind == "円ｸﾞﾗﾌ") {
        Width = Height = 120;
    } else if (Kind == "泡ｸﾞﾗﾌ") {
        Width = Height = 240;
        ScaleLimits = true;
    } else if (Kind == "ﾀｲﾑﾁｬｰﾄ") {
        Width = r * 22 + 10;
        Height = c * 34 + 27;
    }
}

// Returns true only if the default size changed and the size texts were rewritten. The count is
// stored either way: a table going from 30 to 40 rows stays 750 high, so this returns false and a
// size the user typed survives.
bool TValueObj::CountChanged(bool first, const std::string& text) {
    if (Width == -1) return false;
    (first ? FirstCount : SecondCount) = ReadInt(text);
    const int32_t w = Width, h = Height;
    ComputeDefaultSize();
    if (w == Width && h == Height) return false;
    WidthText = std::to_string(Width);
    if (HeightEnabled) HeightText = std::to_string(Height);
    return true;
}

// The value keeps its leading "=", which marks it as an expression for BuildValueScript. When
// linked to a variable the name field is disabled, so only the value is taken over.
void TValueObj::PickSample(const std::string& row) {
    const size_t eq = row.find('=');
    if (eq == std::string::npos) {
        ValueText = row;
        return;
    }
    if (NameEnabled) NameText = row.substr(0, eq);
    ValueText = row.substr(eq);
}

// Makes a locked text part below owner. Its text is laid out before returning, because callers
// place the label by its Width.
TObj* TValueObj::NewLabel(TObj* owner, const std::string& name, const std::string& text) {
    auto* label = MakeKindPart(TKindRole::Text, owner, name);
    TObj::SetLock(label, true);
    TObj::SetText(label, TrimScriptText(text));
    SetPartText(label, text, 16);
    label->Settings.SetMouseDragMode(4);
    return label;
}

// Returns the new part, also kept in Created, or null if CreateValuePart could not make one. The
// value, name and size come from the dialog's text fields, and ref is the name by which the
// generated scripts address the variable.
TObj* TValueObj::Ok() {
    OutputOnly = ReadOnly;
    MakeLabel = MakeScaleLabels = false;
    std::string baseName, ref;
    if (LinkMode()) {
        baseName = Var.Name;
        std::string n = Var.Name;
        if (!n.empty() && n[0] == '@') n.erase(0, 1);
        // A variable of the direct parent is written "@@count", one of another part
        // "@Gauge@count". The "@" of a system variable is removed first so that it isn't doubled.
        ref = ParentPart == LinkedPart ? "@@" + n : "@" + (LinkedPart ? LinkedPart->Name : std::string()) + "@" + n;
    } else {
        baseName = NameText;
        if (TrimScriptText(baseName).empty()) {
            // "name=expression" typed into the value splits at its first "=" unless that "="
            // belongs to a comparison or a compound assignment or follows a quote.
            const std::string& v = ValueText;
            // "total=a+b" becomes the name total and the value "=a+b". "a==b", "x+=1" and a quoted
            // "a=b" stay whole, while "a=b==c" splits, as its "==" comes after the first "=".
            const size_t e = v.find('=');
            bool split = e != std::string::npos;
            if (split) {
                for (const char* op : {"==", "!=", ">=", "<="}) {
                    const size_t at = v.find(op);
                    if (at != std::string::npos && at <= e) split = false;
                }
                for (const char* op : {"+=", "-=", "*=", "/=", "%=", "&=", "|=", "^="}) {
                    const size_t at = v.find(op);
                    if (at != std::string::npos && at <= e + 1) split = false;
                }
                const size_t q = v.find('"');
                if (q != std::string::npos && q < e) split = false;
            }
            if (split) {
                NameText = v.substr(0, e);
                // NameText is updated as well, so the label shows the split-off name rather than
                // the expression.
                baseName = NameText;
                ValueText = v.substr(e);
            }
        }
        if (TrimScriptText(baseName).empty()) baseName = "値";
        ref = ValidateObjName(baseName, false);
    }
    // The label takes the first non-empty text of name, value and base name; for a linked variable
    // the name field is skipped.
    std::string labelText = NameEnabled ? TrimScriptText(NameText) : std::string();
    if (labelText.empty()) labelText = TrimScriptText(ValueText);
    if (labelText.empty()) labelText = TrimScriptText(baseName);

    TObj* part = CreateValuePart(baseName, labelText);
    if (!part) return nullptr;
    Created = part;
    // The size is set before any label is made, since labels are placed by the part's width and
    // height.
    if (WidthEnabled) {
        const int32_t w = ReadInt(WidthText);
        const int32_t h = HeightEnabled ? ReadInt(HeightText) : part->Height;
        TObj::SetSize(part, w, h);
    }
    if (MakeLabel && !labelText.empty()) {
        TObj* label = NewLabel(part, "Label", labelText);
        // Positions are centres, so half of both widths puts the edges together: a label 60 wide
        // beside a part 100 wide sits 80 from its centre. The input connector has its label on the
        // right, other parts on the left.
        const int half = label->Width / 2 + part->Width / 2;
        TObj::SetPosX(label, Kind == "入力ｺﾈｸﾀ" ? half : -half);
        TObj::ShowOnAllPages(label);
    }
    if (MakeScaleLabels) {
        const bool xy = Kind == "泡ｸﾞﾗﾌ";
        // Each scale label is live: its script passes its own text to the graph's limit property,
        // for the bubble graph on both axes. An empty text makes no label and leaves that limit
        // unset. On a graph 240 high the labels sit at 106 and -106.
        auto scale = [&](const char* name, const std::string& text, double y, const char* axis) {
            if (TrimScriptText(text).empty()) return;
            TObj* s = NewLabel(part, name, text);
            TObj::SetPosX(s, -(s->Width / 2 + part->Width / 2));
            TObj::SetPosY(s, y);
            std::string src = std::string("@@Set(\"Y") + axis + "\",@T);";
            if (xy) src += std::string("\r\n@@Set(\"X") + axis + "\",@T);";
            s->ScriptSource = src;
            ProgF().BuildObj(s, false);
            ProgF().RebuildDependents(s);
            ProgF().RunInitial(s, true);
            TObj::ShowOnAllPages(s);
        };
        scale("Max", TrimScriptText(MaxEditText), part->Height / 2 - 14, "Max");
        scale("Min", TrimScriptText(MinEditText), -(part->Height / 2) + 14, "Min");
    }
    // The connector below is bound to the variable In or InOut, which exists only once this script
    // is built.
    BuildValueScript(part, ref);
    if (Kind == "入力ｺﾈｸﾀ" || Kind == "入出力ｺﾈｸﾀ") AddValueConnector(part, DisplayProp);
    if (ChildTables) CreateVariableTables(part);
    if (Connectors) CreateVariableConnectors(part, ref);
    // The initial run comes after helper tables and connectors are in place.
    ProgF().RunInitial(part, true);
    return part;
}

// ---- generation ----

TObj* TValueObj::CreateValuePart(const std::string& baseName, const std::string& labelText) {
    TObj* parent = ParentPart;
    // Both checks come before anything is created, so a null return leaves no half-made part
    // behind.
    if (!parent) return nullptr;
    // Every value part is made of text, control and table parts (labels are text).
    for (TKindRole role : {TKindRole::Text, TKindRole::Control, TKindRole::Table})
        if (!KindForRole(role)) return nullptr;
    TObj* part = nullptr;
    if (IsTextKind()) {
        part = MakeKindPart(TKindRole::Text, parent, baseName);
        SetAutoSize(part, false);
        // A blank stands in until the script supplies the value; the name goes into a separate
        // label because the part's own text is the display.
        SetPartText(part, " ", 16);
        if (Kind != "ﾃｷｽﾄ") {
            SetFrame(part, 0, Kind == "枠付きﾃｷｽﾄ" ? 2 : 3);
            if (TextOf(part)) part->KindData->Save();
        }
        MakeLabel = true;
    } else if (Kind == "ﾃｷｽﾄﾎﾞﾀﾝ") {
        part = MakeKindPart(TKindRole::Text, parent, baseName);
        SetAutoSize(part, true);
        SetPartText(part, " ", 16);
        // Appends a second page: the display property of this kind is the page, so the button
        // needs two states to show.
        TObj::InsertPage(part, int(part->Pages.size()), std::string(), nullptr, 0, 0, false);
        part->Settings.StepAnim = 1;
        if (!OutputOnly) {
            if (Action == 0) {
                part->Settings.SetMouseMode(1);
            } else if (Action == 1) {
                TObj::SetPageTime(part, 0, -1);
                TObj::SetPageTime(part, 1, 200);
                part->Settings.SetMouseMode(3);
            } else {
                part->Settings.SetMouseMode(2);
                part->Settings.AutoZeroPage = 1;
            }
        }
        SetFrame(part, 0, 0);
        SetFrame(part, 1, 1);
        TObj::SetText(part, labelText);
        if (TextOf(part)) part->KindData->Save();
    } else if (Kind == "入力ｺﾈｸﾀ" || Kind == "入出力ｺﾈｸﾀ") {
        const bool in = Kind == "入力ｺﾈｸﾀ";
        part = MakeKindPart(TKindRole::Text, parent, baseName);
        SetAutoSize(part, true);
        SetPartText(part, in ? "□" : "■", 16);
        part->Memo = in ? kInMemo : kInOutMemo;
        MakeLabel = true;
    } else if (Kind == "ｴﾃﾞｨﾄﾎﾞｯｸｽ" || Kind == "ﾁｪｯｸﾎﾞｯｸｽ" || Kind == "ﾎﾞﾀﾝ") {
        part = MakeKindPart(TKindRole::Control, parent, baseName);
        if (TKindControl* d = ControlOf(part)) {
            d->SetControlType(Kind == "ｴﾃﾞｨﾄﾎﾞｯｸｽ" ? kctEdit : Kind == "ﾁｪｯｸﾎﾞｯｸｽ" ? kctCheckBox : kctButton);
            d->SetFontSize(16);
            d->SetImageStale();
        }
        if (Kind != "ﾎﾞﾀﾝ" && OutputOnly) TObj::SetDrawRate(part, 191);
        // An edit box shows the value in its text and needs a separate label; check box and button
        // carry the label text themselves.
        if (Kind == "ｴﾃﾞｨﾄﾎﾞｯｸｽ") MakeLabel = true;
        else TObj::SetText(part, labelText);
    } else {
        part = MakeKindPart(TKindRole::Table, parent, baseName);
        TKindTable* d = TableOf(part);
        if (d) d->SetGridSize(FirstCount, SecondCount);
        part->Memo = Kind == "表" ? kTableMemo : kGraphMemo;
        auto set = [&](const char* name, int value) {
            if (d) d->SetProperty(name, -1, std::to_string(value));
        };
        // The limits 25 and 100 are the ones ComputeDefaultSize uses for the size; change them
        // together.
        if (Kind == "表" && SecondCount > 25) set("RowE", 24);
        else if (Kind != "表" && SecondCount > 100) set("RowE", 99);
        if (Kind == "折れ線ｸﾞﾗﾌ" || Kind == "面ｸﾞﾗﾌ" || Kind == "棒ｸﾞﾗﾌ" || Kind == "泡ｸﾞﾗﾌ") {
            set("DispType", Kind == "折れ線ｸﾞﾗﾌ" ? 1 : Kind == "面ｸﾞﾗﾌ" ? 2 : Kind == "棒ｸﾞﾗﾌ" ? 3 : 5);
            // These four kinds must be the same ones for which ComputeDefaultSize sets
            // ScaleLimits. Otherwise the limit fields hold なし and Ok would make labels from that
            // word.
            MakeScaleLabels = true;
        } else if (Kind == "円ｸﾞﾗﾌ") {
            set("DispType", 4);
            set("WallType", 0);
        } else if (Kind == "ﾀｲﾑﾁｬｰﾄ") {
            set("DispType", 6);
        }
        if (OutputOnly) set("InputEnableMode", 0);
        if (Kind != "表") {
            set("YHideScale", 1);
            if (Kind != "ﾀｲﾑﾁｬｰﾄ") set("XHideScale", 1);
        }
        MakeLabel = true;
    }
    TObj::MarkChanged(part);

    // Placement in the parent's centred frame, y down until it is stored.
    double x = 0, y = 0;
    // The position is given in the parent's own frame and is clamped so that the part stays
    // inside. With a parent 400 wide and a part 100 wide, an x of 190 becomes 150. If the part is
    // larger than the parent, the right and bottom checks run last and decide.
    if (RefPart == parent) {
        const double mx = TObj::GetMagX(part), my = TObj::GetMagY(part);
        const int hw = parent->Width / 2, hh = parent->Height / 2;
        x = PosX;
        y = PosY;
        if (x - mx * part->Width * 0.5 < -hw) x = mx * part->Width * 0.5 - hw;
        if (x + mx * part->Width * 0.5 > hw) x = hw - mx * part->Width * 0.5;
        if (y - my * part->Height * 0.5 < -hh) y = my * part->Height * 0.5 - hh;
        if (y + my * part->Height * 0.5 > hh) y = hh - my * part->Height * 0.5;
    } else if (RefPart) {
        ObjTransform xf;
        TObj::GetScaledRect(parent, RefPart, 1.0, &xf);
        // The position belongs to another part's frame; the inverse transform brings it into the
        // parent's, without clamping. With no RefPart the part lands in the centre.
        x = xf.Inv[0] * PosX + xf.Inv[1] * PosY + xf.Inv[2];
        y = xf.Inv[3] * PosX + xf.Inv[4] * PosY + xf.Inv[5];
    }
    TObj::SetPosX(part, x);
    // Stored positions have y upwards, hence the sign change.
    TObj::SetPosY(part, -y);
    return part;
}

// Writes up to two pieces of script: a statement giving ref the typed value, and a binding between
// ref and the display property. An empty value gives only the binding. A statement is first built
// alone to see whether it is valid, and the last Build replaces that trial with the complete
// script.
void TValueObj::BuildValueScript(TObj* part, const std::string& ref) {
    TProgF& prog = ProgF();
    std::string v = TrimScriptText(ValueText);
    std::string statement;
    if (!v.empty()) {
        TTokenList tokens;
        prog.Tokenize(part, v, tokens);
        // Cleared so that the flag tested after the trial build tells of that build, not of the
        // tokenizing.
        prog.ErrorFlag = 0;
        const int first = tokens.empty() ? 0 : tokens[0].Kind();
        // A value without an assignment in front gets one: "a+b" becomes "=a+b", and so does one
        // starting with a sign, as "-a". The test relies on the order of the token kinds, so
        // reordering them changes what passes.
        if (first < tkAssign || (first >= tkUnaryPlus && first <= tkUnaryQQ)) v = "=" + v;
        // Stays true while the value holds only names, constants, brackets and commas, with no
        // operator. So 5 or Hello is stored as text, while "=5" has an assignment token and stays
        // an expression.
        bool simple = true;
        for (const TToken& t : tokens) {
            const int k = t.Kind();
            if (!(k == tkName || k == tkIndexedName || (k >= tkIntConst && k <= tkStringConst) ||
                  (k >= tkOpenParen && k <= tkCloseBrace) || k == tkComma))
                simple = false;
        }
        if (v.back() != ';') v += ";";
        statement = ref + v + "\n";
        Build(part, statement);
        if (prog.ErrorFlag || simple) {
            // Not an expression that builds, or one plain value: the typed text as a text.
            std::string text = TrimScriptText(ValueText);
            if (!text.empty() && text[0] == '"') {
                // Removes quotes the user typed around the whole text, since quotes are added
                // again below. A closing quote goes only if it is the first one found and stands
                // at the end: "abc" gives abc, but in "a"b" the later quotes stay and are escaped.
                text.erase(0, 1);
                const size_t q = text.find('"');
                if (q != std::string::npos && q + 1 == text.size()) text.erase(q);
            }
            statement = ref + "=\"" + EscapeStringLiteral(text) + "\";\n";
            prog.ErrorFlag = 0;
            Build(part, statement);
        }
    }
    const std::string& p = DisplayProp;
    // For a variable total shown through @d, the two-way form is "@d=total;total=@d;" and the
    // output-only form "@d=total;". An input connector only writes, "total=In;", and a fixed
    // string on a text part bypasses ref.
    std::string binding;
    if (StringValue && IsTextKind())
        binding = p + "=\"" + EscapeStringLiteral(TrimScriptText(ValueText)) + "\";";
    else if (Kind == "入力ｺﾈｸﾀ")
        binding = ref + "=" + p + ";";
    else if (!OutputOnly)
        binding = p + "=" + ref + ";" + ref + "=" + p + ";";
    else
        binding = p + "=" + ref + ";";
    Build(part, statement + binding + "\n");
}

void TValueObj::AddValueConnector(TObj* part, const std::string& name) {
    // The part's script must already be built with this name in it, otherwise the index is -1.
    const int index = OwnEntry(part, name);
    auto* c = new TConnector();
    c->Owner = part;
    c->Radius = 5;
    c->Mode = 0;
    // The part's list holds the connector from here on; UpdatePos and BindValue run on it after it
    // has its owner and place in the list.
    part->Connectors.push_back(c);
    c->UpdatePos();
    c->BindValue(index);
    TObj::UnlinkConnectors(part);
    TObj::UpdateLinks(part);
    // Combined with the flags already set, so earlier pending changes aren't lost.
    TObj::SetModified(part, uint8_t(part->ChangeFlags | 0x73));
}

// The own variables that the typed value reads, once each, in the order of first use.
std::vector<std::string> TValueObj::ReadVariables(TObj* part) const {
    std::vector<std::string> out;
    const std::string v = TrimScriptText(ValueText);
    if (v.empty()) return out;
    TTokenList tokens;
    ProgF().Tokenize(part, v, tokens);
    // Reading the value again must not leave an error behind for later builds.
    ProgF().ErrorFlag = 0;
    for (const TToken& t : tokens) {
        if (t.Kind() != tkName && t.Kind() != tkIndexedName) continue;
        // Function names and variables of other parts have no own entry and drop out here. This
        // needs the part's final script to be built.
        if (OwnEntry(part, t.Text) < 0) continue;
        if (std::find(out.begin(), out.end(), t.Text) == out.end()) out.push_back(t.Text);
    }
    return out;
}

// Adds an input table below the part for each variable the value reads, stacked downwards with
// gaps of 5. For a part 30 high, the first table of height 30 sits at -35 and the next at -70.
void TValueObj::CreateVariableTables(TObj* part) {
    if (part->ValTable.empty()) return;
    const std::vector<std::string> vars = ReadVariables(part);
    int32_t y0 = -(part->Height / 2) - 5;
    bool first = true;
    for (const std::string& v : vars) {
        auto* table = MakeKindPart(TKindRole::Table, part, v);
        table->Memo = kTableMemo;
        TKindTable* d = TableOf(table);
        // Only the first variable gets several rows, and only if the part itself isn't a table or
        // graph.
        if (first && !TableOrGraph) {
            if (d) d->SetGridSize(1, SecondCount);
            TObj::SetSize(table, 100, SecondCount * 30);
        } else {
            if (d) d->SetGridSize(1, 1);
            TObj::SetSize(table, 100, 30);
        }
        first = false;
        const int32_t y = y0 - table->Height / 2;
        TObj::SetPosY(table, y);
        y0 -= table->Height + 5;
        // The table is a child of the part, so "@@" reaches the part's variable; the two
        // statements pass changes both ways.
        Build(table, "@@" + v + "=@d;@d=@@" + v + ";\n");
        TObj* label = NewLabel(table, "Label", v);
        TObj::SetPosX(label, -(label->Width / 2) - (table->Width / 2));
        TObj::ShowOnAllPages(table);
    }
}

// Puts connectors in a row above the part, the result first and then each variable read. They
// belong to ParentPart, so they are siblings of the part and their positions use its frame,
// starting at its left edge and 20 above its top.
void TValueObj::CreateVariableConnectors(TObj* part, const std::string& ref) {
    if (part->ValTable.empty() || !ParentPart) return;
    std::vector<std::pair<std::string, bool>> entries{{ref, true}};
    for (const std::string& v : ReadVariables(part)) entries.emplace_back(v, false);
    int32_t x0 = int32_t(part->PosX - part->Width / 2.0);
    const int32_t y = int32_t(part->Height / 2.0 + part->PosY + 20);
    for (const auto& [name, result] : entries) {
        auto* c = MakeKindPart(TKindRole::Text, ParentPart, name);
        SetAutoSize(c, true);
        SetPartText(c, result ? "■" : "□", 16);
        c->Memo = result ? kInOutMemo : kInMemo;
        std::string src;
        if (result) {
            // A linked ref already works from here, as connector and value part have the same
            // parent. A new variable lives in the part and needs the part's name in front.
            const std::string t = LinkMode() ? ref : "@" + part->Name + "@" + ref;
            src = "InOut=" + t + ";" + t + "=InOut;\n";
        } else {
            src = "@" + part->Name + "@" + name + "=In;\n";
        }
        Build(c, src);
        AddValueConnector(c, result ? "InOut" : "In");
        TObj* label = NewLabel(c, "Label", name);
        const int half = label->Width / 2 + c->Width / 2;
        TObj::SetPosX(label, result ? -half : half);
        const int32_t cw = c->Width, lw = label->Width;
        // The result has its label on the left, so its centre moves right by the label's width;
        // inputs have theirs on the right. With x0 = -50, connectors 20 wide and labels 40 wide,
        // the result sits at 0, x0 becomes 15 and the first input sits at 25.
        TObj::SetPosX(c, result ? x0 + lw + (cw - cw / 2) : x0 + cw / 2);
        TObj::SetPosY(c, y);
        x0 += cw + lw + 5;
    }
}

// ---- the chooser ----

std::string TAddValLinkObj::Caption() const {
    return Var.Name.empty() ? "値を持つ部品を作成 - 新規作成" : "値を持つ部品を作成 - " + Var.Name;
}

// Fills the dialog for one kind and must run before its Show, which reads Kind, Var and the limit
// texts. Limits come from the variable's present values, or are 0 and 100 when there is none.
void TAddValLinkObj::Prepare(TValueObj& dialog, const std::string& kind) {
    dialog.Kind = kind;
    dialog.ParentPart = ParentPart;
    dialog.LinkedPart = LinkedPart;
    dialog.RefPart = RefPart;
    dialog.PosX = PosX;
    dialog.PosY = PosY;
    dialog.Created = nullptr;
    // Without a linked part a variable left in Var has nothing to connect to, so the dialog starts
    // in its new-value form.
    if (!LinkedPart) Var = TValueVar();
    dialog.Var = Var;
    if (!Var.Name.empty()) {
        ComputeValueRange(Var, Minimum, Maximum);
        dialog.MinText = ValDoubleToText(Minimum);
        dialog.MaxText = ValDoubleToText(Maximum);
    } else {
        dialog.MinText = "0";
        dialog.MaxText = "100";
        dialog.Var = TValueVar();
    }
    // The variable is used up by one call: the next Prepare creates a new value unless Var is set
    // again, and Caption no longer shows its name.
    Var = TValueVar();
}
