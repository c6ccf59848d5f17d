// Rich-text editor window (TTextEditF): the small stay-on-top window beside a part on the board in
// which its text is typed and formatted. A text part's rich text, a control part's caption or a
// table-graph part's cells as CSV text are written back into the part keystroke by keystroke;
// a text part is refitted to its text through the main form's command queue.
#pragma once

#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>

#include "model/Image.h"

class QAction;
class QComboBox;
class QMenu;
class QPushButton;
class QSpinBox;
class QTextEdit;
class QToolButton;
class TObj;
enum class TKindField : uint8_t;

class TTextEditF : public QWidget {
  public:
    explicit TTextEditF(QWidget* owner = nullptr);

    // Opens the editor on part placed beside the screen rectangle (openMode: -2 an existing
    // part, bit 24 a fresh copy of a text part whose text is emptied, else a plain open);
    // modal while the board shows transparently.
    void Open(TObj* part, const TRect& screenRect, int openMode, bool modal);

    void LoadTargetObj();
    // Takes the editor's text into the part (the rich edit's change).
    void RichEditChange();
    void RefitTextObj(TObj* part);
    void UpdateCaption();
    // Closes the window after storing the text (OK, Ctrl+Enter, a click elsewhere).
    void CloseEditor();

    // The window's bounds for a part at screen rectangle r, the window w x h and a work area of
    // W x H (below the part, else above, left, right or centred).
    static QRect Placement(const TRect& r, int w, int h, int W, int H);
    // The colour list's item for a colour: 0-7 the pure colours (red 1, green 2, blue 4), 8 any
    // other colour.
    static int ColorItemIndex(uint32_t colour);
    void SelectColorItem(uint32_t colour);

    // ---- the commands of the toolbar, the context menu and the keys ----
    // Colour item 0-7 (a swatch) or 8 (the colour dialog) for the selection, or for the whole
    // text of a control or table-graph part.
    void ColorComboBoxChange(int item);
    // The font size in the size box (its leading integer) for the selection or the whole text.
    void ApplyFontSize();
    // Ctrl+Up / Ctrl+Down: the size box's size plus delta, kept within 1..999.
    void FontMItemClick(int delta);
    void AlignClick(int tag); // 0 left, 1 right, 2 centre
    void VerticalBtnClick(bool down);
    void ApplayMagBtnClick();
    // Every attribute of a text part back to the defaults (pages beyond the first go).
    void ClrAttrBtnClick();
    void FontNameDblClick();
    // The font list shows a document's font name as the board draws it: the name itself when
    // it is installed, else the family the font substitution table gives it.
    void ShowFontName(const QString& documentName);
    // A shortcut of the context menu by its object name ("BoldMItem", "FontColor3MItem", ...).
    QAction* MenuAction(const char* name) const;

    TObj* ShownObj = nullptr;
    TObj* TargetObj = nullptr;
    TRect TargetScreenRect{};
    bool RefitPending = false;
    bool FirstShow = true;
    bool Busy = true;
    uint8_t SavedDragMode = 0;
    int OpenMode = 0;
    uint32_t ColorTag = 0; // the colour list's current colour (0x00RRGGBB)

    QWidget* Panel1 = nullptr;
    QTextEdit* RichEdit = nullptr;
    QPushButton* OKBtn = nullptr;
    QToolButton *ClrAttrBtn = nullptr, *ConfigBtn = nullptr, *TextBkColorEditBtn = nullptr, *ApplayMagBtn = nullptr;
    QToolButton *AutoSizeBtn = nullptr, *VerticalBtn = nullptr, *GrayBtn = nullptr;
    QToolButton *BoldBtn = nullptr, *ItalicBtn = nullptr, *UnderlineBtn = nullptr, *StrikeBtn = nullptr;
    QToolButton *LeftAlign = nullptr, *CenterAlign = nullptr, *RightAlign = nullptr;
    QSpinBox *LineSpaceEdit = nullptr, *CharSpaceEdit = nullptr;
    QComboBox *FontName = nullptr, *FontSize = nullptr, *ColorComboBox = nullptr;
    QMenu* PopupMenu1 = nullptr;
    bool ListDropped = false;

  protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void changeEvent(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

  private:
    enum TTargetKind { tkNone, tkText, tkControl, tkTable };
    TTargetKind KindOf(TObj* part) const;
    void SelectionChanged();
    void SetOwnFormatEnabled(bool textPart);
    void ApplyCharFormat(const std::function<void(class QTextCharFormat&)>& change);
    void StoreOwnFormat();
    void PostRefit();
    void BuildCommands();
    void SetFlag(TKindField field, bool on);
    bool Modal = false;
};

// The global editor of text parts, made on first use.
TTextEditF& TextEditF();
// The board's own editor of control captions and table-graph cells, made on first use.
TTextEditF& OwnTextEditF();

// Reads CSV text into the cells of a table-graph part's fixed grid (its size never changes);
// cells that differ take the new text. A line break inside an open quote drops the whole text.
void ParseCsvIntoTable(const QString& text, TObj* part);
