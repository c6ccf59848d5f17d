/*
 * Shows and edits a 24-bit colour in two ways: as a small clickable box and as an entry of a
 * nine-item drop-down list. The box runs mouse press, Choose, SetColor and Changed in that order.
 * The list functions share one item numbering: FillColorList builds the items, and
 * ShowColorListColour picks one through ColorListIndex, the inverse of ColorListSwatch for items 0
 * to 7.
 */
#include "inspector/ColorSwatchBox.h"

#include <QMouseEvent>
#include <QComboBox>
#include <QPainter>
#include <QStyledItemDelegate>

#include "inspector/ColorEditDialog.h"

TColorSwatchBox::TColorSwatchBox(const std::string& caption, QWidget* parent) : QFrame(parent), Caption(caption) {
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setFixedSize(40, 20);
    setCursor(Qt::PointingHandCursor);
}

void TColorSwatchBox::SetColor(uint32_t colour) {
    Colour = colour & 0xFFFFFF;
    update();
}

bool TColorSwatchBox::Choose() {
    // Works on a copy, so a cancelled dialog leaves Colour as it was.
    uint32_t c = Colour;
    if (!PickColorDialog(c, Caption)) return false;
    SetColor(c);
    if (Changed) Changed(Colour);
    return true;
}

void TColorSwatchBox::paintEvent(QPaintEvent* e) {
    QFrame::paintEvent(e);
    QPainter p(this);
    p.fillRect(contentsRect().adjusted(1, 1, -1, -1), QColor::fromRgb(0xFF000000u | Colour));
}

void TColorSwatchBox::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && isEnabled()) Choose();
}

uint32_t ColorListSwatch(int item) {
    return (item & 1 ? 0xFF0000u : 0u) | (item & 2 ? 0x00FF00u : 0u) | (item & 4 ? 0x0000FFu : 0u);
}

// Example: 0xFFFF00 has full red and green, so 1 + 2 gives item 3; 0x800000 has a partly lit
// channel and gives 8 at once.
int ColorListIndex(uint32_t colour) {
    int index = 0;
    for (int k = 0; k < 3; ++k) {
        const uint32_t byte = (colour >> (16 - 8 * k)) & 0xFF;
        if (byte == 0xFF) index += 1 << k;
        else if (byte != 0) return 8;
    }
    return index;
}

namespace {
// Draws the dropped-down colour list: a swatch for each fixed colour and, last, a white box
// labelled "設定" that opens the colour dialog, whatever colour the closed box shows.
class TColorListDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        p->save();
        const QRect r = option.rect;
        p->fillRect(r, option.state & QStyle::State_Selected ? option.palette.highlight() : QBrush(Qt::white));
        const QRect box = r.adjusted(2, 2, -3, -3);
        p->setPen(Qt::black);
        const int item = index.row();
        if (item < 8) {
            p->setBrush(QColor::fromRgb(0xFF000000u | ColorListSwatch(item)));
            p->drawRect(box);
        } else {
            p->setBrush(Qt::white);
            p->drawRect(box);
            p->drawText(box.adjusted(4, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, QString::fromUtf8("設定"));
        }
        p->restore();
    }
};
} // namespace

void FillColorList(QComboBox* list) {
    list->clear();
    // clear() leaves the delegate in place, so a second fill reuses it; the list, as its parent,
    // deletes it.
    if (!dynamic_cast<TColorListDelegate*>(list->itemDelegate())) list->setItemDelegate(new TColorListDelegate(list));
    for (int i = 0; i < 9; ++i) {
        QPixmap swatch(14, 14);
        swatch.fill(i < 8 ? QColor::fromRgb(0xFF000000u | ColorListSwatch(i)) : QColor(Qt::white));
        list->addItem(QIcon(swatch), i < 8 ? QString() : QString::fromUtf8("設定"));
    }
}

void ShowColorListColour(QComboBox* list, uint32_t colour) {
    colour &= 0xFFFFFF;
    const QSignalBlocker block(list);
    list->setCurrentIndex(ColorListIndex(colour));
    QPixmap swatch(14, 14);
    swatch.fill(QColor::fromRgb(0xFF000000u | colour));
    // Set for pure colours too, though the closed box shows it only while item 8 is selected; the
    // delegate paints that row white without reading the icon.
    list->setItemIcon(8, QIcon(swatch));
}
