// The board's tool bar in a real window at each of the 15 positions: the board controller lays
// the buttons out and composes the board, a window shows the composition, and the screen is
// captured. The board is white on the left half and black on the right, so every edge shows
// its icons on one of them; the pens carry black, white and coloured inks.
//
// Usage: toolbar_shots OUTPUT_FOLDER (keeps toolbar_pos_NN.png for N = 0 .. 14, and contact
// sheets of the cursors and part-kind icons).
// Exit 0 when every button of every position shows on the screen, 1 otherwise.
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QWidget>

#include <cstdio>
#include <string>

#include "board/QVExe.h"
#include "board/ToolButtons.h"
#include "model/Host.h"
#include "model/Image.h"
#include "model/Obj.h"
#include "shell/Cursor.h"

namespace {

constexpr int kW = 800, kH = 600;

class TBoardView : public QWidget {
  public:
    QImage Frame;
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.drawImage(0, 0, Frame);
    }
};

QImage ToQImage(const TImg& img) {
    QImage out(img.Width, img.Height, QImage::Format_ARGB32);
    for (int y = 0; y < img.Height; ++y)
        for (int x = 0; x < img.Width; ++x)
            out.setPixel(x, y, img.At(x, y) | 0xFF000000u);
    return out;
}

// The cursors (on white and on black, hot spots marked) and the kind icons, side by side.
void SaveContactSheets(const QString& outDir) {
    QImage cursors(kCursorCount * 36, 72, QImage::Format_RGB32);
    cursors.fill(Qt::white);
    QPainter p(&cursors);
    p.fillRect(0, 36, cursors.width(), 36, Qt::black);
    for (int i = 0; i < kCursorCount; ++i) {
        const TCursorArt art = DrawCursorArt(i);
        for (int row = 0; row < 2; ++row) {
            p.drawImage(i * 36 + 2, row * 36 + 2, art.Image);
            p.fillRect(i * 36 + 2 + art.HotSpot.x(), row * 36 + 2 + art.HotSpot.y(), 1, 1, Qt::green);
        }
    }
    p.end();
    cursors.save(outDir + QStringLiteral("/cursors.png"));
    QImage icons(kKindIconCount * 34, 34, QImage::Format_RGB32);
    icons.fill(QColor(60, 60, 60));
    QPainter q(&icons);
    for (int n = 0; n < kKindIconCount; ++n)
        q.drawImage(n * 34 + 1, 1, DrawKindIcon(n));
    q.end();
    icons.save(outDir + QStringLiteral("/kind_icons.png"));
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: toolbar_shots OUTPUT_FOLDER\n");
        return 2;
    }
    const QString outDir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(outDir);
    CreateCursorDM();
    SaveContactSheets(outDir);

    App().BoardMode = 1;
    TObj root{nullptr, "Board", okImage};
    root.Width = kW;
    root.Height = kH;
    root.Pages.resize(13);
    root.PageIndex = 12;
    TQVExeDM dm;
    dm.MakeBoardImage(kW, kH);
    // The scene: white on the left, black on the right.
    for (int y = 0; y < kH; ++y)
        for (int x = kW / 2; x < kW; ++x)
            dm.BoardImg->At(x, y) = 0xFF000000u;
    dm.AllocLayer(kW, kH);
    const int32_t types[6] = {4, 2, 6, 8, 10, 11};
    const uint32_t colours[6] = {15, 0x000000, 0xFFFFFF, 0xFF0000, 0x0000FF, 0xFFCC00};
    for (int i = 0; i < 6; ++i) {
        dm.PenType[i] = types[i];
        dm.PenColor[i] = colours[i];
    }
    dm.ToolSize = 0;
    dm.InitToolImages(&root);
    dm.ToolBtns.Hidden = false;

    TBoardView view;
    view.setWindowTitle(QStringLiteral("toolbar positions"));
    view.setFixedSize(kW, kH);
    view.move(0, 0);
    view.show();

    int failures = 0;
    for (int pos = 0; pos < 15; ++pos) {
        dm.ToolPos = pos;
        dm.LayoutToolButtons();
        const TImg frame = dm.ComposeBoardRect(TRect{0, 0, kW, kH});
        view.Frame = ToQImage(frame);
        view.update();
        for (int k = 0; k < 20; ++k) {
            QApplication::processEvents();
            if (k == 10) QApplication::sync();
        }
        QScreen* screen = view.screen() ? view.screen() : QGuiApplication::primaryScreen();
        const QImage shot = screen->grabWindow(view.winId()).toImage().convertToFormat(QImage::Format_RGB32);
        const QString file = QStringLiteral("%1/toolbar_pos_%2.png").arg(outDir).arg(pos, 2, 10, QLatin1Char('0'));
        shot.save(file);
        // Every button of both sets shows: its rectangle on the screen differs from the bare board.
        for (const auto& set : dm.ToolBtns.Rects)
            for (int i = 0; i < kToolBtnCount; ++i) {
                const TRect& r = set[i];
                if (RectEmpty(r)) continue;
                int changed = 0;
                for (int y = r.Top; y < r.Bottom && y < shot.height(); ++y)
                    for (int x = r.Left; x < r.Right && x < shot.width(); ++x) {
                        const uint32_t bare = x < kW / 2 ? 0xFFFFFFFFu : 0xFF000000u;
                        if ((shot.pixel(x, y) | 0xFF000000u) != bare) ++changed;
                    }
                if (changed < 20) {
                    std::printf("FAIL position %d: button %d barely shows (%d pixels)\n", pos, i, changed);
                    ++failures;
                }
            }
        std::printf("%s position %d: %s\n", failures ? "...." : "ok  ", pos, file.toLocal8Bit().constData());
    }
    view.close();
    dm.FBoardObj = nullptr;
    App().BoardMode = 0;
    DestroyCursorDM();
    return failures ? 1 : 0;
}
