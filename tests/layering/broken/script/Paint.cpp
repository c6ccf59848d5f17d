// Script code that draws with Qt.
#include <QPainter>
