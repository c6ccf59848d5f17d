#include "inspector/ColorSwatchBox.h"

#include <QMouseEvent>
#include <QPainter>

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
