// The camera service with a fake device: capture sizes, format negotiation, frames shown in
// camera parts, status captions, the settings form, and a computer without a camera.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QComboBox>
#include <QRadioButton>
#include <QCheckBox>

#include "model/Colors.h"
#include "model/Host.h"
#include "model/PFile.h"
#include "model/Image.h"
#include "model/Kind.h"
#include "model/Obj.h"
#include "parts/camera/CaptureImageF.h"
#include "parts/launcher/ExeObjData.h"
#include "platform/camera/Camera.h"
#include "tests/model/HangLimit.h"

namespace {

// Built on the first call and kept for the whole process. QApplication holds on to argc and argv
// by reference, so they are static too. The platform variable has to be set before the constructor
// runs; the last argument 0 keeps a value that the environment already gives.
QApplication& WidgetsApp() {
    static int argc = 1;
    static char name[] = "test_camera";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        return new QApplication(argc, argv);
    }();
    return *app;
}

// A device that accepts only the listed sizes and delivers frames when told.
struct FakeDevice {
    std::vector<std::string> Names;
    std::vector<platform::TCameraSize> Accepted;
    platform::TCameraSize Native{160, 120};
    bool StartWorks = true;
    // Atomic, so the test body can read a count while the backend is called from another thread.
    std::atomic<int> Lists{0}, Starts{0}, Closes{0};
    int Selected = -1;
    std::vector<platform::TCameraSize> Offered;
    // Guards Sink alone. The other plain members have no lock, so a test reads them after
    // WaitOpened, when the opening thread is done with them.
    std::mutex Lock;
    platform::TCameraFrameSink Sink;
    platform::TCameraSize Current{0, 0};
};

// Borrows the FakeDevice, which must outlive it. The service owns the backend, while the test
// steers and inspects it through the fixture's Device, which is declared before Service and
// therefore destroyed after it.
class FakeCamera : public platform::TCameraBackend {
  public:
    explicit FakeCamera(FakeDevice& d) : D(d) {}
    std::vector<std::string> ListDevices() override {
        ++D.Lists;
        return D.Names;
    }
    bool SelectDevice(int index) override {
        // The sign is tested first because the cast would turn -1 into a huge number. With an
        // empty Names every index is refused, and Selected keeps its old value.
        if (index < 0 || size_t(index) >= D.Names.size()) return false;
        D.Selected = index;
        // Selecting resets the format to the native one, so CurrentFormat still reports a usable
        // size when every later offer is refused.
        D.Current = D.Native;
        return true;
    }
    bool OfferFormat(int32_t w, int32_t h) override {
        // Recorded before it is judged, so Offered also holds the refused sizes, in the order they
        // were tried.
        D.Offered.push_back({w, h});
        for (const auto& s : D.Accepted)
            if (s.Width == w && s.Height == h) {
                D.Current = s;
                return true;
            }
        return false;
    }
    platform::TCameraSize CurrentFormat() override { return D.Current; }
    void SetFrameSink(platform::TCameraFrameSink sink) override {
        std::lock_guard<std::mutex> lock(D.Lock);
        D.Sink = std::move(sink);
    }
    bool Start() override {
        ++D.Starts;
        return D.StartWorks;
    }
    void Stop() override {}
    void Close() override { ++D.Closes; }

  private:
    FakeDevice& D;
};

