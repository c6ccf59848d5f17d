// The overlay of the transparent board display: an almost invisible, borderless stay-on-top
// window over the main window that is never activated and hands every mouse event, key and drop
// to the main window. It keeps a two-colour mask of the board: where the board is half
// transparent (alpha 0x40 to 0xBF) it catches clicks that the main window's checkerboard would
// let through to the desktop; elsewhere clicks pass. Set to catch everything, it takes every click.
//
// Where the window system gives windows an input shape (X11), the overlay is not shown: the main
// window folds the overlay's mask into its own input region (CatchRegion). Elsewhere the overlay
// is shown over the main window with its mask as its own input region.
#pragma once

#include <QImage>
#include <QRegion>
#include <QWidget>

#include "model/VFile.h" // TRect

class TImg;
class TMainForRunF;

class TTrWindowF : public QWidget {
  public:
    explicit TTrWindowF(TMainForRunF* owner);

    // Draws rect of a rendered board raster (client pixels; the raster's pixel (0, 0) lies at
    // rect's top-left) into the mask: alpha 0x40 to 0xBF catches, the rest passes.
    void DrawMask(const TImg& img, const TRect& rect);
    // 1: the key colour on (clicks on pass pixels go through); 0: every click is caught.
    void SetKeyColourOn(bool on);
    bool KeyColourOn() const { return KeyOn; }
    // The client pixels whose clicks this overlay takes (everything while the key colour is off).
    QRegion CatchRegion() const;
    // The mask, one byte a pixel: 0xFF catches, 0 passes.
    const QImage& Mask() const { return MaskImg; }
    // Whether the overlay is shown as a window of its own (no input shape for the main window).
    static bool ShownSeparately();

  protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

  private:
    void ApplyInputRegion();
    TMainForRunF* Main;
    QImage MaskImg;
    bool KeyOn = true;
};
