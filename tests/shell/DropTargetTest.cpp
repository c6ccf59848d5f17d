// The main window as a drop target: effects per offer, what a drop becomes, settings files,
// refusals, and the drop panel's answers that command 10 carries out itself.
#include <algorithm>
#include <QApplication>
#include <QBuffer>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QUrl>

#include <memory>

#include <unistd.h>

#include "shell/BoardHooks.h"
#include "shell/DropTarget.h"
#include "shell/RunTimeWin.h"
#include "model/PFile.h"

#include "tests/shell/ShellFixture.h"
#include "tests/model/FakeDialogHost.h"
#include "tests/model/FakeKind.h"
#include "parts/launcher/ExeObjData.h"
#include "platform/InstanceChannel.h"
#include "shell/InstanceTransfer.h"

using namespace shelltest;

namespace {

// The drop panel and the board's settings, recorded.
struct DropBoard : TBoardHooks {
    int answer = -1;
    int answerOptions = 0;
    int panels = 0;
    TObj* panelTarget = nullptr;
    std::string sourceName;
    int sourceKind = -1;
    std::vector<std::string> settingsLoaded;
    int dialogs = 0;
    int pagesDeleted = 0;
    int ShowDropPanel(TObj* target, TObj* source, QWidget*, int& options) override {
        ++panels;
        panelTarget = target;
        sourceName = source ? source->Name : "";
        sourceKind = source ? source->Kind : -1;
        options = answerOptions;
        return answer;
    }
    void LoadSettingsFile(const std::string& path, bool) override { settingsLoaded.push_back(path); }
    void RunBoardDialog() override { ++dialogs; }
    void DeleteBoardPage() override { ++pagesDeleted; }
};

// What a drag offers.
struct Offer {
    const char* label;
    bool link;        // a browser link record
    bool webUrl;      // an http address in the URL list
    bool file;        // a local file in the URL list
    bool image;       // a PNG picture
    const char* name; // the promised file name, or null
};

std::unique_ptr<QMimeData> MakeData(const Offer& o) {
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    if (o.webUrl) urls << QUrl("https://example.org/page.html");
    if (o.file) urls << QUrl::fromLocalFile("/tmp/picture.png");
    if (!urls.isEmpty()) data->setUrls(urls);
    if (o.link) {
        const QString rec = QStringLiteral("https://example.org/cat.png\nA cat");
        data->setData(kUrlMime, QByteArray(reinterpret_cast<const char*>(rec.utf16()), rec.size() * 2));
    }
    if (o.image) {
        QImage img(4, 3, QImage::Format_ARGB32);
        img.fill(QColor(10, 200, 30, 128));
        data->setImageData(img);
    }
    if (o.name) data->setData(kDescriptorMime, QByteArray(o.name));
    return data;
}

class DropTargetTest : public ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        InstallBoardHooks(&board);
        InstallDialogHost(&dialogs);
        doc = ShowRunningDoc(*form, 1);
    }
    void TearDown() override {
        InstallBoardHooks(nullptr);
        InstallDialogHost(nullptr);
        ShellTest::TearDown();
    }
    // Sends an enter event; true when the form took the drag, with its effect.
    bool Enter(const QMimeData* data, Qt::DropAction& action) {
        QDragEnterEvent ev(QPoint(20, 20), Qt::CopyAction | Qt::LinkAction | Qt::MoveAction, data, Qt::LeftButton,
                           Qt::NoModifier);
        ev.ignore();
        QApplication::sendEvent(form.get(), &ev);
        action = ev.dropAction();
        return ev.isAccepted();
    }
    // A drop after the drag entered (the toolkit delivers drops only to a window the drag entered).
    bool Drop(const QMimeData* data) {
        Qt::DropAction entered;
        Enter(data, entered);
        QDropEvent ev(QPointF(20, 20), Qt::CopyAction | Qt::LinkAction, data, Qt::LeftButton, Qt::NoModifier);
        ev.ignore();
        QApplication::sendEvent(form.get(), &ev);
        return ev.isAccepted();
    }
    ImageKindInstalled imageKind;
    TInstalledKind launcher{okExe, InstallExeObjKind}; // links
    DropBoard board;
    FakeDialogHost dialogs;
    TObj* doc = nullptr;
};

