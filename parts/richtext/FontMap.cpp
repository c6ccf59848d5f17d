#include "parts/richtext/FontMap.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>

namespace {

// Latin-spelled CJK font names (compared in lower case).
const char* const kCjkLatinNames[] = {
    "ms gothic", "ms pgothic", "ms ui gothic", "ms mincho", "ms pmincho", "meiryo", "meiryo ui",
    "yu gothic", "yu gothic ui", "yu mincho", "hgsgothicm", "hgpgothicm", "hggothicm", "osaka",
    "simsun", "nsimsun", "simhei", "microsoft yahei", "mingliu", "pmingliu", "microsoft jhenghei",
    "gulim", "gulimche", "dotum", "batang", "malgun gothic",
};

// Latin names and their metric-compatible families, first the installed one that is found.
struct TLatinRow {
    const char* Name;
    const char* Families[2];
};
const TLatinRow kLatin[] = {
    {"arial", {"Liberation Sans", "Arimo"}},
    {"helvetica", {"Liberation Sans", "Arimo"}},
    {"arial narrow", {"Liberation Sans Narrow", nullptr}},
    {"times new roman", {"Liberation Serif", "Tinos"}},
    {"times", {"Liberation Serif", "Tinos"}},
    {"courier new", {"Liberation Mono", "Cousine"}},
    {"courier", {"Liberation Mono", "Cousine"}},
    {"calibri", {"Carlito", nullptr}},
    {"cambria", {"Caladea", nullptr}},
    {"verdana", {"DejaVu Sans", nullptr}},
    {"tahoma", {"DejaVu Sans", nullptr}},
    {"segoe ui", {"DejaVu Sans", nullptr}},
    {"georgia", {"DejaVu Serif", nullptr}},
    {"consolas", {"DejaVu Sans Mono", nullptr}},
    {"lucida console", {"DejaVu Sans Mono", nullptr}},
};

bool HasCjkChar(const QString& s) {
    for (QChar c : s) {
        const char16_t u = c.unicode();
        if ((u >= 0x3000 && u <= 0x9FFF) || (u >= 0xAC00 && u <= 0xD7AF) || (u >= 0xF900 && u <= 0xFAFF) ||
            (u >= 0xFF00 && u <= 0xFFEF))
            return true;
    }
    return false;
}

// Whether a family is installed; without a GUI application the font database cannot be asked
// and every family counts as installed.
bool Installed(const QString& family) {
    if (!QGuiApplication::instance()) return true;
    return QFontDatabase::hasFamily(family);
}

QString DefaultSans() {
    if (!QGuiApplication::instance()) return QStringLiteral("DejaVu Sans");
    if (Installed(QStringLiteral("DejaVu Sans"))) return QStringLiteral("DejaVu Sans");
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
}

QString Lookup(const QString& bare) {
    if (IsCjkFontName(bare)) return JapaneseFamily();
    const QString lower = bare.trimmed().toLower();
    for (const TLatinRow& row : kLatin) {
        if (lower != QLatin1String(row.Name)) continue;
        for (const char* f : row.Families)
            if (f && Installed(QString::fromLatin1(f))) return QString::fromLatin1(f);
        return DefaultSans();
    }
    // An installed family keeps its name; anything else is drawn with the default sans.
    if (!bare.isEmpty() && QGuiApplication::instance() && Installed(bare)) return bare;
    return DefaultSans();
}

} // namespace

QString JapaneseFamily() {
    return QStringLiteral("Noto Sans CJK JP");
}

bool IsCjkFontName(const QString& name) {
    QString bare = name.startsWith(QLatin1Char('@')) ? name.mid(1) : name;
    if (HasCjkChar(bare)) return true;
    const QString lower = bare.trimmed().toLower();
    for (const char* n : kCjkLatinNames)
        if (lower == QLatin1String(n)) return true;
    return false;
}

QString MapFontFamily(const QString& documentName) {
    // The answers are kept: the font database is asked once per name.
    static QMutex lock;
    static QHash<QString, QString> cache;
    QMutexLocker guard(&lock);
    auto it = cache.constFind(documentName);
    if (it != cache.constEnd()) return *it;
    const QString bare = documentName.startsWith(QLatin1Char('@')) ? documentName.mid(1) : documentName;
    QString family = Lookup(bare);
    if (cache.size() < 4096 && QGuiApplication::instance()) cache.insert(documentName, family);
    return family;
}