class Camera : public ::testing::Test {
  protected:
    void SetUp() override {
        WidgetsApp();
        InstallExeObjKind();
        App().IsRunning = 1;
        SimState().Paused = 0;
        Root = std::make_unique<TObj>(nullptr, "Doc", okDraw);
    }
    void TearDown() override {
        // The callback dereferences Service, so it goes first. The service follows while the parts
        // it was told about still exist, and the object tree goes last.
        SetCaptureNotify(nullptr);
        Service.reset();
        Root.reset();
        App().IsRunning = 0;
    }
    void MakeService() {
        Service = std::make_unique<TCaptureImageF>(std::make_unique<FakeCamera>(Device));
        SetCaptureNotify([this](int code, TExeObjData* d, TImg* p) { Service->Notify(code, d, p); });
    }
    // A camera part of w x h with pages 0 and 1 ("REC"), shown on page.
    TObj* NewCamera(int w, int h, double page = 0.0) {
        TObj* p = new TObj(Root.get(), "Cam", okExe);
        TObj::SetSize(p, w, h);
        TObj::InsertPage(p, 1, "REC", nullptr, 500, 0, false);
        TObj::InsertPage(p, 2, "", nullptr, 500, 0, false);
        SetPage(p, page);
        TExeObjData* d = ExeObjData(p);
        d->DisplayMode = 1;
        // The flags alone do not announce the part: the service hears of it when the test calls
        // Attach.
        d->CameraAttached = 1;
        return p;
    }
    static void SetPage(TObj* p, double page) {
        p->PagePos = page;
        // The cast drops the fraction, so 1.0 gives page 1. The service is not told; a test that
        // wants an immediate reaction sends cePageShown afterwards.
        p->PageIndex = int(page);
    }
    void Attach(TObj* p) { Service->Notify(ceAttach, ExeObjData(p), nullptr); }
    // Lets the opening thread finish and runs what it posted.
    void WaitOpened() {
        // State 2 means the attempt has ended, not that it succeeded: the tests with a refusing or
        // absent device wait here too. The captions they check are read after RunPosted has run
        // the posted work on this thread.
        WaitUntil([&] { return Service->OpenThreadDone.load() && Service->GraphState.load() == 2; });
        TCaptureImageF::RunPosted();
    }
    void Deliver(const std::vector<uint32_t>& pixels, int w, int h) {
        // Held during the call, so the sink cannot be replaced halfway. A sink that called
        // SetFrameSink from inside would deadlock, since the mutex is not recursive. The pixels
        // are w * h values, row by row without padding.
        std::lock_guard<std::mutex> lock(Device.Lock);
        // A failed ASSERT leaves only Deliver, not the test that called it.
        ASSERT_TRUE(Device.Sink);
        Device.Sink(pixels.data(), w, h);
    }
    TImg DrawCamera(TObj* p) {
        TImg pic(0, 0, p->Width, p->Height);
        Service->DrawFrame(p, pic);
        return pic;
    }

    FakeDevice Device;
    std::unique_ptr<TCaptureImageF> Service;
    std::unique_ptr<TObj> Root;
};

} // namespace

TEST_F(Camera, CaptureSizeCoversTheLargestPart) {
    Device.Names = {"cam"};
    MakeService();
    struct Case {
        std::vector<std::pair<int, int>> Parts;
        TCaptureSize Want;
    };
    // The cases share one service, so each must detach its parts, or their sizes would count in
    // the next case. The bound is inclusive: a width of 160 stays in the 160 row, while 161 moves
    // up to 320.
    const std::vector<Case> cases = {
        {{{330, 200}, {100, 500}}, {640, 480}}, // the width 640 is at least both 330 and 500
        {{{1300, 900}}, {1280, 960}},            // beyond the table: its last row
        {{{160, 120}}, {160, 120}},
        {{{161, 10}}, {320, 240}},
        {{{10, 300}}, {320, 240}},               // a height is compared with the row's width
    };
    for (const Case& c : cases) {
        std::vector<TObj*> parts;
        for (auto [w, h] : c.Parts) {
            parts.push_back(NewCamera(w, h));
            // The parts are on page 0, where attaching opens no device, so the size can be checked
            // without waiting.
            Attach(parts.back());
        }
        EXPECT_EQ(Service->CaptureSize, c.Want);
        for (TObj* p : parts) {
            // Detached before the delete, so the service keeps no pointer to a freed part.
            Service->Notify(ceDetach, ExeObjData(p), nullptr);
            delete p;
        }
    }
    EXPECT_TRUE(Service->AttachedParts.empty());
}

