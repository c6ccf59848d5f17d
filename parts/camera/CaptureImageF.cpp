/*
 * Shows live camera pictures in the attached parts and holds the dialog that edits such a part.
 * Part events enter through Notify, which picks a capture size and opens, starts or closes the
 * backend. GraphState leads the way: 0 closed, 1 opening, 2 open, 3 closing. Opening runs on its
 * own thread and frames arrive in OnFrame on the streaming thread; both leave work on parts to the
 * user-interface thread through Post. FrameLock guards the frame size and the swap of the two
 * buffers, from which DrawFrame scales into a part's picture.
 */
#include "parts/camera/CaptureImageF.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>

#include "model/Colors.h"
#include "model/Host.h"
#include "model/Image.h"
#include "model/MsgBox.h"
#include "model/Obj.h"
#include "model/PFile.h"
#include "model/Progress.h"
#include "parts/launcher/ExeObjData.h"
#include "platform/WindowHelpers.h"

// Ascending order matters: the searches for a fitting size take the first match. The index is also
// the item index in SizeCBox, so the combo box and the table must stay in step.
const TCaptureSize CaptureSizeTable[7] = {{160, 120}, {320, 240},  {640, 480}, {800, 600},
                                          {1024, 768}, {1120, 840}, {1280, 960}};

namespace {

constexpr uint32_t kStatusColour = 0xC0FF0000u; // red at alpha 192
// Opaque grey, shown as long as no frame has arrived.
constexpr uint32_t kGrey = 0xFF808080u;

// The position is truncated, so a part at 0.5 still counts as page 0 and is not live, while one at
// 1.0 is.
bool IsLive(const TObj* part) {
    return int64_t(part->PagePos) != 0;
}

void MarkForRepaint(TObj* part) {
    TObj::MarkChanged(part);
}

QString Q(const char* s) {
    return QString::fromUtf8(s);
}

// The instance that CaptureImageF() hands out. It is a plain pointer that owns nothing; the
// destructor clears it if it points to the dying object.
TCaptureImageF* gInstalled = nullptr;

} // namespace