TEST_F(DropTargetTest, EffectFollowsWhatIsOffered) {
    const struct {
        Offer offer;
        bool taken;
        Qt::DropAction action;
    } cases[] = {
        {{"browser link", true, true, false, false, nullptr}, true, Qt::LinkAction},
        {{"address only", false, true, false, false, nullptr}, true, Qt::LinkAction},
        {{"link with picture", true, false, false, true, nullptr}, true, Qt::LinkAction},
        {{"local file", false, false, true, false, nullptr}, true, Qt::CopyAction},
        {{"picture", false, false, false, true, nullptr}, true, Qt::CopyAction},
        {{"name only", false, false, false, false, "mail.txt"}, false, Qt::CopyAction},
    };
    for (const auto& c : cases) {
        auto data = MakeData(c.offer);
        Qt::DropAction action = Qt::IgnoreAction;
        EXPECT_EQ(Enter(data.get(), action), c.taken) << c.offer.label;
        if (c.taken) {
            EXPECT_EQ(action, c.action) << c.offer.label;
        }
    }
}

// A link wins over a picture offered with it; a dropped link or picture becomes a part named
// after the promised file name, else "Link" or "Image". The link is kept, never fetched.
TEST_F(DropTargetTest, LinkBeforePictureAndTheNamesOfMadeParts) {
    const struct {
        Offer offer;
        std::vector<std::string> pending;
        uint8_t kind;
        const char* name;
    } cases[] = {
        {{"link and picture", true, false, false, true, nullptr}, {"*https://example.org/cat.png"}, okExe, "Link"},
        {{"named link", true, true, false, true, "cat"}, {"*https://example.org/cat.png"}, okExe, "cat"},
        {{"address only", false, true, false, false, nullptr}, {"*https://example.org/page.html"}, okExe, "Link"},
        {{"picture", false, false, false, true, nullptr}, {"*2"}, okImage, "Image"},
        {{"named picture", false, false, false, true, "photo"}, {"*2"}, okImage, "photo"},
    };
    for (const auto& c : cases) {
        board = DropBoard{};
        auto data = MakeData(c.offer);
        const int before = Posted(mcDropFiles);
        ASSERT_TRUE(Drop(data.get())) << c.offer.label;
        EXPECT_EQ(form->PendingDropFiles, c.pending) << c.offer.label;
        EXPECT_EQ(Posted(mcDropFiles), before + 1) << c.offer.label;
        form->Commands.RunPending();
        EXPECT_EQ(board.panels, 1) << c.offer.label;
        EXPECT_EQ(board.panelTarget, doc) << c.offer.label;
        EXPECT_EQ(board.sourceKind, c.kind) << c.offer.label;
        EXPECT_EQ(board.sourceName, c.name) << c.offer.label;
        // Cancelled: the made part is gone and the drop is over.
        EXPECT_EQ(form->DroppedObj, nullptr) << c.offer.label;
        EXPECT_EQ(form->DropChoice, -1) << c.offer.label;
        EXPECT_TRUE(form->PendingDropFiles.empty()) << c.offer.label;
    }
}

