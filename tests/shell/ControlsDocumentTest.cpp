// A saved lesson with a button, an edit box and a list box, and text parts its script writes:
// opened again and run, clicking the button writes "CLICKED" into one text part, what is typed
// into the edit box shows in another, and choosing the third list item writes "GAMMA" into a
// third. With PICTAVO_CONTROLS_DOC set, the document is also written there
// (tests/desktop/run_controls.sh plays it in a real window).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QWidget>

#include "LessonFixture.h"
#include "RunEngineFixture.h"
#include "ShellQtApp.h"
#include "imaging/ImageObjData.h"
#include "model/Host.h"
#include "model/Image.h"
#include "model/Obj.h"
#include "parts/control/ControlObjData.h"
#include "parts/text/TextObjData.h"
#include "script/ScriptServices.h"
#include "shell/Startup.h"

namespace fs = std::filesystem;

namespace {

// The lesson's ground colour (the script's parts lie on it).
constexpr uint32_t kGround = 0xFFC0FFFF;

// An 800 x 600 lesson: on the left the button "btn", the edit box "ed" and the list box "list";
// on the right the empty text parts "msg", "echo" and "pick" beside them.
void WriteControlsLesson(const std::string& path) {
    InstallImageObjKind();
    InstallTextObjKind();
    InstallControlObjKind();
    TObj root(nullptr, "controls", okImage);
    PaintGround(root, kGround);
    auto control = [&](const char* name, TControlObjType type, const char* text, int w, int h, double y) {
        auto* p = new TObj(&root, name, okControl);
        p->Text = text;
        Place(p, w, h, -200, y);
        TControlObjData* d = ControlObjData(p);
        d->ControlType = type;
        d->FontSize = 16;
        d->CommitOnChange = type == ctEdit ? 1 : 0;
        d->Save();
    };
    control("btn", ctButton, "Push", 200, 60, 200);
    control("ed", ctEdit, "", 200, 40, 60);
    control("list", ctListBox, "alpha\nbeta\ngamma", 200, 160, -150);
    auto text = [&](const char* name, double y) {
        auto* p = new TObj(&root, name, okText);
        TextObjData(p)->SetText("", 28);
        TextObjData(p)->Save();
        Place(p, 300, 70, 180, y);
    };
    text("msg", 200);
    text("echo", 60);
    text("pick", -150);
    root.ScriptSource = "if (btn@d == 1) { msg@t = \"CLICKED\"; }\n"
                        "echo@t = ed@t;\n"
                        "if (list@d == 2) { pick@t = \"GAMMA\"; }\n";
    ASSERT_EQ(TObj::SaveToFile(&root, path, false), 0);
}

void Type(QWidget* w, const QString& text) {
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &release);
    }
}

TEST(ControlsDocument, ButtonEditAndListReachTheTextPartsThroughTheScript) {
    ShellTestApp();
    InstallScriptServices();
    std::string path;
    TObj* doc = OpenWrittenLesson("controls", WriteControlsLesson, "PICTAVO_CONTROLS_DOC", &path);
    ASSERT_NE(doc, nullptr);
    for (const TMsgItem& m : doc->MsgList) ADD_FAILURE() << m.Text;
    TObj* btn = TObj::FindChild(doc, "btn");
    TObj* ed = TObj::FindChild(doc, "ed");
    TObj* list = TObj::FindChild(doc, "list");
    ASSERT_TRUE(btn && ed && list);
    EXPECT_EQ(ControlObjData(ed)->CommitOnChange, 1);
    EXPECT_EQ(ControlObjData(list)->ControlType, ctListBox);

    TFakeClock clock;
    {
        TSimMainF engine(&clock);
        StartLessonRun(engine, doc);
        QWidget window;
        window.resize(800, 600);
        auto live = [&](TObj* part) {
            TControlObjData* d = ControlObjData(part);
            d->CreateControl(&window);
            d->PlaceControl(&window, QRect(10, 10, part->Width, part->Height), 1, 1);
            d->ShowControl(&window);
            return d->LiveControl(&window);
        };
        qobject_cast<QPushButton*>(live(btn))->click();
        EXPECT_EQ(TObj::FindChild(doc, "msg")->Text, "CLICKED");
        Type(live(ed), "42");
        EXPECT_EQ(TObj::FindChild(doc, "echo")->Text, "42");
        qobject_cast<QListWidget*>(live(list))->setCurrentRow(2);
        EXPECT_EQ(TObj::FindChild(doc, "pick")->Text, "GAMMA");
        engine.StopRun(true, true);
    }
    delete doc;
    fs::remove(path);
}

} // namespace
