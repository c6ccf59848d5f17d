// Build step: draws the digits of the tool bar's page number in its typeface at both heights,
// offscreen, and writes them as a C++ source of TPageDigitFace tables (board/PageDigits.h), so
// that the program composes page numbers without loading the typeface.
// Usage: DrawPageDigits OUTPUT.cpp
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "board/PageNumberType.h"

namespace {

// Each digit is drawn with the pen this far into a bitmap three times its height's width, so
// that ink left of the pen and a wide digit both fit.
constexpr int kPen = 100, kWidth = 300;

bool Ink(const QImage& bm, int x, int y) {
    return (bm.pixel(x, y) & 0xFFFFFF) == 0;
}

// One digit's table entry, its bits written as the array `name` into arrays.
bool WriteDigit(int height, int digit, const std::string& name, std::ostringstream& arrays,
                std::ostringstream& entry) {
    QImage bm(kWidth, PageNumberType::kSide, QImage::Format_RGB32);
    bm.fill(QColor(255, 0, 0));
    const QString text = QString::number(digit);
    PageNumberType::Draw(bm, kPen, height, text);
    int left = kWidth, right = -1, top = bm.height(), bottom = -1;
    for (int y = 0; y < bm.height(); ++y)
        for (int x = 0; x < kWidth; ++x)
            if (Ink(bm, x, y)) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    if (right >= 0 && (left == 0 || right == kWidth - 1)) {
        std::fprintf(stderr, "DrawPageDigits: digit %d at height %d does not fit its bitmap\n", digit, height);
        return false;
    }
    const int advance = QFontMetrics(PageNumberType::Font(height)).horizontalAdvance(text);
    if (right < 0) {
        entry << "{" << advance << ", 0, 0, 0, 0, nullptr}";
        return true;
    }
    const int w = right - left + 1, h = bottom - top + 1, stride = (w + 7) / 8;
    arrays << "const uint8_t " << name << "[] = {";
    for (int y = 0; y < h; ++y) {
        arrays << "\n   ";
        for (int b = 0; b < stride; ++b) {
            unsigned byte = 0;
            for (int i = 0; i < 8 && b * 8 + i < w; ++i)
                if (Ink(bm, left + b * 8 + i, top + y)) byte |= 1u << i;
            arrays << " " << byte << ",";
        }
    }
    arrays << "\n};\n";
    entry << "{" << advance << ", " << left - kPen << ", " << top << ", " << w << ", " << h << ", " << name << "}";
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: DrawPageDigits OUTPUT.cpp\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    std::ostringstream arrays, faces;
    for (int height : {PageNumberType::kLargeHeight, PageNumberType::kSmallHeight}) {
        // Another font in its place would give the program other digits than the tests expect.
        const QString family = QFontInfo(PageNumberType::Font(height)).family();
        if (family != PageNumberType::Font(height).family()) {
            std::fprintf(stderr, "DrawPageDigits: the font \"%s\" is not installed (fonts-noto-cjk, tools/setup.sh); found \"%s\"\n",
                         qPrintable(PageNumberType::Font(height).family()), qPrintable(family));
            return 1;
        }
        faces << "    {" << height << ", {";
        for (int digit = 0; digit < 10; ++digit) {
            faces << (digit ? ",\n        " : "\n        ");
            if (!WriteDigit(height, digit, "kInk" + std::to_string(height) + "_" + std::to_string(digit), arrays, faces))
                return 1;
        }
        faces << "}},\n";
    }
    std::ostringstream out;
    out << "// Drawn by the build (board/digits/DrawPageDigits.cpp): do not edit.\n"
           "#include \"board/PageDigits.h\"\n\nnamespace {\n\n"
        << arrays.str() << "\n} // namespace\n\nconst TPageDigitFace kPageDigitFaces[2] = {\n" << faces.str() << "};\n";
    // Written whole under a passing name, then renamed: a failed step leaves no half source.
    const std::string path = argv[1], part = path + ".part";
    {
        std::ofstream f(part, std::ios::binary | std::ios::trunc);
        f << out.str();
        if (!f.flush()) {
            std::fprintf(stderr, "DrawPageDigits: cannot write %s\n", part.c_str());
            return 1;
        }
    }
    if (std::rename(part.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "DrawPageDigits: cannot write %s\n", path.c_str());
        return 1;
    }
    return 0;
}