TCaptureImageF::TCaptureImageF(std::unique_ptr<platform::TCameraBackend> backend, QWidget* parent)
    : QDialog(parent), Backend(std::move(backend)) {
    setWindowTitle(Q("カメラ設定"));
    setFixedSize(282, 200);
    QFont font(Q("ＭＳ Ｐゴシック"));
    font.setPixelSize(15);
    font.setBold(true);
    setFont(font);

    DeviceNoCBox = new QComboBox(this);
    DeviceNoCBox->setObjectName("DeviceNoCBox");
    DeviceNoCBox->setGeometry(8, 8, 266, 24);
    SetHint(DeviceNoCBox, "カメラ選択\\n使用するカメラデバイスを選択します。指定したカメラが見つからない場合は最初に見つかった"
                          "カメラが使用されます。一度に使えるカメラは１台だけです。");
    Label2 = new QLabel(Q("取り込み画像ｻｲｽﾞ"), this);
    Label2->setGeometry(8, 40, 130, 22);
    SizeCBox = new QComboBox(this);
    SizeCBox->setObjectName("SizeCBox");
    SizeCBox->setGeometry(140, 38, 134, 24);
    for (const TCaptureSize& s : CaptureSizeTable)
        SizeCBox->addItem(QString::number(s.Width) + "x" + QString::number(s.Height));
    SetHint(SizeCBox, "取り込み画像ｻｲｽﾞ\\nカメラから取り込む画像ｻｲｽﾞを設定します。サイズは部品の実サイズとして設定されます。"
                      "サイズが大きい場合は動きが遅くなります。");
    GroupBox1 = new QGroupBox(Q("クリック時の動作"), this);
    GroupBox1->setGeometry(8, 66, 266, 72);
    RecAndStopRBtn = new QRadioButton(Q("カメラ画像と静止画像を切替"), GroupBox1);
    RecAndStopRBtn->setGeometry(8, 20, 250, 22);
    RecAndStopRBtn->setChecked(true);
    SetHint(RecAndStopRBtn, "カメラ画像と静止画像を切替\\nｸﾘｯｸのたびにカメラからの画像と静止画像を切り替えます。");
    AutoCaptureRBtn = new QRadioButton(Q("指定時間後に切替"), GroupBox1);
    AutoCaptureRBtn->setGeometry(8, 44, 150, 22);
    const char* autoHint = "指定時間後に切替\\nクリックから指定時間待ってから静止画像に切替ます。再度クリックすることで静止画像"
                           "からカメラからの画像表示に戻ります。";
    SetHint(AutoCaptureRBtn, autoHint);
    WaitTimeCBox = new QComboBox(GroupBox1);
    WaitTimeCBox->setGeometry(160, 42, 98, 24);
    WaitTimeCBox->setMaxVisibleItems(20);
    for (const char* t : {"１秒後", "２秒後", "３秒後", "４秒後", "５秒後", "６秒後", "７秒後", "８秒後", "９秒後", "１０秒後"})
        WaitTimeCBox->addItem(Q(t));
    SetHint(WaitTimeCBox, autoHint);
    BackColorToTrColorCBox = new QCheckBox(Q("背景色を透明化"), this);
    BackColorToTrColorCBox->setGeometry(8, 142, 140, 22);
    SetHint(BackColorToTrColorCBox, "背景色を透明化\\n白板の背景色と近い色を透明や半透明にします。カメラからの画像が即座に変換"
                                    "され透明や半透明で表示されます。");
    AdjustBrightCBox = new QCheckBox(Q("明るさ調整"), this);
    AdjustBrightCBox->setGeometry(150, 142, 124, 22);
    SetHint(AdjustBrightCBox, "明るさ調整\\n通常は画像の明るさの差を大きくして見やすくします。背景色を透明にする場合には外側の"
                              "色を背景色に合わせる形の調整が行われます。カメラからの画像が即座に変換されます。");
    OKBtn = new QPushButton(Q("OK"), this);
    OKBtn->setGeometry(110, 168, 78, 26);
    OKBtn->setDefault(true);
    SetHint(OKBtn, "OKボタン");
    CancelBtn = new QPushButton(Q("キャンセル"), this);
    CancelBtn->setGeometry(196, 168, 78, 26);
    SetHint(CancelBtn, "キャンセルボタン\\nこのﾀﾞｲｱﾛｸﾞを閉じて、白板に戻ります。");

    connect(AutoCaptureRBtn, &QRadioButton::clicked, this, [this] { AutoCaptureRBtnClick(); });
    connect(RecAndStopRBtn, &QRadioButton::clicked, this, [this] { AutoCaptureRBtnClick(); });
    // The values are written to the part before the dialog closes, so EditCameraSettings finds
    // them in place when exec returns.
    connect(OKBtn, &QPushButton::clicked, this, [this] {
        OKBtnClick();
        accept();
    });
    // Leaves EditedPart set, which is how EditCameraSettings tells a cancelled dialog from a
    // confirmed one.
    connect(CancelBtn, &QPushButton::clicked, this, [this] { done(6); });
}

TCaptureImageF::~TCaptureImageF() {
    // A joinable thread must be joined before its std::thread member is destroyed, or the program
    // terminates; CloseGraph does that.
    if (GraphState.load() != 0 || OpenThread.joinable()) CloseGraph();
    if (gInstalled == this) gInstalled = nullptr;
}

TCaptureSize TCaptureImageF::FrameSize() const {
    std::lock_guard<std::mutex> lock(FrameLock);
    return Frame;
}

bool TCaptureImageF::HasFrameBuffer() const {
    std::lock_guard<std::mutex> lock(FrameLock);
    return !FrontBuffer.empty();
}

// Runs f later on the thread this dialog belongs to, from its event loop. Qt drops the call if the
// dialog is destroyed first, so f may capture this.
void TCaptureImageF::Post(std::function<void()> f) {
    QMetaObject::invokeMethod(this, std::move(f), Qt::QueuedConnection);
}

// Delivers the queued calls at once instead of waiting for the event loop. The null receiver means
// those of all objects of the calling thread, not just this dialog's.
void TCaptureImageF::RunPosted() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
}

TObj* TCaptureImageF::FirstPartOrRoot() const {
    return AttachedParts.empty() ? SimState().RootObj : AttachedParts.front();
}

// ---------------------------------------------------------------------------------------------
// Events of camera parts

