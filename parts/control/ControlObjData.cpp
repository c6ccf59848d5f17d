/*
 * Keeps a control part's settings in a small record, builds Qt widgets from them and draws the
 * part while the program runs. Draw takes one of two paths: it places a live widget over the host
 * window, or it draws a cached picture into the target image. RenderImage makes that picture by
 * rendering a temporary widget from CreateWidget into PictureFile. A set PictureStale or an empty
 * PictureFile makes the next picture draw render again, while PushPending is raised for changes
 * meant for the live widgets. Setters work on the fields in memory, and Save writes them to the
 * record.
 */
#include "parts/control/ControlObjData.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QStyledItemDelegate>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>

#include "imaging/ImageCodec.h"
#include "model/Convert.h"
#include "model/Host.h"
#include "model/Obj.h"
#include "model/ObjTransform.h"
#include "model/PFile.h"
#include "model/VFile.h"

// The streams must be open before the record is touched. A part with a record takes its fields
// from there; a new one writes its defaults, so the record has its full length from the start.
TControlObjData::TControlObjData(TObj* owner) : TKindData(owner, okControl) {
    OpenStreams();
    PictureFile->Clear();
    if (RecordFile->Size() > 0)
        ReadRecord(*RecordFile);
    else
        WriteRecord(*RecordFile);
}

// Ends the run for this part, so that no live widget outlasts the data it shows. The virtual call
// resolves to this class's version here, even for an object of a derived class.
TControlObjData::~TControlObjData() {
    RunStop();
}

// A part in a tree uses the container of its root; a part without a root uses its own.
TPFile* TControlObjData::Container() const {
    return Owner->Root ? Owner->Root->Container : Owner->Container;
}

void TControlObjData::OpenStreams() {
    const std::string path = TObj::GetPathName(Owner);
    RecordFile = std::make_unique<TVFile>(Container(), path + "!0");
    PictureFile = std::make_unique<TVFile>(Container(), path + "!1*");
}

// Builds both stream objects again from the part's current path name. The fields in memory stay as
// they are and the record is not read again.
void TControlObjData::ReopenStreams() {
    OpenStreams();
}

// The new rectangle is not needed, because rendering takes its size from Owner. Emptying the
// stream also keeps ReadPicture from returning a picture of the old size.
void TControlObjData::SetBounds(const TKindRect&) {
    PictureStale = 1;
    PictureFile->Clear();
}

void TControlObjData::Save() {
    WriteRecord(*RecordFile);
}

// ---------------------------------------------------------------------------------------------
// The record.

void TControlObjData::WriteRecord(TVFile& f) const {
    // Order and widths are the file format: 3 bytes, three 4-byte numbers, 2 bytes and two 4-byte
    // numbers make 25. A change here must be matched by the end offsets in ReadRecord.
    f.Seek(0);
    f.WriteByte(ControlType);
    f.WriteByte(CommitOnChange);
    f.WriteByte(UseBackColor);
    f.WriteUInt(BackColor);
    f.WriteInt(FontSize);
    f.WriteUInt(FontColor);
    f.WriteByte(Bold);
    f.WriteByte(Italic);
    f.WriteInt(Value);
    f.WriteInt(ExtraValue);
}

void TControlObjData::ReadRecord(TVFile& f) {
    // A record cut short keeps the defaults of the fields it does not reach (not 0 as a read past
    // the end would give): a damaged record still gives a readable control.
    const int32_t size = f.Size();
    f.Seek(0);
    // end is the offset just past a field. With 9 bytes, BackColor (ends at 7) is read but
    // FontSize (ends at 11) keeps its value. The ends only grow, so after the first field that
    // does not fit none is read, and the sequential reads stay aligned.
    auto has = [&](int32_t end) { return size >= end; };
    if (has(1)) ControlType = f.ReadByte();
    if (ControlType > ctDropDown) ControlType = ctButton;
    if (has(2)) CommitOnChange = f.ReadByte();
    if (has(3)) UseBackColor = f.ReadByte();
    if (has(7)) BackColor = f.ReadUInt();
    if (has(11)) FontSize = f.ReadInt();
    if (has(15)) FontColor = f.ReadUInt();
    if (has(16)) Bold = f.ReadByte();
    if (has(17)) Italic = f.ReadByte();
    if (has(21)) Value = f.ReadInt();
    if (has(25)) ExtraValue = f.ReadInt();
}