TEST_F(Camera, RefusedFormatsFallBackAndSmallFramesAreShownDoubled) {
    Device.Names = {"cam"};
    Device.Accepted = {{320, 240}};
    MakeService();
    TObj* p = NewCamera(640, 480, 1.0);
    Attach(p);
    WaitOpened();
    EXPECT_EQ(Service->FrameSize(), (TCaptureSize{320, 240}));
    // An ASSERT, because the next lines index the first two offers.
    ASSERT_GE(Device.Offered.size(), 2u);
    EXPECT_EQ(Device.Offered[0].Width, 640);
    EXPECT_EQ(Device.Offered[1].Width, 480);
    EXPECT_TRUE(Service->Capturing.load());

    std::vector<uint32_t> frame(320 * 240);
    // Each pixel encodes its own position: x is below 512 and fits in the low 9 bits, with y above
    // it. The largest value stays below 24 bits, so the top byte is 0 and the expected alpha can
    // simply be or-ed in.
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) frame[size_t(y * 320 + x)] = uint32_t(y << 9 | x);
    Deliver(frame, 320, 240);
    const TImg pic = DrawCamera(p);
    // Every frame pixel covers a 2 x 2 block. (1,1) repeats (0,0), (101,57) comes from (50,28),
    // which holds 28 << 9 | 50 = 14386, and (639,479) comes from the last frame pixel (319,239).
    for (auto [x, y] : {std::pair{0, 0}, {1, 1}, {2, 0}, {639, 479}, {101, 57}})
        EXPECT_EQ(pic.At(x, y), 0xFF000000u | frame[size_t((y / 2) * 320 + x / 2)]) << x << "," << y;
}

TEST_F(Camera, StatusCaptionsFollowTheCapture) {
    Device.Names = {"cam"};
    Device.Accepted = {{160, 120}};
    MakeService();
    TObj* p = NewCamera(160, 120, 0.0);
    TExeObjData* d = ExeObjData(p);
    Attach(p);
    // On page 0 nothing opens.
    EXPECT_EQ(Service->GraphState.load(), 0);
    SetPage(p, 1.0);
    Service->Notify(cePageShown, d, nullptr);
    // This caption is set inside Notify itself; the next one arrives with the posted work that
    // WaitOpened runs.
    EXPECT_EQ(d->Caption, "カメラ接続開始");
    WaitOpened();
    EXPECT_EQ(d->Caption, "●");
    EXPECT_EQ(d->CaptionColor, 0xC0FF0000u);
    EXPECT_EQ(d->CaptionFontSize, 20);

    // On page 2 a changed frame turns the caption into "■"; an unchanged frame changes nothing.
    SetPage(p, 2.0);
    std::vector<uint32_t> frame(160 * 120, 0x00102030u);
    Deliver(frame, 160, 120);
    // The sink raises the flag during Deliver; the posted work then updates the caption and clears
    // it.
    EXPECT_TRUE(Service->NewFrame.load());
    TCaptureImageF::RunPosted();
    EXPECT_EQ(d->Caption, "■");
    EXPECT_TRUE(d->CaptionStale);
    EXPECT_FALSE(Service->NewFrame.load());
    Deliver(frame, 160, 120);
    // Checked without RunPosted, so it is the sink that compares the frame with the previous one.
    EXPECT_FALSE(Service->NewFrame.load());

    // Back on page 0: no caption, and the picture keeps the last frame.
    SetPage(p, 0.0);
    Service->Notify(cePageShown, d, nullptr);
    EXPECT_EQ(d->CaptionFontSize, 0);
    EXPECT_EQ(d->Caption, "");
    TImg still(0, 0, 160, 120);
    // A colour that no delivered frame contains, so finding it again shows that DrawFrame left the
    // picture alone.
    still.Fill(0xFF445566u);
    Service->DrawFrame(p, still);
    EXPECT_EQ(still.At(5, 5), 0xFF445566u);
}

TEST_F(Camera, ARefusingDeviceSaysSo) {
    Device.Names = {"cam"};
    // The device is listed and can be selected, so this caption must differ from the one for a
    // missing camera.
    Device.StartWorks = false;
    MakeService();
    TObj* p = NewCamera(160, 120, 1.0);
    Attach(p);
    WaitOpened();
    EXPECT_EQ(ExeObjData(p)->Caption, "カメラ接続失敗");
}

