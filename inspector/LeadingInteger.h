// Numbers typed into the property dialogs' boxes: an optional sign and the leading digits of the
// text (0 when there are none), as "12px" gives 12.
#pragma once

#include <QString>

inline long LeadingInteger(const QString& text) {
    const QString t = text.trimmed();
    int i = 0;
    if (i < t.size() && (t[i] == QLatin1Char('-') || t[i] == QLatin1Char('+'))) ++i;
    const int digits = i;
    while (i < t.size() && t[i].isDigit() && i - digits < 9) ++i;
    return i > digits ? t.left(i).toLong() : 0;
}
