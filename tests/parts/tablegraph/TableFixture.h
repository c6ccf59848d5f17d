// The table-graph kind registered for a test, a document root "Doc" with one table part "T", a
// dialog host that records the message boxes, and helpers for the part's record stream.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <QGuiApplication>

#include "model/DocumentListener.h"
#include "model/Host.h"
#include "model/Image.h"
#include "model/Kind.h"
#include "model/Obj.h"
#include "model/ObjTransform.h"
#include "model/ScriptEngine.h"
#include "model/VFile.h"
#include "parts/tablegraph/TableObjData.h"
#include "tests/model/FakeDialogHost.h"

inline std::string StreamBytes(TVFile& f) {
    std::string out(size_t(f.Size()), '\0');
    f.Seek(0);
    if (!out.empty()) f.Read(out.data(), int32_t(out.size()));
    return out;
}

inline void PutStream(TVFile& f, const std::string& bytes) {
    f.Clear();
    f.Seek(0);
    f.Write(bytes.data(), int32_t(bytes.size()));
}

inline std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string Golden(const std::string& name) {
    return FileBytes(std::string(PICTAVO_TEST_DATA) + "/tablegraph/" + name);
}

// Counts the part changes reported on the change stream.
struct CountingRecorder : TDocumentListener {
    int changes = 0;
    int lastCode = 0;
    void PartChanged(TObj*, int code, TObj*) override {
        ++changes;
        lastCode = code;
    }
};

// The application the table's texts need (fonts), made once for the test program.
inline void EnsureGuiApp() {
    static int argc = 1;
    static char name[] = "test_tablegraph";
    static char* argv[] = {name, nullptr};
    if (!QGuiApplication::instance()) new QGuiApplication(argc, argv);
}

class TablePart : public ::testing::Test {
  protected:
    void SetUp() override {
        EnsureGuiApp();
        InstallDialogHost(&Dialogs);
        InstallTableObjKind();
        App().Changes.AddListener(&Recorder);
        Root = std::make_unique<TObj>(nullptr, "Doc", okDraw);
        Part = new TObj(Root.get(), "T", okTable);
        Data = TableObjData(Part);
        ASSERT_NE(Data, nullptr);
    }
    void TearDown() override {
        Root.reset();
        App().Changes.RemoveListener(&Recorder);
        RegisterKind(okTable, nullptr);
        InstallDialogHost(nullptr);
    }
    TVFile Record() { return TVFile(Root->Container, "Doc/T!0"); }
    // A new kind data read from the record as it is now.
    std::unique_ptr<TTableObjData> Reread() { return std::make_unique<TTableObjData>(Part); }
    // The record bytes a kind data holding these record bytes writes again.
    std::string Rewrite(const std::string& record) {
        TVFile f = Record();
        PutStream(f, record);
        auto d = Reread();
        d->Save();
        TVFile g = Record();
        return StreamBytes(g);
    }
    std::vector<std::string> Errors() const { return Messages(TMsgDlgType::Error); }
    std::vector<std::string> Messages(TMsgDlgType type) const {
        std::vector<std::string> out;
        for (const TMessageDlgRequest& m : Dialogs.messages)
            if (m.type == type) out.push_back(m.text);
        return out;
    }

    FakeDialogHost Dialogs;
    CountingRecorder Recorder;
    std::unique_ptr<TObj> Root;
    TObj* Part = nullptr;
    TTableObjData* Data = nullptr;
};

// The run-time errors the render reports.
struct ErrorRecorder : TScriptEngine {
    std::vector<std::string> Texts;
    std::vector<int> Kinds;
    void ReportRunTimeErr(TObj*, TExecDM*, int kind, const std::string& text) override {
        Texts.push_back(text);
        Kinds.push_back(kind);
    }
};

// A table part whose render faults are recorded, drawn through the kind's draw entry.
class TableDrawPart : public TablePart {
  protected:
    void SetUp() override {
        TablePart::SetUp();
        InstallScriptEngine(&Engine);
    }
    void TearDown() override {
        InstallScriptEngine(nullptr);
        TablePart::TearDown();
    }
    TableGraphSeries& S() { return *Data->Series[0]; }
    // The part drawn into a transparent target of w x h pixels centred like the part (a smaller
    // target shows the middle of the part).
    TImg RenderPart(int w, int h) {
        TImg target(-(w / 2), -(h / 2), -(w / 2) + w, -(h / 2) + h);
        TKindDrawArgs a;
        a.Target = &target;
        const ObjTransform xf;
        a.Transform = &xf;
        a.Opacity = 255;
        a.Clip = TKindRect{target.Rect.Left, target.Rect.Top, target.Rect.Right, target.Rect.Bottom};
        Data->Draw(a);
        return target;
    }
    ErrorRecorder Engine;
};
