// Colour dialog (TColorEditDialogF): one colour edited on a samples, an RGB and an HSB page, with
// an eyedropper. In pick mode it chooses a colour for a caller's variable (written on OK only);
// in part mode it edits the colours of one part live, target by target, and puts back on Cancel
// what it changed.
#pragma once

#include <QDialog>
#include <QImage>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "model/Image.h"
#include "model/TextFrame.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QToolButton;
class TKindData;
class TKindTable;
class TKindText;
class TObj;

// The dialog's colour targets (the numbers the target lists go by).
enum ColorTarget : uint8_t {
    ctNone = 0,
    ctText = 8,
    ctFrame1 = 9,
    ctFrame2 = 10,
    ctTextBack = 11,
    ctShadow = 12,
    ctControlBack = 13,
    ctPen = 14,
    ctPen2 = 15,
    ctPaint = 16,
    ctPaint2 = 17,
    ctWall = 18,
    ctScale = 19,
    ctLine1 = 20,
    ctLine2 = 21,
    ctSurface1 = 22,
    ctSurface2 = 23,
    ctImage = 24,
    ctBackground = 25,
    ctSoundRun = 26,
    ctMidiRun = 27,
    ctRecRun = 28,
};
constexpr int kColorTargetCount = 28;
// The name of a target in the lists ("対象なし" for 0).
const char* ColorTargetName(int target);

enum ColorDialogMode : uint8_t { cdmNone = 0, cdmPick = 1, cdmPart = 2 };

// The picture of the RGB and HSB pages: a plane of two quantities, a 3-pixel gap and a depth bar
// of the third; the marker and the pointer show the current colour.
class TColorPicture;
// The samples grid: 10 x 10 cells with 1-pixel grid lines.
class TSampleGrid;

class TColorEditDialogF : public QDialog {
  public:
    explicit TColorEditDialogF(QWidget* parent = nullptr);
    ~TColorEditDialogF() override;

    // ---- setups (one runs before each ShowModal) ----
    void SetupPickColor(int* colour, const std::string& caption);
    void SetupObjColor(TObj* part);
    int ShowModal();

    // ---- the target protocol ----
    uint32_t GetTargetColor();
    void ApplyColor(uint32_t colour);
    void RefreshColor(bool force);
    void ClearTransparency();
    void AfterColorChange();
    void FillTargetLists();

    // ---- actions of the controls, callable without clicking ----
    // A number edit left (its text taken, clamped and applied); editIndex: 0-2 samples R G B,
    // 3-5 RGB R G B, 6-8 HSB H S B.
    void EditExit(int editIndex);
    // The up-down beside an edit stepped by +1 or -1 from the number in the edit.
    void UpDownClick(int editIndex, int step);
    // A press or a drag to (x, y) of the RGB (hsb false) or HSB picture; the release.
    void PictureMouse(bool hsb, int x, int y, bool press);
    void PictureRelease();
    // The depth quantity of the RGB page (0 red, 1 green, 2 blue) and of the HSB page (0 hue,
    // 1 saturation, 2 brightness).
    void SetRgbDepth(int channel);
    void SetHsbDepth(int quantity);
    // A sample cell chosen (index = column + row x columns).
    void SelectSample(int index);
    // A target chosen by its position in the lists.
    void ChooseTarget(int position);
    void PreviousColorClick();
    void SetTransparent(bool ticked);   // the transparency box ticked or unticked by the user
    void SetOneColor(bool ticked);      // the one-colour (run) box
    void OkClick();
    void CancelClick();
    // The eyedropper: started, moved to a screen point, released (left: applied, else cancelled).
    void StartEyedropper();
    void EyedropperMove(int globalX, int globalY);
    void EyedropperRelease(bool leftButton);
    bool EyedropperActive() const { return SpoidActive; }
    // The colour at a screen point: the own swatches give their stored colours, else the screen
    // pixel (ScreenPixel); -1 when the screen cannot be read there.
    int64_t PickScreenColor(int globalX, int globalY);
    // Reads one screen pixel as 0x00RRGGBB; tests replace it. Returns false where the window
    // system does not let a program read the screen.
    static std::function<bool(int x, int y, uint32_t& rgb)> ScreenPixel;

    // ---- state, readable by callers and tests ----
    uint8_t Mode = cdmNone;
    uint32_t CurColor = 0;
    uint32_t PrevColor = 0;
    uint32_t Hsv = 0;
    int* ColorVar = nullptr;
    int Target = ctNone;
    std::array<bool, kColorTargetCount + 1> TargetEnabled{};
    std::string TargetName;
    int SelectedSample = 0;
    bool DragActive = false;
    bool Updating = false;
    bool AutoClear = false;
    int RgbDepth = 0;
    int HsbDepth = 0;
    // The last page shown: 0 RGB, 1 samples, 2 HSB (shared by every instance).
    static int LastPage;