void TCaptureImageF::Notify(int code, TExeObjData* data, TImg* picture) {
    TObj* part = data ? data->Owner : nullptr;
    // Copies the pause state into an atomic, so that OnFrame can test it on the streaming thread
    // without touching the run's state.
    RunPaused.store(SimState().Paused != 0);
    try {
        switch (code) {
        case ceAttach:
            // A part is listed once however often it attaches, so one detach removes it
            // completely.
            if (part && std::find(AttachedParts.begin(), AttachedParts.end(), part) == AttachedParts.end())
                AttachedParts.push_back(part);
            PickCaptureSize();
            RefreshCaptureState();
            break;
        case ceCaptureOn:
        case ceViewEntered:
            RefreshCaptureState();
            break;
        case cePageShown:
            RefreshCaptureState();
            SetStatus(StatusText, kStatusColour);
            break;
        case ceSizeChanged:
            PickCaptureSize();
            break;
        case ceDetach:
            AttachedParts.erase(std::remove(AttachedParts.begin(), AttachedParts.end(), part), AttachedParts.end());
            PickCaptureSize();
            RefreshCaptureState();
            break;
        case ceDraw:
            if (part && picture) DrawFrame(part, *picture);
            break;
        default:
            break;
        }
    } catch (...) {
        // The exchange lets only the first failure through: later events stay silent until
        // StartOpen clears the flag for a new attempt.
        if (!FailureReported.exchange(true)) {
            PrintObjMsg(part, "ｶﾒﾗの接続に失敗しました。 ");
            SetStatus("カメラ接続失敗", kStatusColour);
        }
    }
}

// Derives the wanted size from the largest width and height among the attached parts. With no part
// attached both are 0 and the first entry, 160 x 120, results.
void TCaptureImageF::PickCaptureSize() {
    int32_t maxW = 0, maxH = 0;
    for (TObj* p : AttachedParts) {
        maxW = std::max(maxW, p->Width);
        maxH = std::max(maxH, p->Height);
    }
    TCaptureSize size = CaptureSizeTable[6];
    for (const TCaptureSize& s : CaptureSizeTable) {
        if (s.Width >= maxW && s.Width >= maxH) {
            size = s;
            break;
        }
    }
    // An unchanged size must not go on: below, an open camera is closed and opened again to apply
    // the new size.
    if (size == CaptureSize) return;
    if (GraphState.load() != 0) CloseGraph();
    CaptureSize = size;
    {
        std::lock_guard<std::mutex> lock(FrameLock);
        Frame = size;
    }
    RefreshCaptureState();
}

// Moves the camera towards the state the attached parts call for; it may be called at any time and
// does nothing when that state is reached. Opening takes two calls: the first starts the opening
// thread, which posts a second one that finds GraphState 2 and starts the capture. A page turn
// back to 0 does not stop the camera; only the detaching of the last part does.
void TCaptureImageF::RefreshCaptureState() {
    const bool anyLive = std::any_of(AttachedParts.begin(), AttachedParts.end(), IsLive);
    if (anyLive && !Capturing.load()) {
        // A failed opening also ends in state 2. Closing it returns the state to 0, so the next
        // line can try again.
        if (FailureReported.load()) CloseGraph();
        if (GraphState.load() == 0) StartOpen();
        if (GraphState.load() == 2) StartCapture();
    }
    if (AttachedParts.empty()) {
        if (Capturing.load()) StopCapture();
        if (GraphState.load() == 2) CloseGraph();
    }
}

void TCaptureImageF::StartOpen() {
    if (GraphState.load() != 0) return;
    GraphState = 1;
    FailureReported = false;
    SetStatus("カメラ接続開始", kStatusColour);
    // Takes the device number from the first attached part; the copy in OpenDeviceIndex is what
    // the opening thread reads, so it never touches DeviceIndex.
    SyncDeviceIndex(-1);
    OpenDeviceIndex = DeviceIndex;
    OpenThreadDone = false;
    // Assigning to a std::thread that is still joinable would terminate the program.
    if (OpenThread.joinable()) OpenThread.join();
    OpenThread = std::thread([this] {
        if (GraphState.load() == 1) {
            // Waits up to 4 x 50 ms before the device is touched. The state is tested in between,
            // so a CloseGraph in that time ends the wait early and nothing is opened.
            for (int k = 0; k < 4 && GraphState.load() == 1; ++k)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (GraphState.load() == 1) BuildGraph();
        }
        // Done only once what the opening posts is on the queue: whoever waits for it then
        // finds the capture's start there.
        int32_t opening = 1;
        // Only 1 may become 2: if CloseGraph has set 3 meanwhile, the state stays and no start is
        // posted. After a failure the state still becomes 2, but again nothing is posted.
        if (GraphState.compare_exchange_strong(opening, 2) && !FailureReported.load())
            Post([this] { RefreshCaptureState(); });
        OpenThreadDone = true;
    });
}

