// A listener of the change stream that writes every notification as one line, for the tests of
// what the model, the scripts, the run engine and the board report.
#pragma once

#include <string>
#include <vector>

#include "model/DocumentListener.h"
#include "model/Host.h"
#include "model/Obj.h"

// Lines: "changed <part> <what> <cause|->", "cell <executing> value|next", "added <part>",
// "removed <part> <replacement|->", "renamed <old> <new>", "input <part> <event> <pressMs>",
// "drawing <l> <t> <r> <b>", "pages <part> <a> <b>". The cells written are kept in Cells.
struct TChangeLog : TDocumentListener {
    std::vector<std::string> Lines;
    std::vector<TValData*> Cells;
    bool Registered = false;

    // Registers on the open document's stream until Stop or the end of the log.
    void Start() {
        App().Changes.AddListener(this);
        Registered = true;
    }
    void Stop() {
        if (Registered) App().Changes.RemoveListener(this);
        Registered = false;
    }
    ~TChangeLog() override { Stop(); }

    static std::string Name(const TObj* part) { return part ? part->Name : "-"; }
    void PartChanged(TObj* part, int what, TObj* cause) override {
        Lines.push_back("changed " + Name(part) + " " + std::to_string(what) + " " + Name(cause));
    }
    void CellWritten(TValData* cell, TObj* executing, TCellWrite write) override {
        Cells.push_back(cell);
        Lines.push_back("cell " + Name(executing) + (write == TCellWrite::Value ? " value" : " next"));
    }
    void PartAdded(TObj* part) override { Lines.push_back("added " + Name(part)); }
    void PartRemoved(TObj* part, TObj* replacement) override {
        Lines.push_back("removed " + Name(part) + " " + Name(replacement));
    }
    void PartRenamed(TObj* part, const std::string& oldName) override {
        Lines.push_back("renamed " + oldName + " " + Name(part));
    }
    void InputSeen(TObj* part, int eventId, int pressMs, TObj*) override {
        Lines.push_back("input " + Name(part) + " " + std::to_string(eventId) + " " + std::to_string(pressMs));
    }
    void BoardDrawingChanged(int left, int top, int right, int bottom) override {
        Lines.push_back("drawing " + std::to_string(left) + " " + std::to_string(top) + " " +
                        std::to_string(right) + " " + std::to_string(bottom));
    }
    void PagesMoved(TObj* part, int a, int b) override {
        Lines.push_back("pages " + Name(part) + " " + std::to_string(a) + " " + std::to_string(b));
    }
};
