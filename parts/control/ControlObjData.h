// Kind data of control parts (kind 5, okControl): a standard window control on the board (a
// button, a one-line edit, a memo, a check box, a group of radio buttons, a list box or a
// drop-down list). The part's @d is the control's value and its @t the control's text (caption,
// edited text, or one item per line).
//
// The part's DrawRate byte doubles as the control state: bit 7 (0x80) enabled, bit 6 (0x40) takes
// input (an edit is not read-only, clicks change the value).
//
// The record "<path>!0", always 25 bytes from position 0 (integers through the stream's typed
// writes): uint8 type, uint8 commit on every change, uint8 use background colour, uint32
// background colour, int32 font size, uint32 font colour, uint8 bold, uint8 italic, int32 value,
// int32 extra value. "<path>!1*" holds the control's picture as a raw image stream; it is a
// scratch stream, never saved, emptied when the kind data is made and on every size change.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QPointer>
#include <QRect>
#include <QWidget>

#include "model/Image.h"
#include "model/Kind.h"

class QImage;
class QKeyEvent;
class TObj;
class TPFile;
class TVFile;

enum TControlObjType : uint8_t {
    ctButton = 0,
    ctEdit = 1,
    ctMemo = 2,
    ctCheckBox = 3,
    ctRadioButtons = 4,
    ctListBox = 5,
    ctDropDown = 6,
};

// Where the keys typed into a live control go (the main window installs them): key down and up
// with the shift bits, typed characters (which the receiver may change; 0 swallows the key).

// The rows of a list box or of a drop-down list's list are as high as the control's font (its
// height in pixels); other controls are left as they are. Called after the font is set.
void SetItemHeightToFont(QWidget* control);

class TControlObjData : public TKindData, public TKindControl {
  public:
    static constexpr int32_t kRecordSize = 25;
    static constexpr int32_t kValueLimit = 100000;

    explicit TControlObjData(TObj* owner);
    ~TControlObjData() override;

    // ---- fields, in the order the kind keeps them ----
    std::unique_ptr<TVFile> RecordFile; // "<path>!0"
    // The settings last applied to the live controls.
    uint8_t PushedUseBackColor = 0;
    uint32_t PushedBackColor = 0;
    int32_t PushedFontSize = 0;
    uint32_t PushedFontColor = 0;
    int32_t PushedStyle = 0;
    int32_t PushedValue = 1;
    int32_t PushedExtra = 0;
    int32_t PushedState = 0;
    std::unique_ptr<TVFile> PictureFile; // "<path>!1*"
    uint8_t PushPending = 0;
    uint8_t ControlType = ctButton;
    int32_t Value = 0;                  // @d
    uint8_t CommitOnChange = 0;
    uint8_t EnterPressed = 0;
    uint8_t UseBackColor = 0;
    uint8_t PictureStale = 0;
    uint32_t BackColor = 0xFFFFFF;      // 0x00RRGGBB
    int32_t FontSize = 16;
    uint32_t FontColor = 0;             // 0x00RRGGBB
    uint8_t Bold = 0, Italic = 0;
    int32_t ExtraValue = 100;

    // ---- kind operations ----
    void Draw(const TKindDrawArgs& args) override;
    void Save() override;
    void ReopenStreams() override;
    void SetBounds(const TKindRect& rect) override;
    TKindControl* AsControl() override { return this; }
    bool GetField(TKindField field, int32_t& value) override;
    bool SetField(TKindField field, int32_t value) override;

    // ---- control ----
    int32_t GetControlValue() override { return Value; }
    void SetControlValue(int32_t value) override;
    void SetImageStale() override { PictureStale = 1; }
    void TextChangedWhileRunning() override;
    int32_t GetFontSize() override { return FontSize; }
    void SetFontSize(int32_t size) override { FontSize = size; }
    void SetControlType(int type) override { ControlType = uint8_t(type); }
    // Renders the control off-screen into "!1*" (a nested call does nothing).
    void RenderImage() override;

    // The board's scissors and arrow tools (its tool numbers 2 and 3) work on the parts
    // themselves: while one is current in board mode, control parts show their pictures.
    static constexpr int kToolScissors = 2;
    static constexpr int kToolArrow = 3;
    // The main form's command that opens its context menu.
    static constexpr int kContextMenuCommand = 8;
    static bool BoardShowsPictures();
    // The state bits of the part's DrawRate.
    bool Enabled() const;
    bool TakesInput() const;
    // The items of a multi-item control: the lines of the text, empty lines left out.
    static std::vector<std::string> Items(const std::string& text);
    // The items of a radio-button group: the text split at every character below 32, each
    // piece without leading and trailing blanks, empty pieces left out.
    static std::vector<std::string> RadioItems(const std::string& text);
    // The picture of a button's caption, w x h (each at least 1): the background colour when it
    // is used (all but the last column and row), else clear so the button face shows; the
    // caption centred in the font (black while disabled).
    QImage ButtonGlyph(int w, int h, int fontSize, bool enabled) const;
    // A control of the part's type with the part's look and content, w x h, unparented.
    QWidget* CreateWidget(int w, int h);
    // The picture in "!1*" as a raster of the part's size (empty when there is none).
    TImg ReadPicture();

    // ---- live controls while the board runs ----
    // One live control per window that shows the part; each window has its own update flag.
    struct TLiveControl {
        QPointer<QWidget> Window;
        QPointer<QWidget> Control;
        bool NeedsUpdate = true;
    };
    std::vector<TLiveControl> Live;
    // Creates the live control for window (nothing when it has one); returns it.
    QWidget* CreateControl(QWidget* window);
    // Places the window's control over rect (window pixels) and pushes what changed.
    void PlaceControl(QWidget* window, const QRect& rect, double sx, double sy);
    void ShowControl(QWidget* window);
    void HideControl(QWidget* window);
    void HideControl() override; // every window's
    void HideControlIn(void* window) override { HideControl(static_cast<QWidget*>(window)); }
    QWidget* LiveControl(QWidget* window) const;
    // The context menu of a live control (board mode, while running): with the scissors
    // current the part becomes the run-time focus part (the live controls of every part are
    // hidden when no part held it before) and the main form is asked for its context menu.
    static void ControlPopup(TObj* part);
    // Every live control of every part (hidden ones too).
    static std::vector<QPointer<QWidget>>& AllLiveControls();
    // The run stopped: the live controls go; a value the controls never showed stays.
    void RunStop() override;
    // One radio button per item of the part's text inside tab, laid out in rows.
    static void LayoutRadioButtons(QWidget* tab, TControlObjData& data, int value, double sx, double sy);

    // ---- record ----
    void WriteRecord(TVFile& f) const;
    // Reads a record from position 0; a type outside 0..6 reads as a button.
    void ReadRecord(TVFile& f);

  private:
    TPFile* Container() const;
    void OpenStreams();
    void Connect(QWidget* control);
    void Push(QWidget* control, const QRect& bounds, int fontSize);
    // Input from the live controls.
    void ButtonClicked();
    void ValueChosen(QWidget* control, int chosen);
    // In board mode a right click on a live control asks for the board's context menu.
    void EnablePopup(QWidget* control);
    void TextEdited(QWidget* control, bool commitNow);
    void CommitText(QWidget* control, const std::string& text);
    void ReportValue();
    void SetPartModified();
    friend class TControlKeyFilter;
};

// The control kind data of a part, or null.
TControlObjData* ControlObjData(TObj* part);
// The control kind's factory, and its registration for kind 5 (start-up and tests call it).
std::unique_ptr<TKindData> CreateControlObjData(TObj* part);
void InstallControlObjKind();