TEST_F(Camera, WithoutAFrameLivePartsShowGrey) {
    Device.Names = {"cam"};
    MakeService();
    TObj* p = NewCamera(40, 30, 1.0);
    // The part is never attached, so no device opens; the live page is set by hand.
    Service->LastPageIndex = 1;
    const TImg pic = DrawCamera(p);
    EXPECT_EQ(pic.At(0, 0), 0xFF808080u);
    EXPECT_EQ(pic.At(39, 29), 0xFF808080u);
}

TEST_F(Camera, KeyingAndBrightnessApplyToEveryFrame) {
    Device.Names = {"cam"};
    Device.Accepted = {{160, 120}};
    MakeService();
    TObj* p = NewCamera(160, 120, 1.0);
    // The high byte is the 3 passed to BackColorToAlpha below, and the low byte selects device 0.
    p->KindState = int16_t(0x300);
    Root->Container->SetBackColor(0x00FFFFFF);
    Attach(p);
    WaitOpened();
    std::vector<uint32_t> frame(160 * 120);
    // Every seventh pixel is dark; the others equal the back colour and are subject to keying.
    for (size_t k = 0; k < frame.size(); ++k) frame[k] = k % 7 ? 0x00FFFFFFu : 0x00200000u;
    Deliver(frame, 160, 120);
    const TImg pic = DrawCamera(p);
    TImg want(0, 0, 160, 120);
    for (size_t k = 0; k < frame.size(); ++k) want.Pixels[k] = 0xFF000000u | frame[k];
    // The expectation uses the model's own routine, so the test checks that the service applies it
    // with these arguments, not the routine's arithmetic.
    want.BackColorToAlpha(3, ColorToRgb(0x00FFFFFF) & 0xFFFFFF);
    // 97 is not a multiple of 7, so the samples meet both kinds of pixel: 0 and 679 are dark, 97
    // is white.
    for (size_t k = 0; k < frame.size(); k += 97) ASSERT_EQ(pic.Pixels[k], want.Pixels[k]) << k;
}

TEST_F(Camera, AMissingDeviceIndexTakesTheFirstDevice) {
    Device.Names = {"one", "two"};
    MakeService();
    TObj* p = NewCamera(160, 120, 1.0);
    // Index 3 does not exist among two devices. The word 0x203 becomes 0x200: the index is
    // corrected in the part itself and the option bit survives.
    p->KindState = int16_t(0x200 | 3);
    Attach(p);
    WaitOpened();
    EXPECT_EQ(Device.Selected, 0);
    EXPECT_EQ(uint16_t(p->KindState), 0x200);
    EXPECT_EQ(Service->DeviceIndex, 0);
}

TEST_F(Camera, WithoutACameraThePartSaysSoOnceAndRetriesOnlyWhenClicked) {
    Device.Names = {};
    MakeService();
    TObj* p = NewCamera(160, 120, 1.0);
    TExeObjData* d = ExeObjData(p);
    Attach(p);
    WaitOpened();
    EXPECT_EQ(d->Caption, "カメラが見つかりません");
    EXPECT_TRUE(Service->FailureReported.load());
    EXPECT_FALSE(Service->Capturing.load());
    // Nothing opens again by itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Runs a retry that might have been posted meanwhile, so the count below would reveal it.
    TCaptureImageF::RunPosted();
    EXPECT_EQ(Device.Lists.load(), 1);
    // Drawing goes on with the grey picture.
    EXPECT_EQ(DrawCamera(p).At(3, 3), 0xFF808080u);
    // A click (page shown) tries again.
    Service->Notify(cePageShown, d, nullptr);
    // Both wait conditions already held after the first attempt, so this waits for the second only
    // because cePageShown resets one of them before it returns.
    WaitOpened();
    EXPECT_EQ(Device.Lists.load(), 2);
    EXPECT_EQ(d->Caption, "カメラが見つかりません");
    // Detaching closes what is open.
    Service->Notify(ceDetach, d, nullptr);
    EXPECT_EQ(Service->GraphState.load(), 0);
}