// On the opening thread: nothing here touches a part; what concerns parts is posted.
void TCaptureImageF::BuildGraph() {
    const std::vector<std::string> devices = Backend->ListDevices();
    if (devices.empty()) {
        FailureReported = true;
        Post([this] { SetStatus("カメラが見つかりません", kStatusColour); });
        return;
    }
    int used = OpenDeviceIndex;
    // A number that is negative, beyond the list or refused by the backend falls back to device 0;
    // only when that is refused too does the opening fail.
    if (used < 0 || size_t(used) >= devices.size() || !Backend->SelectDevice(used)) {
        used = 0;
        if (!Backend->SelectDevice(0)) {
            ReportCameraFailure("AddFilter");
            return;
        }
    }
    // Writes the device really used back into the parts, so their stored number matches after a
    // fallback.
    Post([this, used] { SyncDeviceIndex(used); });
    // The largest size of the table the device accepts, down to 160 x 120; a device that
    // refuses them all keeps its own format.
    TCaptureSize size = CaptureSize;
    // Each step keeps the 4:3 shape: 640 x 480 is followed by 480 x 360, 320 x 240 and 160 x 120,
    // and ends at 0 x 0 when all are refused.
    while (size.Width > 159) {
        if (Backend->OfferFormat(size.Width, size.Height)) break;
        size.Width -= 160;
        size.Height -= 120;
    }
    const platform::TCameraSize current = Backend->CurrentFormat();
    // What the device reports outranks what was offered, because the buffers must match the frames
    // it delivers.
    if (current.Width > 0 && current.Height > 0) size = TCaptureSize{current.Width, current.Height};
    if (size.Width <= 0 || size.Height <= 0) size = CaptureSizeTable[0];
    {
        std::lock_guard<std::mutex> lock(FrameLock);
        Frame = size;
        if (FrontBuffer.empty()) FrontBuffer.assign(size_t(size.Width) * size_t(size.Height), kGrey);
        BackBuffer.assign(FrontBuffer.size(), 0);
    }
    // Set last: OnFrame drops frames while the front buffer is empty, so the buffers have to exist
    // before frames can arrive.
    Backend->SetFrameSink(
        [this](const uint32_t* pixels, int32_t w, int32_t h) { OnFrame(pixels, w, h); });
}

// Called on the opening thread. The flag is set at once, so that thread does not post a capture
// start, while the messages wait for the user-interface thread.
void TCaptureImageF::ReportCameraFailure(const std::string& text) {
    FailureReported = true;
    Post([this, text] {
        TObj* part = FirstPartOrRoot();
        PrintObjMsg(part, "ｶﾒﾗとの接続に失敗しました。 " + text);
        PrintObjMsg(part, "ｶﾒﾗが接続されていないか、別ｱﾌﾟﾘｹｰｼｮﾝがｶﾒﾗを使用中の可能性があります。 ");
        SetStatus("ERROR " + text, kStatusColour);
    });
}

// Needs an open graph without a failure; a second call while capturing does nothing.
void TCaptureImageF::StartCapture() {
    if (FailureReported.load() || GraphState.load() != 2 || Capturing.load()) return;
    Capturing = true;
    SetStatus(Backend->Start() ? "●" : "カメラ接続失敗", kStatusColour);
}

void TCaptureImageF::StopCapture() {
    if (!FailureReported.load() && GraphState.load() == 2 && Capturing.load()) Backend->Stop();
    Capturing = false;
}