TEST_F(DropTargetTest, DroppedPictureIsOpaqueAtItsSize) {
    const Offer picture{"picture", false, false, false, true, nullptr};
    auto data = MakeData(picture);
    ASSERT_TRUE(Drop(data.get()));
    TObj* made = nullptr;
    struct Keep : DropBoard {
        TObj** out;
        int ShowDropPanel(TObj*, TObj* source, QWidget*, int&) override {
            TImg img(source->Width, source->Height);
            img.Fill(0);
            TObj::DrawSelf(source, source, &img, 0, 1, 1);
            *out = source;
            pixel = img.At(1, 1);
            width = source->Width;
            height = source->Height;
            return -1;
        }
        uint32_t pixel = 0;
        int width = 0, height = 0;
    } keep;
    keep.out = &made;
    InstallBoardHooks(&keep);
    form->DropFiles(form.get());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(keep.width, 4);
    EXPECT_EQ(keep.height, 3);
    EXPECT_EQ(keep.pixel >> 24, 255u);
}

// A settings file among pictures loads the settings and shows the settings dialog; the pictures
// are not taken.
TEST_F(DropTargetTest, SettingsFileAmongPicturesLoadsOnlyTheSettings) {
    form->AcceptDroppedFiles({"/data/b.png", "/data/B.QVD", "/data/a.jpg"}, form.get());
    EXPECT_EQ(Posted(mcDropFiles), 1);
    form->DropFiles(form.get());
    EXPECT_EQ(board.settingsLoaded, std::vector<std::string>{"/data/B.QVD"});
    EXPECT_EQ(board.dialogs, 1);
    EXPECT_EQ(board.panels, 0);
    EXPECT_TRUE(form->PendingDropFiles.empty());
    EXPECT_EQ(form->DropChoice, -1);
}

TEST_F(DropTargetTest, PageAddingChoicesRefusedBeyondAThousandPages) {
    const struct {
        int pages;
        int answer;
        bool refused;
    } cases[] = {
        {1001, 115, true}, {1001, 116, true}, {1001, 117, true}, {1000, 115, false}, {1001, 0, false},
    };
    for (const auto& c : cases) {
        doc->Pages.resize(size_t(c.pages));
        dialogs.messages.clear();
        board.answer = c.answer;
        form->OnOleDrop("https://example.org/", "", nullptr, 2);
        form->DropFiles(form.get());
        // The drop's own refusal comes first and alone; a board of 1000 pages passes it (the
        // insertion then refuses a 1001st page with its own message).
        const auto refusals = std::count_if(dialogs.messages.begin(), dialogs.messages.end(), [](const auto& m) {
            return m.text == "すでにページ数が1000を超えているため追加出来ません。";
        });
        EXPECT_EQ(refusals, c.refused ? 1 : 0) << c.pages << " " << c.answer;
        if (c.refused) EXPECT_EQ(dialogs.messages.size(), 1u) << c.pages << " " << c.answer;
        EXPECT_EQ(form->DroppedObj, nullptr);
        EXPECT_EQ(form->DropChoice, -1);
    }
}

// Answer 101 deletes the dragged part's shown page, the part itself when it has one page, and on
// the board (the document root) the board's current page, never the document.
TEST_F(DropTargetTest, DeleteAnswerRemovesPagesNotTheDocument) {
    board.answer = 101;
    form->DragOutObj = doc;
    form->DragOutForm = form.get();
    form->DropFiles(form.get());
    EXPECT_EQ(board.pagesDeleted, 1);
    EXPECT_EQ(form->Root, doc);
    EXPECT_EQ(doc->Kind, okImage);
    EXPECT_EQ(form->DragOutObj, nullptr);

    auto* single = new TObj(doc, "single", okImage);
    auto* paged = new TObj(doc, "paged", okImage);
    TObj::InsertPage(paged, 1, "", nullptr, 500, 0, false);
    paged->Settings.SetMouseMode(1);
    for (TObj* part : {single, paged}) {
        form->DragOutObj = part;
        form->DropFiles(form.get());
    }
    ASSERT_EQ(doc->Children, std::vector<TObj*>{paged});
    EXPECT_EQ(TObj::PageCount(paged), 1);
    EXPECT_EQ(paged->Settings.MouseMode(), 0);
    EXPECT_EQ(board.pagesDeleted, 1);
}

