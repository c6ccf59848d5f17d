// Kind data of launcher parts (kind 13, okExe): a picture in "<path>!0" that, while the board
// runs, opens a file, folder, program or web address when the part's page moves to page 1 or
// beyond. The same kind data serves camera parts: at every run start the script variable
// _CommandLine$ decides ("*CaptureImage.sys": camera) and a camera part then talks to the camera
// service through the capture hook below.
//
// What a launcher opens lives in its script (_CommandLine$ target, _CommandArg$ arguments); the
// kind data keeps only the picture: a raw image stream of the part's size, decoded on demand.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/Image.h"
#include "model/Kind.h"

class QImage;
class TObj;
class TPFile;
class TVFile;

// The codes a camera part sends to the camera service.
enum TCaptureEvent : int {
    ceAttach = 1,
    ceCaptureOn = 2,
    ceViewEntered = 3,
    cePageShown = 4,
    ceSizeChanged = 5,
    ceCaptureOff = 7,
    ceDetach = 8,
    ceDraw = 10,
};

class TExeObjData;
// The camera service's entry point (installed by the camera service; none: events are dropped).
using TCaptureNotify = std::function<void(int code, TExeObjData* data, TImg* picture)>;
void SetCaptureNotify(TCaptureNotify notify);
// The camera service's settings form for a camera part, true unless cancelled (installed by the
// camera service; none: nothing is shown and the answer is false).
using TCameraSettingsEditor = std::function<bool(TObj* part)>;
void SetCameraSettingsEditor(TCameraSettingsEditor editor);

class TExeObjData : public TKindData, public TKindExe {
  public:
    explicit TExeObjData(TObj* owner);
    ~TExeObjData() override;

    bool Opened = false;     // launcher: offered for opening since the part came into view
    bool CaptureOn = false;  // camera: capture switched on at activation
    std::unique_ptr<TImg> CaptionImg;
    std::unique_ptr<TVFile> ImageFile; // "!0"
    std::unique_ptr<TImg> WorkImg;     // picture written by scripts and camera frames
    std::unique_ptr<TImg> PixelCache;  // decoded "!0" for pixel reads
    int32_t CameraAttached = 0;
    int32_t DisplayMode = 0; // 0 launcher, 1 camera
    std::string Caption;
    int32_t CaptionFontSize = 16;
    uint32_t CaptionColor = 0; // 0xAARRGGBB; 0 no caption
    bool CaptionStale = false;

    // ---- kind operations ----
    void Draw(const TKindDrawArgs& args) override;
    void ReopenStreams() override;
    void SetBounds(const TKindRect& rect) override;
    bool GetContentRect(TKindRect& rect) override;
    void ExportHtmlImage(int quality, std::vector<std::string>& setAside, const std::string& folder) override;
    // A copy takes over the picture the source holds only in memory.
    void CopyFrom(TKindData& source) override;
    // The part record writer stores the work image as the picture (a stream copy does not).
    void SaveRecord() override {
        DropPixelCache();
        CommitWorkImg();
    }
    void Activate() override;
    void EnterView() override;
    void PageChanged() override;
    void LeaveView() override;
    TKindExe* AsExe() override { return this; }
    bool SetupLauncher(const std::string& fileName) override;
    bool EditCameraSettings() override;

    // ---- launcher and camera ----
    uint8_t GetExeMode() override { return uint8_t(DisplayMode); }
    void ApplyTransform(const ObjTransform& transform, int w, int h) override;
    TImg* GetWorkImg() override { return WorkImg && !WorkImg->IsEmpty() ? WorkImg.get() : nullptr; }
    TImg* CreateWorkImg(int w, int h) override;
    void CommitWorkImg() override;
    void DropPixelCache() override { PixelCache.reset(); }
    uint32_t GetPixel(int x, int y) override;
    void DropWorkImg() override { WorkImg.reset(); }

    // Turns a new part into a launcher for a file (see the .cpp): "" takes the clipboard's text,
    // "*target" names the target itself. Throws std::runtime_error when a ".url" file cannot be
    // read.
    void SetupFromFile(const std::string& fileName);
    // Frames the picture, stamps the launcher mark into its lower-left corner and stores it.
    void StampShortcutMark(TImg& picture) override;
    // Resolves the target, asks when the run's policy says so, and queues it for opening.
    void OpenTarget(const std::string& commandLine, const std::string& arguments);
    // Stores a picture of the part's size into "!0" (raw image stream).
    void StorePicture(TImg& picture);
    // The rectangle of "!0" decoded (picture coordinates, 0,0 top-left); missing pixels
    // transparent.
    TImg DecodeRect(const TRect& rect);

  private:
    TPFile* Container() const;
    TRect PictureRect() const; // 0, 0, width, height
    void Notify(int code, TImg* picture = nullptr);
    void DrawCaption(const TKindDrawArgs& args, const ObjTransform& xf);
    void OpenFromScript();
};

// ---- pieces of the launcher that are plain functions (tested on their own) ----

// The smallest value 0..1024 that no pixel's lower 16 bits equal.
uint32_t FreeIconKey(const TImg& icon);
// The 32 x 32 keyed icon picture: drawn over the free key value, whose pixels become
// transparent, every other pixel opaque.
TImg KeyedIcon(const QImage& icon);
// Each pixel to 2 x 2.
TImg DoubledPicture(const TImg& picture);
// The question's text cut into lines: a line is emitted with a line feed as soon as it holds
// more than 70 characters.
std::string CutQuestionLines(const std::string& sentence);
// The target as the base folder resolves it (see OpenTarget).
std::string ResolveTarget(const std::string& target, const std::string& baseFolder);
// True when the target would be started as a program rather than opened with a document viewer:
// an executable file, a bare command name, or a file of a program or launcher type.
bool IsProgramTarget(const std::string& target);
// The folder relative targets are taken from for the running document.
std::string TargetBaseFolder(TObj* part);

// The launcher kind data of a part, or null.
TExeObjData* ExeObjData(TObj* part);
// Sets a launcher part up for a file ("*target": the target itself); false when the part is no
// launcher or the file cannot be read as one (the part is left as it was).
bool SetupLauncherFromFile(TObj* part, const std::string& fileName);
std::unique_ptr<TKindData> CreateExeObjData(TObj* part);
void InstallExeObjKind();