void TCaptureImageF::CloseGraph() {
    // Set before anything else: the opening thread tests the state and gives up its wait when it
    // is no longer 1.
    GraphState = 3;
    if (Capturing.load()) Capturing = false;
    if (OpenThread.joinable()) {
        for (int k = 0; k < 300 && !OpenThreadDone.load(); ++k)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The thread uses the backend, so it has to end before the backend is closed.
        OpenThread.join();
    }
    Backend->Close();
    Backend->SetFrameSink(nullptr);
    {
        // An empty front buffer marks the camera as closed: OnFrame returns on it and DrawFrame
        // paints grey.
        std::lock_guard<std::mutex> lock(FrameLock);
        FrontBuffer.clear();
        FrontBuffer.shrink_to_fit();
        BackBuffer.clear();
        BackBuffer.shrink_to_fit();
    }
    NewFrame = false;
    GraphState = 0;
}

// On the streaming thread: the frame goes into the back buffer, which is swapped in under the
// lock; the captions are refreshed on the user-interface thread.
void TCaptureImageF::OnFrame(const uint32_t* pixels, int32_t w, int32_t h) {
    // NewFrame stays set until UpdateCaptions has run, so at most one frame waits for the
    // user-interface thread; those that come meanwhile are dropped rather than queued.
    if (!pixels || w <= 0 || h <= 0 || NewFrame.load() || RunPaused.load()) return;
    const size_t n = size_t(w) * size_t(h);
    {
        std::lock_guard<std::mutex> lock(FrameLock);
        if (FrontBuffer.empty()) return;
        if (Frame.Width != w || Frame.Height != h) {
            // The device delivers another size than it said: the buffers follow it.
            Frame = TCaptureSize{w, h};
            FrontBuffer.assign(n, kGrey);
        }
        BackBuffer.resize(n);
    }
    // Only this thread replaces the front buffer, so reading it here races with nothing.
    bool same = true;
    // Copies and compares in one pass, outside the lock so that drawing is not held up. The top
    // byte is forced to opaque: 0x00123456 becomes 0xFF123456.
    for (size_t k = 0; k < n; ++k) {
        const uint32_t v = 0xFF000000u | (pixels[k] & 0xFFFFFFu);
        if (same && v != FrontBuffer[k]) same = false;
        BackBuffer[k] = v;
    }
    // A picture identical to the shown one causes no swap, no post and so no repaint.
    if (same) return;
    {
        std::lock_guard<std::mutex> lock(FrameLock);
        FrontBuffer.swap(BackBuffer);
    }
    NewFrame = true;
    Post([this] { UpdateCaptions(); });
}

void TCaptureImageF::UpdateCaptions() {
    if (FailureReported.load() || !NewFrame.load()) return;
    // Cleared before the parts are marked, which lets the streaming thread deliver the next frame.
    NewFrame = false;
    for (TObj* part : AttachedParts) {
        if (part->PagePos < 1.0) continue;
        TExeObjData* data = ExeObjData(part);
        if (!data) continue;
        // Exactly page 1 shows the live status text; a position beyond it shows the stop mark.
        const std::string text = part->PagePos == 1.0 ? StatusText : "■";
        if (text != data->Caption) {
            data->Caption = text;
            data->CaptionStale = true;
        }
        MarkForRepaint(part);
    }
}

// Keeps the text for UpdateCaptions and gives it to the live parts; the others get an empty
// caption of size 0. A part is repainted only if something changed.
void TCaptureImageF::SetStatus(const std::string& text, uint32_t colour) {
    StatusText = text;
    for (TObj* part : AttachedParts) {
        TExeObjData* data = ExeObjData(part);
        if (!data) continue;
        const bool live = IsLive(part);
        const int32_t size = live ? 20 : 0;
        const std::string caption = live ? text : std::string();
        if (size != data->CaptionFontSize || caption != data->Caption || colour != data->CaptionColor) {
            data->CaptionFontSize = size;
            data->Caption = caption;
            data->CaptionColor = colour;
            data->CaptionStale = true;
            MarkForRepaint(part);
        }
    }
}