    // The text shown in an edit (0-8 as for EditExit) and the pages' widgets.
    QString EditText(int editIndex) const;
    QCheckBox* Tr0CheckBox = nullptr;
    QCheckBox* OneColorCBox = nullptr;
    QComboBox* DestCBox(int page) const { return DestCBoxes[page]; }
    QTabWidget* PageControl1 = nullptr;
    QPushButton* OKBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

    // The HSB page's edits from a packed HSV word: degrees, percent, percent.
    static void HsvToEdits(uint32_t hsv, int& h, int& s, int& b);
    // Pictures of the RGB and HSB pages for a colour (w x h).
    static QImage RgbPicture(int w, int h, uint32_t colour, int depth);
    static QImage HsbPicture(int w, int h, uint32_t hsv, int depth);

  protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

  private:
    friend class TColorPicture;
    friend class TSampleGrid;
    void BuildPage(int page);
    void RefreshPage();      // the visible page redrawn
    void RefreshPage(int page);
    void SetEdit(int editIndex, int value);
    void SetBoxes(bool trEnabled, bool trTicked, bool oneEnabled, bool oneTicked);
    bool PickModeLike() const { return Mode != cdmPart; }

    // ---- part mode ----
    void ClearPartState();
    void MarkModified(TObj* part);
    void ApplyPartColor(uint32_t c);
    uint32_t PartTargetColor();
    void TransparencyAction(bool ticked, bool user);
    void RecolourImage();
    void StoreImage(TImg& img);
    bool LoadCurrentImage(TImg& img);
    void FinishFrameData(bool keep);
    void RestorePart();
    void SetTableKey(const char* key, int32_t value);
    int32_t TableKey(const char* key, bool series);
    TTextBkColorData* Frame() const { return FrameData; }

    // controls
    std::array<QComboBox*, 3> DestCBoxes{};
    std::array<QLineEdit*, 9> Edits{};
    std::array<QLabel*, 3> CurSwatch{};
    std::array<QLabel*, 3> PrevSwatch{};
    std::array<QToolButton*, 3> GetColorBtn{};
    TColorPicture* RgbImage = nullptr;
    TColorPicture* HsbImage = nullptr;
    TSampleGrid* DrawGrid1 = nullptr;
    bool SpoidActive = false;
    uint32_t SpoidStartColor = 0;
    bool Filling = false;

    // part mode state
    TObj* TargetPart = nullptr;
    TKindText* TextData = nullptr;
    TKindData* ControlData = nullptr;
    TKindTable* TableData = nullptr;
    TObj* PenPart = nullptr;
    TObj* PaintPart = nullptr;
    TObj* RootPart = nullptr;
    TObj* ImagePart = nullptr;
    TObj* RunPart = nullptr;
    TTextBkColorData* FrameData = nullptr;
    TTextBkColorData FrameCopy;
    std::string KeptTextRecord; // the text part's record as saved at setup
    TTextBkColorData* KeptFrame0 = nullptr; // the frame records the text part held (not owned)
    TTextBkColorData* KeptFramePages = nullptr;
    std::unique_ptr<TTextBkColorData> CreatedFrame; // made here, while the part does not hold it
    bool FrameCreated = false;
    int64_t LastTextColor = -1;
    int32_t KeptTextColor = 0, KeptBackColor = 0, KeptUseBack = 0;
    int32_t KeptPenColor = 0, KeptPenBack = 0, KeptPenType = 3;
    int32_t KeptPaint1 = 0, KeptPaint2 = 0, KeptBlend = 3;
    bool KeptPenLocal = false, KeptPaintLocal = false;
    bool PenCreated = false, PaintCreated = false;
    std::array<int32_t, 16> KeptTable{};
    uint32_t KeptBackground = 0;
    bool KeptLocal = false;
    uint8_t KeptDispAnim = 0, KeptMouseModes = 0, KeptMouseDragModes = 0;
    std::unique_ptr<TImg> ImageCopy;
    uint32_t ImageColor = 0, ImageBaseColor = 0;
    bool ImageTransparent = false, ImageBlank = true, OneColor = true, BackgroundWhite = false;
};

// The global instance, made on first use.
TColorEditDialogF& ColorEditDialogF();

// The colour dialog for part in part mode, as the board's colour command opens it (a private
// instance, modal); true when it ended with OK.
bool RunColorDialog(TObj* part);
// The colour dialog in pick mode on the global instance; true when OK wrote colour.
bool PickColorDialog(uint32_t& colour, const std::string& caption);