// ---------------------------------------------------------------------------------------------
// Value and state.

bool TControlObjData::Enabled() const {
    return (Owner->DrawRate & 0x80) != 0;
}

// The two bits are independent: 0xC0 is enabled and takes input, 0x80 is enabled but gives a
// read-only edit or memo.
bool TControlObjData::TakesInput() const {
    return (Owner->DrawRate & 0x40) != 0;
}

void TControlObjData::SetControlValue(int32_t value) {
    // Values beyond the limit are cut, not refused: 250000 becomes 100000. During a run the live
    // widgets have to follow the value; otherwise only the picture does.
    Value = std::clamp(value, -kValueLimit, kValueLimit);
    if (App().IsRunning)
        PushPending = 1;
    else
        PictureStale = 1;
}

// The emptied picture makes the next picture draw render the new text, as Draw treats size 0 as
// stale.
void TControlObjData::TextChangedWhileRunning() {
    PushPending = 1;
    PictureFile->Clear();
}

// "a\r\n\nb" gives "a" and "b". Value indexes this list, not the raw lines, so 1 means "b"
// although it stands on the third line.
std::vector<std::string> TControlObjData::Items(const std::string& text) {
    std::vector<std::string> items;
    size_t start = 0;
    // The bound includes text.size() so that start may stand just behind a final newline; that
    // pass finds an empty line and adds nothing. Empty text gives an empty list the same way.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) items.push_back(std::move(line));
        start = end + 1;
    }
    return items;
}

std::vector<std::string> TControlObjData::RadioItems(const std::string& text) {
    std::vector<std::string> items;
    size_t i = 0;
    while (i <= text.size()) {
        // The cast matters where char is signed: the bytes of multi-byte UTF-8 characters would be
        // negative and split the text like control characters. "A \tB" gives "A" and "B".
        size_t end = i;
        while (end < text.size() && uint8_t(text[end]) >= 32) ++end;
        size_t first = i, last = end;
        while (first < last && text[first] == ' ') ++first;
        while (last > first && text[last - 1] == ' ') --last;
        if (last > first) items.push_back(text.substr(first, last - first));
        i = end + 1;
    }
    return items;
}

// ---------------------------------------------------------------------------------------------
// The control picture.

QImage TControlObjData::ButtonGlyph(int w, int h, int fontSize, bool enabled) const {
    // CreateWidget passes sizes reduced by 4, which may be zero or negative; a painter cannot work
    // on an empty image.
    QImage glyph(std::max(w, 1), std::max(h, 1), QImage::Format_ARGB32);
    glyph.fill(Qt::transparent);
    QPainter painter(&glyph);
    if (UseBackColor && glyph.width() > 1 && glyph.height() > 1)
        painter.fillRect(0, 0, glyph.width() - 1, glyph.height() - 1, QColor(QRgb(0xFF000000u | (BackColor & 0xFFFFFF))));
    QFont font = painter.font();
    font.setPointSize(std::max(fontSize, 1));
    font.setBold(Bold != 0);
    font.setItalic(Italic != 0);
    painter.setFont(font);
    painter.setPen(enabled ? QColor(QRgb(0xFF000000u | (FontColor & 0xFFFFFF))) : QColor(Qt::black));
    // Trailing blanks would count in the width and could push the centred caption off the middle.
    QString caption = QString::fromStdString(Owner->Text);
    while (caption.endsWith(' ')) caption.chop(1);
    painter.drawText(glyph.rect(), Qt::AlignCenter, caption);
    return glyph;
}

namespace {

// Rows of a fixed height, the rest as the style draws them.
class TFontRowDelegate : public QStyledItemDelegate {
  public:
    TFontRowDelegate(QObject* parent, int rowHeight) : QStyledItemDelegate(parent), RowHeight(rowHeight) {}
    // Only the height is replaced; the width still comes from the style, so long items keep their
    // room.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        s.setHeight(RowHeight);
        return s;
    }
    int RowHeight;
};