void TCaptureImageF::DrawFrame(TObj* part, TImg& picture) {
    RunPaused.store(SimState().Paused != 0);
    if (!IsLive(part)) {
        // The picture is left as it is while the part is not live.
        LastPageIndex = part->PageIndex;
        return;
    }
    // While no page has been recorded yet, a draw during a pause only records the page and keeps
    // the existing picture.
    if (LastPageIndex == 0) {
        LastPageIndex = part->PageIndex;
        if (SimState().Paused) return;
    }
    if (picture.IsEmpty()) return;
    const int32_t w = picture.Width, h = picture.Height;
    {
        std::lock_guard<std::mutex> lock(FrameLock);
        const int32_t fw = Frame.Width, fh = Frame.Height;
        if (FrontBuffer.empty() || fw <= 0 || fh <= 0 || FrontBuffer.size() < size_t(fw) * size_t(fh)) {
            picture.Fill(kGrey);
        } else {
            for (int32_t y = 0; y < h; ++y) {
                // Rows counted from the bottom, as the device's buffer is ordered.
                const int64_t fromBottom = int64_t(h - 1 - y) * fh / h;
                const uint32_t* src = FrontBuffer.data() + size_t(fh - 1 - fromBottom) * size_t(fw);
                uint32_t* dst = picture.Row(y);
                if (w == fw && h == fh) {
                    std::copy(src, src + w, dst);
                } else if (w == 2 * fw && h == 2 * fh) {
                    for (int32_t x = 0; x < w; ++x) dst[x] = src[x / 2];
                } else {
                    // Nearest pixel to the left, in 64 bits so the product cannot overflow: with
                    // fw = 160 and w = 100, x = 99 reads source pixel 158.
                    for (int32_t x = 0; x < w; ++x) dst[x] = src[int64_t(x) * fw / w];
                }
            }
        }
    }
    // Bit 0 is the transparent background option and bit 1 the brightness option, the same bits
    // that OKBtnClick stores as 0x100 and 0x200.
    const int flags = (uint16_t(part->KindState) >> 8) & 3;
    if (flags) {
        uint32_t back = 0xFFFFFF;
        if (part->Root && part->Root->Container) back = ColorToRgb(part->Root->Container->BackColor()) & 0xFFFFFF;
        picture.BackColorToAlpha(flags, back);
    }
}

// With -1 reads the number from the first attached part, or keeps the old one if there is none.
// Otherwise stores n in the low byte of all attached parts and keeps their option bits: 0x0301
// with n = 0 becomes 0x0300.
void TCaptureImageF::SyncDeviceIndex(int n) {
    if (n == -1) {
        if (!AttachedParts.empty()) DeviceIndex = uint16_t(AttachedParts.front()->KindState) & 0xFF;
        return;
    }
    for (TObj* part : AttachedParts) part->KindState = int16_t((uint16_t(part->KindState) & 0xFF00) | (n & 0xFF));
    DeviceIndex = n;
}

std::vector<std::string> TCaptureImageF::ListDevices() {
    return Backend->ListDevices();
}

// ---------------------------------------------------------------------------------------------
// The settings form

void TCaptureImageF::showEvent(QShowEvent* event) {
    FormShow();
    QDialog::showEvent(event);
}

void TCaptureImageF::FormShow() {
    TObj* part = EditedPart;
    setWindowTitle(Q("カメラ設定 - ") + QString::fromStdString(part ? part->Name : std::string()));
    PlaceNearCursor(this, true);
    // The last entry stands when the part exceeds all sizes. A part of 400 x 300 selects index 2,
    // 640 x 480.
    int size = 6;
    for (int k = 0; k < 7; ++k) {
        if (part && CaptureSizeTable[k].Width >= part->Width && CaptureSizeTable[k].Height >= part->Height) {
            size = k;
            break;
        }
    }
    SizeCBox->setCurrentIndex(size);
    DeviceNoCBox->clear();
    const std::vector<std::string> devices = ListDevices();
    if (devices.empty()) {
        DeviceNoCBox->addItem(Q("使用可能なｶﾒﾗが見つかりません"));
    } else {
        for (size_t k = 0; k < devices.size(); ++k) DeviceNoCBox->addItem(QString::fromStdString(devices[k]), int(k));
    }
    DeviceNoCBox->setCurrentIndex(DeviceIndex >= 0 && size_t(DeviceIndex) < devices.size() ? DeviceIndex : 0);
    const uint32_t effect = part ? TObj::GetEffectWord(part, 1) : 0;
    if ((effect & 0xFF) != 0) {
        AutoCaptureRBtn->setChecked(true);
        // Rounds to whole seconds and turns them into an index: 3000 gives 3500 / 1000 - 1 = 2,
        // the third item. A time of 0 gives -1 and falls back to the first item.
        const int wait = (TObj::GetPageTime(part, 1) + 500) / 1000 - 1;
        WaitTimeCBox->setCurrentIndex(wait >= 0 && wait < WaitTimeCBox->count() ? wait : 0);
    } else {
        RecAndStopRBtn->setChecked(true);
        WaitTimeCBox->setCurrentIndex(0);
    }
    const uint16_t option = part ? uint16_t(part->KindState) : 0;
    BackColorToTrColorCBox->setChecked((option & 0x100) != 0);
    AdjustBrightCBox->setChecked((option & 0x200) != 0);
    AutoCaptureRBtnClick();
}