// While the document refuses drops, links, pictures and files are all refused.
TEST_F(DropTargetTest, RefusedDocumentTakesNoKindOfDrop) {
    const Offer offers[] = {
        {"link", true, true, false, false, nullptr},
        {"picture", false, false, false, true, nullptr},
        {"file", false, false, true, false, nullptr},
    };
    for (int refusal = 0; refusal < 2; ++refusal) {
        form->NoFileDrops = refusal == 0;
        doc->Container->SetRunWindowWord(refusal == 1 ? (1u << 28) : 0u);
        for (const Offer& o : offers) {
            auto data = MakeData(o);
            Qt::DropAction action;
            EXPECT_FALSE(Enter(data.get(), action)) << o.label << refusal;
            EXPECT_FALSE(Drop(data.get())) << o.label << refusal;
            EXPECT_EQ(Posted(mcDropFiles), 0) << o.label << refusal;
            EXPECT_TRUE(form->PendingDropFiles.empty()) << o.label << refusal;
        }
    }
}

// What another program offers over the window system: the formats are announced when the drag
// enters, the data itself is fetched from that program on each look; once it has gone (quit
// before the drop was handled) every look finds nothing.
class FetchedData : public QMimeData {
  public:
    FetchedData(QByteArray format, QByteArray bytes) : Format(std::move(format)), Bytes(std::move(bytes)) {}
    bool gone = false;
    QStringList formats() const override { return {QString::fromLatin1(Format), QStringLiteral("text/plain")}; }
    bool hasFormat(const QString& f) const override { return formats().contains(f); }

  protected:
    QVariant retrieveData(const QString& f, QMetaType) const override {
        if (gone || f != QLatin1String(Format)) return {};
        return Bytes;
    }

  private:
    QByteArray Format, Bytes;
};