// A view does not notice a changed RowHeight by itself, hence the explicit layout; an unchanged
// height returns early and saves it. The view does not own a delegate set on it, so a new one gets
// the view as its parent. dynamic_cast is needed because the delegate class has no Q_OBJECT.
void SetRowHeight(QAbstractItemView* view, int rowHeight) {
    if (auto* d = dynamic_cast<TFontRowDelegate*>(view->itemDelegate())) {
        if (d->RowHeight == rowHeight) return;
        d->RowHeight = rowHeight;
        view->doItemsLayout();
        return;
    }
    view->setItemDelegate(new TFontRowDelegate(view, rowHeight));
}

} // namespace

void SetItemHeightToFont(QWidget* control) {
    if (!control) return;
    // QFontInfo gives the pixel size of the font really used; QFont::pixelSize would be -1 for a
    // font set in points, as CreateWidget does.
    const int rowHeight = std::max(1, QFontInfo(control->font()).pixelSize());
    if (auto* list = qobject_cast<QListWidget*>(control)) {
        SetRowHeight(list, rowHeight);
    } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
        if (auto* d = dynamic_cast<TFontRowDelegate*>(combo->itemDelegate()); d && d->RowHeight == rowHeight) return;
        combo->setItemDelegate(new TFontRowDelegate(combo, rowHeight));
    }
}

// The switch builds the widget and its content, and the common part then sets state, font, colours
// and size. The font has to come before the row height and the size hint, which both depend on it.
// The caller owns the result.
QWidget* TControlObjData::CreateWidget(int w, int h) {
    const QString text = QString::fromStdString(Owner->Text);
    QStringList items;
    for (const std::string& item : Items(Owner->Text)) items << QString::fromStdString(item);
    const bool input = TakesInput();
    QWidget* widget = nullptr;
    switch (ControlType) {
    case ctEdit: {
        auto* edit = new QLineEdit(QString::fromStdString(CutAtControlChar(Owner->Text)));
        edit->setReadOnly(!input);
        widget = edit;
        break;
    }
    case ctMemo: {
        auto* memo = new QPlainTextEdit(text);
        memo->setReadOnly(!input);
        memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        memo->setLineWrapMode(QPlainTextEdit::NoWrap);
        widget = memo;
        break;
    }
    case ctCheckBox: {
        auto* box = new QCheckBox(text);
        box->setChecked(Value != 0);
        widget = box;
        break;
    }
    case ctRadioButtons:
        widget = new QWidget; // the buttons are laid out once the size is set
        break;
    case ctListBox: {
        auto* list = new QListWidget;
        list->addItems(items);
        // An index outside the items selects no row.
        if (Value >= 0 && Value < items.size()) list->setCurrentRow(Value);
        widget = list;
        break;
    }
    case ctDropDown: {
        auto* combo = new QComboBox;
        combo->setEditable(false);
        combo->addItems(items);
        // Adding items to an empty combo box selects the first one, so -1 has to be set explicitly
        // to show no choice.
        combo->setCurrentIndex(Value >= 0 && Value < items.size() ? Value : -1);
        widget = combo;
        break;
    }
    default: {
        // The caption is drawn as the button's glyph.
        auto* button = new QPushButton;
        // The glyph is 4 pixels smaller each way than the button: 80 x 24 gives 76 x 20. A font
        // size of 0 or less counts as 16, here and for the widget font below.
        const QImage glyph = ButtonGlyph(w - 4, h - 4, FontSize > 0 ? FontSize : 16, Enabled());
        button->setIcon(QIcon(QPixmap::fromImage(glyph)));
        button->setIconSize(glyph.size());
        widget = button;
        break;
    }
    }
    // Lets Qt lay out and render the widget without a window appearing on the screen.
    widget->setAttribute(Qt::WA_DontShowOnScreen);
    widget->setEnabled(Enabled());
    QFont font = widget->font();
    font.setPointSize(FontSize > 0 ? FontSize : 16);
    font.setBold(Bold != 0);
    font.setItalic(Italic != 0);
    widget->setFont(font);
    SetItemHeightToFont(widget);
    QPalette palette = widget->palette();
    // Colours are stored without alpha, so full opacity is added before they reach Qt.
    const QColor fontColour(QRgb(0xFF000000u | (FontColor & 0xFFFFFF)));
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(role, fontColour);
    if (UseBackColor) {
        const QColor back(QRgb(0xFF000000u | (BackColor & 0xFFFFFF)));
        for (QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::Button})
            palette.setColor(role, back);
        // A plain child widget, such as the radio group's, does not paint its Window colour unless
        // this is set.
        widget->setAutoFillBackground(true);
    }
    widget->setPalette(palette);
    int height = h;
    // A one-line edit and a drop-down list keep their own height; below them the part is clear.
    if (ControlType == ctEdit || ControlType == ctDropDown) height = std::min(h, widget->sizeHint().height());
    widget->setGeometry(0, 0, std::max(w, 1), std::max(height, 1));
    if (ControlType == ctRadioButtons) LayoutRadioButtons(widget, *this, Value, 1.0, 1.0);
    return widget;
}

