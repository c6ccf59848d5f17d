#include "parts/richtext/FontMap.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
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

// The kinds of face a name stands for; a name whose families are all missing is drawn with an
// installed face of its kind.
enum class TFaceKind { Sans, Serif, Mono };

// Latin names and their metric-compatible families, first the installed one that is found.
struct TLatinRow {
    const char* Name;
    TFaceKind Kind;
    const char* Families[2];
};
const TLatinRow kLatin[] = {
    {"arial", TFaceKind::Sans, {"Liberation Sans", "Arimo"}},
    {"helvetica", TFaceKind::Sans, {"Liberation Sans", "Arimo"}},
    {"arial narrow", TFaceKind::Sans, {"Liberation Sans Narrow", nullptr}},
    {"times new roman", TFaceKind::Serif, {"Liberation Serif", "Tinos"}},
    {"times", TFaceKind::Serif, {"Liberation Serif", "Tinos"}},
    {"courier new", TFaceKind::Mono, {"Liberation Mono", "Cousine"}},
    {"courier", TFaceKind::Mono, {"Liberation Mono", "Cousine"}},
    {"calibri", TFaceKind::Sans, {"Carlito", nullptr}},
    {"cambria", TFaceKind::Serif, {"Caladea", nullptr}},
    {"verdana", TFaceKind::Sans, {"DejaVu Sans", nullptr}},
    {"tahoma", TFaceKind::Sans, {"DejaVu Sans", nullptr}},
    {"segoe ui", TFaceKind::Sans, {"DejaVu Sans", nullptr}},
    {"georgia", TFaceKind::Serif, {"DejaVu Serif", nullptr}},
    {"consolas", TFaceKind::Mono, {"DejaVu Sans Mono", nullptr}},
    {"lucida console", TFaceKind::Mono, {"DejaVu Sans Mono", nullptr}},
};

// The installed faces of each kind, the first one found.
const char* const kSansFaces[] = {"DejaVu Sans", "Liberation Sans"};
const char* const kSerifFaces[] = {"DejaVu Serif", "Liberation Serif"};
const char* const kMonoFaces[] = {"DejaVu Sans Mono", "Liberation Mono"};

// Serif (Mincho, Song, Ming, Batang) CJK names spelled in Latin letters, compared in lower case.
const char* const kCjkSerifNames[] = {"simsun", "nsimsun", "mingliu", "pmingliu", "batang", "batangche", "gungsuh"};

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

// The face of a kind: the first of its list that is installed, else what the font
// configuration gives for the kind.
QString FaceOfKind(TFaceKind kind, TFontInstalled installed) {
    const auto& list = kind == TFaceKind::Serif ? kSerifFaces : kind == TFaceKind::Mono ? kMonoFaces : kSansFaces;
    for (const char* f : list)
        if (installed(QString::fromLatin1(f))) return QString::fromLatin1(f);
    if (!QGuiApplication::instance()) return QStringLiteral("DejaVu Sans");
    if (kind == TFaceKind::Mono) return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    QFont font(kind == TFaceKind::Serif ? QStringLiteral("serif") : QStringLiteral("sans-serif"));
    font.setStyleHint(kind == TFaceKind::Serif ? QFont::Serif : QFont::SansSerif);
    return QFontInfo(font).family();
}

// The kind an unknown Latin name suggests.
TFaceKind KindOfName(const QString& lower) {
    if (lower.contains(QLatin1String("mono")) || lower.contains(QLatin1String("courier")) ||
        lower.contains(QLatin1String("typewriter")))
        return TFaceKind::Mono;
    if ((lower.contains(QLatin1String("serif")) && !lower.contains(QLatin1String("sans"))) ||
        lower.contains(QLatin1String("roman")) || lower.contains(QLatin1String("times")))
        return TFaceKind::Serif;
    return TFaceKind::Sans;
}

bool IsCjkSerifName(const QString& bare) {
    const QString lower = bare.trimmed().toLower();
    if (bare.contains(QStringLiteral("明朝")) || lower.contains(QLatin1String("mincho"))) return true;
    for (const char* n : kCjkSerifNames)
        if (lower == QLatin1String(n)) return true;
    return false;
}

} // namespace

QString LookupFontFamily(const QString& documentName, TFontInstalled installed) {
    const QString bare = documentName.startsWith(QLatin1Char('@')) ? documentName.mid(1) : documentName;
    if (IsCjkFontName(bare)) {
        // Mincho and the other serif CJK faces draw in the serif Japanese face where it is.
        const QString serif = QStringLiteral("Noto Serif CJK JP");
        if (IsCjkSerifName(bare) && installed(serif)) return serif;
        return JapaneseFamily();
    }
    const QString lower = bare.trimmed().toLower();
    for (const TLatinRow& row : kLatin) {
        if (lower != QLatin1String(row.Name)) continue;
        for (const char* f : row.Families)
            if (f && installed(QString::fromLatin1(f))) return QString::fromLatin1(f);
        return FaceOfKind(row.Kind, installed);
    }
    // An installed family keeps its name; anything else is drawn with a face of the kind its
    // name suggests.
    if (!bare.isEmpty() && QGuiApplication::instance() && installed(bare)) return bare;
    return FaceOfKind(KindOfName(lower), installed);
}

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
    QString family = LookupFontFamily(documentName, Installed);
    if (cache.size() < 4096 && QGuiApplication::instance()) cache.insert(documentName, family);
    return family;
}