// A drag taken while it hovered whose data is gone when it is dropped is refused, so that the
// other program is not told it was taken, and nothing reaches the drop panel.
TEST_F(DropTargetTest, DropWhoseDataIsGoneIsRefused) {
    const struct {
        const char* label;
        QByteArray format, bytes;
        Qt::DropAction hovered;
    } cases[] = {
        {"file", "text/uri-list", "file:///tmp/picture.png\r\n", Qt::CopyAction},
        {"address", "text/uri-list", "https://example.org/lesson.html\r\n", Qt::LinkAction},
        {"picture", "image/png", QByteArray(), Qt::CopyAction},
    };
    for (const auto& c : cases) {
        QByteArray bytes = c.bytes;
        if (bytes.isEmpty()) {
            QImage img(4, 3, QImage::Format_ARGB32);
            img.fill(Qt::green);
            QBuffer buf(&bytes);
            buf.open(QIODevice::WriteOnly);
            img.save(&buf, "PNG");
        }
        FetchedData data(c.format, bytes);
        Qt::DropAction action = Qt::IgnoreAction;
        ASSERT_TRUE(Enter(&data, action)) << c.label;
        EXPECT_EQ(action, c.hovered) << c.label;
        data.gone = true;
        QDropEvent ev(QPointF(20, 20), Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
        ev.accept();
        QApplication::sendEvent(form.get(), &ev);
        EXPECT_FALSE(ev.isAccepted()) << c.label;
        EXPECT_EQ(Posted(mcDropFiles), 0) << c.label;
        EXPECT_TRUE(form->PendingDropFiles.empty()) << c.label;
        // Still there at the drop, the same data is taken.
        data.gone = false;
        ASSERT_TRUE(Drop(&data)) << c.label;
        EXPECT_EQ(Posted(mcDropFiles), 1) << c.label;
        form->Commands.RunPending();
    }
}

// The program's own drag of a part: taken only from this instance and only while a part is
// dragged out; dropped, it goes to the drop panel, whose "bring to front" answer is carried out
// here.
TEST_F(DropTargetTest, OwnPartDragGoesThroughThePanel) {
    auto* low = new TObj(doc, "low", okImage);
    auto* high = new TObj(doc, "high", okImage);
    ASSERT_LT(TObj::GetPosZ(low, 0), TObj::GetPosZ(high, 0));
    const struct {
        const char* label;
        bool ownProcess;
        bool dragging;
        bool taken;
    } cases[] = {
        {"own drag", true, true, true},
        {"no part dragged", true, false, false},
        {"another instance", false, true, false},
    };
    for (const auto& c : cases) {
        QMimeData data;
        // Another instance's id that no running instance has: its drag is not taken.
        const std::string other = platform::NewChannelToken();
        data.setData(kPartDragMime, c.ownProcess ? DragPayload(platform::NewChannelToken(), kDragKindPart)
                                                 : QByteArray::fromStdString(other + ":" + platform::NewChannelToken() + ":1"));
        form->DragOutObj = c.dragging ? low : nullptr;
        form->DragOutForm = form.get();
        Qt::DropAction action;
        EXPECT_EQ(Enter(&data, action), c.taken) << c.label;
    }
    QMimeData data;
    data.setData(kPartDragMime, DragPayload(platform::NewChannelToken(), kDragKindPart));
    board.answer = 113;
    form->DragOutObj = low;
    ASSERT_TRUE(Drop(&data));
    EXPECT_EQ(board.panels, 1);
    EXPECT_EQ(board.sourceName, "low");
    EXPECT_EQ(board.panelTarget, doc);
    EXPECT_GT(TObj::GetPosZ(low, 0), TObj::GetPosZ(high, 0));
    EXPECT_EQ(form->DragOutObj, nullptr);
    EXPECT_EQ(form->DropChoice, -1);
}

// A drop lands on the focus part when the cursor is on it or within 24 pixels of its outline,
// elsewhere on the document.
TEST_F(DropTargetTest, DropNearTheFocusPartTargetsIt) {
    auto* knob = new TObj(doc, "knob", okImage);
    TObj::SetSize(knob, 40, 40);
    TObj::SetPosX(knob, 100);
    const TRect r = TObj::GetViewRect(knob, doc, AppGlobals().ScaleX, AppGlobals().ScaleY);
    const int cy = (r.Top + r.Bottom) / 2 - AppGlobals().OriginY;
    const struct {
        const char* label;
        int x;
        bool focused;
        TObj* expected;
    } cases[] = {
        {"on the part", (r.Left + r.Right) / 2, true, knob},
        {"20 pixels off", r.Right + 20, true, knob},
        {"30 pixels off", r.Right + 30, true, doc},
        {"no focus part", (r.Left + r.Right) / 2, false, doc},
    };
    for (const auto& c : cases) {
        SimState().FocusObj = c.focused ? knob : nullptr;
        QCursor::setPos(form->mapToGlobal(QPoint(c.x - AppGlobals().OriginX, cy)));
        form->LocateDropTarget(form.get());
        EXPECT_EQ(form->DropTargetObj, c.expected) << c.label;
        EXPECT_EQ(form->DropPos, QPoint(c.x - AppGlobals().OriginX, cy)) << c.label;
    }
    SimState().FocusObj = nullptr;
}

// A variable dragged from the part information window reaches the value-part dialog when the drop
// lands on the window's part or its parent, with the drop point in the shown part's frame.
struct ValuePartInspector : TInspectorServices {
    int dialogs = 0;
    TObj* target = nullptr;
    TObj* owner = nullptr;
    std::string name;
    TObj* shown = nullptr;
    double x = 0, y = 0;
    TObj* ShowValuePartDialog(TObj* t, TObj* o, const std::string& n, TObj* s, double px, double py) override {
        ++dialogs;
        target = t;
        owner = o;
        name = n;
        shown = s;
        x = px;
        y = py;
        return new TObj(t, "value", okText);
    }
};

TEST_F(DropTargetTest, VariableDropGoesToTheValuePartChooser) {
    auto* card = new TObj(doc, "card", okImage);
    auto* inner = new TObj(card, "inner", okImage);
    ValuePartInspector inspector;
    InstallInspector(&inspector);
    SimState().FocusObj = nullptr;
    QCursor::setPos(form->mapToGlobal(QPoint(20, 20)));
    const struct {
        const char* label;
        std::string payload;
        bool taken;
    } cases[] = {
        {"a variable of a part on the board", TObj::GetPathName(card) + "\nspeed", true},
        {"the path without the root", "card\n@x", true},
        {"a variable of a part further down", TObj::GetPathName(inner) + "\nspeed", false},
        {"a part that is not in the document", "doc/gone\nspeed", false},
        {"no name", TObj::GetPathName(card) + "\n", false},
    };
    for (const auto& c : cases) {
        inspector.dialogs = 0;
        QMimeData data;
        data.setData("application/x-pictavo-variable", QByteArray::fromStdString(c.payload));
        EXPECT_EQ(Drop(&data), c.taken) << c.label;
        EXPECT_EQ(inspector.dialogs, c.taken ? 1 : 0) << c.label;
    }
    const TAppGlobals& g = AppGlobals();
    EXPECT_EQ(inspector.target, doc);
    EXPECT_EQ(inspector.owner, card);
    EXPECT_EQ(inspector.name, "@x");
    EXPECT_EQ(inspector.shown, doc);
    EXPECT_DOUBLE_EQ(inspector.x, (20 + g.OriginX) / g.ScaleX);
    EXPECT_DOUBLE_EQ(inspector.y, (20 + g.OriginY) / g.ScaleY);
    EXPECT_NE(TObj::FindChild(doc, "value"), nullptr);
    InstallInspector(nullptr);
}

// An object edit window takes a variable of its part or of a part it shows, for a value part in
// its part at the drop point of its view.
TEST_F(DropTargetTest, VariableDropOnAnObjectWindow) {
    auto* card = new TObj(doc, "card", okImage);
    TObj::SetSize(card, 200, 150);
    auto* inner = new TObj(card, "inner", okImage);
    auto* deeper = new TObj(inner, "deeper", okImage);
    ValuePartInspector inspector;
    InstallInspector(&inspector);
    SimState().FocusObj = nullptr;
    form->AcceptDrops = 1;
    form->ShowObjWindow(card, 0);
    QWidget* window = nullptr;
    for (TRunTimeWinF* w : form->VisibleObjWindows())
        if (w->BoundObj == card) window = w;
    ASSERT_NE(window, nullptr);
    QCursor::setPos(window->mapToGlobal(QPoint(20, 20)));
    auto drop = [&](TObj* owner) {
        QMimeData data;
        data.setData("application/x-pictavo-variable", QByteArray::fromStdString(TObj::GetPathName(owner) + "\nspeed"));
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        enter.ignore();
        QApplication::sendEvent(window, &enter);
        if (!enter.isAccepted()) return false;
        QDropEvent ev(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        ev.ignore();
        QApplication::sendEvent(window, &ev);
        return ev.isAccepted();
    };
    EXPECT_FALSE(drop(deeper));
    EXPECT_EQ(inspector.dialogs, 0);
    ASSERT_TRUE(drop(inner));
    EXPECT_EQ(inspector.dialogs, 1);
    EXPECT_EQ(inspector.target, card);
    EXPECT_EQ(inspector.owner, inner);
    EXPECT_EQ(inspector.shown, card);
    TDropWindowInfo info;
    ASSERT_TRUE(DescribeObjWindow(window, info));
    EXPECT_DOUBLE_EQ(inspector.x, (20 + info.OffsetX) / std::max(1, info.Zoom) / info.ScaleX);
    EXPECT_DOUBLE_EQ(inspector.y, (20 + info.OffsetY) / std::max(1, info.Zoom) / info.ScaleY);
    EXPECT_NE(TObj::FindChild(card, "value"), nullptr);
    InstallInspector(nullptr);
}

} // namespace