// The busy flag is shared by all control parts, so a render started from inside another returns at
// once, whichever part it is for. If the size is unusable, the picture stays empty and Draw shows
// nothing.
void TControlObjData::RenderImage() {
    static bool busy = false;
    if (busy) return;
    busy = true;
    PictureStale = 0;
    PushPending = 1;
    PictureFile->Clear();
    const int32_t w = Owner->Width, h = Owner->Height;
    // The product is taken in 64 bits, as two large 32-bit sides could overflow before the limit
    // is compared.
    if (w > 0 && h > 0 && int64_t(w) * h <= TImg::MaxPixels) {
        QImage bitmap(w, h, QImage::Format_ARGB32);
        bitmap.fill(Qt::transparent);
        std::unique_ptr<QWidget> widget(CreateWidget(w, h));
        // A one-line control may be lower than the part. With h = 60 and a widget 28 high, rows 0
        // to 27 are made opaque and rows 28 to 59 stay transparent.
        const int opaqueHeight = std::min<int>(h, widget->height());
        widget->render(&bitmap, QPoint(0, 0), QRegion(0, 0, w, opaqueHeight));
        TImg img(0, 0, w, h);
        if (!img.IsEmpty() && FromBitmap(img, bitmap, false)) {
            img.Rect = TRect{0, 0, w, h};
            for (int32_t y = 0; y < opaqueHeight; ++y) {
                // Pixels the widget left partly or wholly transparent, such as those of a button
                // without a background colour, become opaque within its height.
                uint32_t* row = img.Row(y);
                for (int32_t x = 0; x < w; ++x) row[x] |= 0xFF000000u;
            }
            img.SourceRect = img.Rect;
            img.SaveToVFile(*PictureFile);
        }
    }
    busy = false;
}

// The stream holds no size of its own here, so its length is compared with 4 bytes per pixel: 80 x
// 24 needs 7680. Any other length gives an empty image.
TImg TControlObjData::ReadPicture() {
    const int32_t w = Owner->Width, h = Owner->Height;
    if (w <= 0 || h <= 0 || PictureFile->Size() != int64_t(w) * h * 4) return TImg();
    const TRect full{0, 0, w, h};
    return TImg(*PictureFile, full, full);
}

bool TControlObjData::BoardShowsPictures() {
    if (!App().BoardMode) return false;
    const int tool = QVExeDM().ToolBtnIndex();
    return tool == kToolScissors || tool == kToolArrow;
}