TEST_F(Camera, SettingsOkWritesPageTimesEffectAndOptions) {
    Device.Names = {"one", "two"};
    MakeService();
    TObj* p = NewCamera(160, 120);
    Service->EditedPart = p;
    Service->FormShow();
    EXPECT_EQ(Service->DeviceNoCBox->count(), 2);
    EXPECT_TRUE(Service->RecAndStopRBtn->isChecked());
    EXPECT_FALSE(Service->WaitTimeCBox->isEnabled());
    Service->AutoCaptureRBtn->setChecked(true);
    // setChecked does not emit clicked, so the handler is called by hand.
    Service->AutoCaptureRBtnClick();
    EXPECT_TRUE(Service->WaitTimeCBox->isEnabled());
    EXPECT_EQ(Service->WaitTimeCBox->itemText(2).toStdString(), "３秒後");
    Service->WaitTimeCBox->setCurrentIndex(2);
    Service->SizeCBox->setCurrentIndex(2);
    Service->BackColorToTrColorCBox->setChecked(true);
    Service->DeviceNoCBox->setCurrentIndex(1);
    Service->OKBtnClick();
    EXPECT_EQ(Service->EditedPart, nullptr);
    EXPECT_EQ(TObj::GetPageTime(p, 0), 0);
    // The chosen wait of 3 seconds is stored in milliseconds, on page 1 only.
    EXPECT_EQ(TObj::GetPageTime(p, 1), 3000);
    EXPECT_EQ(TObj::GetEffectWord(p, 1) & 0xFF, 16u);
    // 0x100 is the bit for the back colour box, and the low byte is the device index 1.
    EXPECT_EQ(uint16_t(p->KindState), 0x101);
    EXPECT_EQ(p->Width, 640);
    EXPECT_EQ(p->Height, 480);

    // Shown again, the form reads the same back.
    Service->EditedPart = p;
    // OKBtnClick cleared EditedPart, so it is set again before the form is shown.
    Service->FormShow();
    EXPECT_TRUE(Service->AutoCaptureRBtn->isChecked());
    EXPECT_EQ(Service->WaitTimeCBox->currentText().toStdString(), "３秒後");
    EXPECT_EQ(Service->SizeCBox->currentText().toStdString(), "640x480");
    EXPECT_TRUE(Service->BackColorToTrColorCBox->isChecked());
    EXPECT_FALSE(Service->AdjustBrightCBox->isChecked());

    // Without a device the list says so.
    Device.Names.clear();
    Service->FormShow();
    // One entry rather than three: showing the form rebuilds the list.
    ASSERT_EQ(Service->DeviceNoCBox->count(), 1);
    EXPECT_EQ(Service->DeviceNoCBox->itemText(0).toStdString(), "使用可能なｶﾒﾗが見つかりません");
    Service->EditedPart = nullptr;
}

// The multimedia backend on this computer: without a camera the live part says so and the
// program goes on; with one, capture starts or the failure is named.
TEST_F(Camera, TheMultimediaBackendOpensOrSaysWhyNot) {
    Service = std::make_unique<TCaptureImageF>(platform::MakeQtCameraBackend());
    const bool none = Service->ListDevices().empty();
    TObj* p = NewCamera(160, 120, 1.0);
    TExeObjData* d = ExeObjData(p);
    Attach(p);
    WaitOpened();
    if (none) {
        EXPECT_EQ(d->Caption, "カメラが見つかりません");
        EXPECT_EQ(DrawCamera(p).At(0, 0), 0xFF808080u);
    } else {
        // With a camera the outcome depends on the machine, so the test only requires that the
        // connecting caption has been replaced.
        EXPECT_NE(d->Caption, "カメラ接続開始");
    }
    Service->Notify(ceDetach, d, nullptr);
    EXPECT_EQ(Service->GraphState.load(), 0);
}