void TCaptureImageF::AutoCaptureRBtnClick() {
    WaitTimeCBox->setEnabled(AutoCaptureRBtn->isChecked());
}

void TCaptureImageF::OKBtnClick() {
    TObj* part = EditedPart;
    if (!part) return;
    // The second page's own effect word is used only if the part has such a page and a word for
    // it; otherwise the part's general settings take the value.
    const int page = TObj::PageCount(part) > 1 && part->EffectWords.size() > 1 ? 1 : -1;
    uint32_t effect = page == 1 ? part->EffectWords[1] : part->Settings.EffectWord;
    // The low byte is cleared first, so without the timed option it stays 0, which FormShow reads
    // as manual switching.
    effect &= ~0xFFu;
    if (AutoCaptureRBtn->isChecked()) {
        TObj::SetPageTime(part, 0, 0);
        TObj::SetPageTime(part, 1, (WaitTimeCBox->currentIndex() + 1) * 1000);
        effect |= 16;
    }
    if (page == 1)
        part->EffectWords[1] = effect;
    else
        part->Settings.EffectWord = effect;

    const int device = std::max(DeviceNoCBox->currentIndex(), 0);
    if (device != DeviceIndex) {
        if (GraphState.load() != 0) CloseGraph();
        RefreshCaptureState();
    }
    uint16_t option = uint16_t(device & 0xFF);
    if (BackColorToTrColorCBox->isChecked()) option |= 0x100;
    if (AdjustBrightCBox->isChecked()) option |= 0x200;
    part->KindState = int16_t(option);
    const TCaptureSize& s = CaptureSizeTable[std::clamp(SizeCBox->currentIndex(), 0, 6)];
    // The size has to be set before PickCaptureSize, which reads it from the attached parts.
    TObj::SetSize(part, s.Width, s.Height);
    PickCaptureSize();
    // Tells EditCameraSettings that the settings were accepted.
    EditedPart = nullptr;
}

// ---------------------------------------------------------------------------------------------

TCaptureImageF& CaptureImageF() {
    // The program's own instance is made on first need and reused whenever no other is installed.
    if (!gInstalled) {
        // Kept for the whole run of the program; the device is let go when the program quits.
        static TCaptureImageF* own = [] {
            auto* form = new TCaptureImageF(platform::MakeQtCameraBackend());
            if (QCoreApplication* app = QCoreApplication::instance())
                QObject::connect(app, &QCoreApplication::aboutToQuit, form, [form] {
                    if (form->GraphState.load() != 0) form->CloseGraph();
                });
            return form;
        }();
        gInstalled = own;
    }
    return *gInstalled;
}

// The caller keeps ownership. Passing null makes the next CaptureImageF() call return the
// program's own instance.
void SetCaptureImageF(TCaptureImageF* service) {
    gInstalled = service;
    SetCameraSettingsEditor(EditCameraSettings);
}

void InstallCaptureService() {
    // The instance is looked up at each event, so the dialog and its backend are not created
    // before the first one, and a service installed later takes effect.
    SetCaptureNotify([](int code, TExeObjData* data, TImg* picture) { CaptureImageF().Notify(code, data, picture); });
    SetCameraSettingsEditor(EditCameraSettings);
}

bool EditCameraSettings(TObj* part) {
    TCaptureImageF& form = CaptureImageF();
    form.EditedPart = part;
    // The run is held for as long as the modal dialog is open and released after it, whether it
    // was accepted or cancelled.
    HoldRunForDialog(true);
    form.exec();
    HoldRunForDialog(false);
    const bool done = form.EditedPart == nullptr;
    // Also cleared after a cancel, so no pointer to the part outlives the dialog.
    form.EditedPart = nullptr;
    return done;
}