void TControlObjData::Draw(const TKindDrawArgs& a) {
    // A stopped board shows no controls, in no view and no export.
    if (!App().IsRunning) return;
    // The live path needs a window, no run-time focus part and neither the scissors nor the arrow
    // in use. A call without a target image comes here too, as there is nothing to draw into.
    if ((a.HostForm && !SimState().FocusObj && !BoardShowsPictures()) || !a.Target) {
        // The live path: a real control over the window, nothing drawn into the image. Only
        // the parts of the document being run get one.
        auto* window = static_cast<QWidget*>(a.HostForm);
        if (!window || Owner->Root != SimState().RootObj || a.Opacity <= 0 || !MainForm().IsMainFormEnabled())
            return;
        // The unclipped rectangle is used so that a control partly out of view keeps its full size
        // and place.
        const QRect rect(a.Unclipped.Left, a.Unclipped.Top, a.Unclipped.Right - a.Unclipped.Left,
                         a.Unclipped.Bottom - a.Unclipped.Top);
        // The widget has to exist before it is placed, and is placed before it is shown, so it
        // does not appear at an old position.
        CreateControl(window);
        PlaceControl(window, rect, a.ScaleX, a.ScaleY);
        ShowControl(window);
        return;
    }
    // The picture path: the window's live control gives way to the picture.
    if (auto* window = static_cast<QWidget*>(a.HostForm)) HideControl(window);
    if (!a.Transform || a.Opacity <= 0) return;
    const int32_t w = Owner->Width, h = Owner->Height;
    if (w <= 0 || h <= 0) return;
    if (PictureFile->Size() == 0) PictureStale = 1;
    if (PictureStale) RenderImage();
    // Rendering may have failed, so the result is tested again instead of relying on the flags.
    const TImg picture = ReadPicture();
    if (picture.IsEmpty()) return;
    // An empty a.Clip means no further limit than the target image, not that nothing is drawn.
    TRect clip = a.Target->Rect;
    if (a.Clip.Right > a.Clip.Left && a.Clip.Bottom > a.Clip.Top)
        clip = RectIntersect(clip, TRect{a.Clip.Left, a.Clip.Top, a.Clip.Right, a.Clip.Bottom});
    if (RectEmpty(clip)) return;
    // The last two arguments are the picture's centre, 40 and 12 for 80 x 24.
    picture.DrawTransformedTo(*a.Target, clip, *a.Transform, a.Opacity, w * 0.5, h * 0.5);
}

// ---------------------------------------------------------------------------------------------
// Registration.

TControlObjData* ControlObjData(TObj* part) {
    // Gives null for a null part, for one without kind data and for data of another kind, so
    // callers can test the result alone.
    return part && part->KindData ? dynamic_cast<TControlObjData*>(part->KindData.get()) : nullptr;
}

std::unique_ptr<TKindData> CreateControlObjData(TObj* part) {
    if (!part) return nullptr;
    return std::make_unique<TControlObjData>(part);
}

// An unknown field returns false and leaves value untouched.
bool TControlObjData::GetField(TKindField field, int32_t& value) {
    switch (field) {
    case TKindField::TextColour: value = int32_t(FontColor & 0xFFFFFF); return true;
    case TKindField::BackColour: value = int32_t(BackColor & 0xFFFFFF); return true;
    case TKindField::UseBackColour: value = UseBackColor; return true;
    case TKindField::TextBold: value = Bold; return true;
    case TKindField::TextItalic: value = Italic; return true;
    case TKindField::TextFontSize: value = FontSize; return true;
    default: return false;
    }
}

// Changes memory only: it neither writes the record nor marks the picture stale, for which
// SetImageStale is a separate call. Colours lose their top byte (-1 becomes 0xFFFFFF) and flags
// become 0 or 1, but the font size is stored as given.
bool TControlObjData::SetField(TKindField field, int32_t value) {
    switch (field) {
    case TKindField::TextColour: FontColor = uint32_t(value) & 0xFFFFFF; return true;
    case TKindField::BackColour: BackColor = uint32_t(value) & 0xFFFFFF; return true;
    case TKindField::UseBackColour: UseBackColor = value != 0 ? 1 : 0; return true;
    case TKindField::TextBold: Bold = value != 0 ? 1 : 0; return true;
    case TKindField::TextItalic: Italic = value != 0 ? 1 : 0; return true;
    case TKindField::TextFontSize: FontSize = value; return true;
    default: return false;
    }
}

// Ties okControl to the factory above and to the editor, colour and mouse settings in info.
void InstallControlObjKind() {
    TKindInfo info;
    info.Name = "Control";
    info.EditCaption = "ﾃｷｽﾄ編集";
    info.Editor = TKindEditor::OwnText;
    info.Flags = kfColourEdit | kfOwnMouse | kfMouseInDrawRate | kfLiveControl;
    info.Colours = TKindColours::Control;
    info.Role = TKindRole::Control;
    RegisterKind(okControl, CreateControlObjData, info);
}
