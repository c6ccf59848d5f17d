// The run engine's run-time keys, pause, speed and focus. Key events fire @keydown, @keypress
// and @keyup on the focus part (or the window's part) and on the visible parts below it, twice:
// the scripts see the key's name in the first pass and "-1" in the second. Unless a script took
// the key (by assigning @keydown), the page keys then step, jump or wrap pages and the arrow keys
// move, resize, turn or re-layer the focus part. The pause holds the ticks, the sound, the
// recorder and the worker threads; the focus part is the part selected by a click while running.
#include "shell/SimMain.h"

#include <QString>

#include <algorithm>
#include <cmath>

#include "model/EventCodes.h"
#include "model/Kind.h"
#include "model/Obj.h"
#include "model/ObjHooks.h"
#include "model/ObjTransform.h"
#include "shell/AppGlobals.h"
#include "shell/BoardHooks.h"
#include "shell/MainForRun.h"
#include "shell/MainInputKeys.h"
#include "shell/RunTimeWin.h"

namespace {

constexpr int kLayerTop = 32000; // any layer above the last one puts the part on top

bool Running() {
    return App().IsRunning != 0;
}

void MarkChanged(TObj* part) {
    TObj::MarkChanged(part);
}

void RefreshCaption() {
    if (TMainForRunF* form = AppGlobals().MainForRunF) form->UpdateCaption();
}

// Keys of the range 8..191 with a name of their own (null: none).
const char* OwnKeyName(int key) {
    switch (key) {
    case 0x08: return "BACKSPACE";
    case 0x0D: return "ENTER";
    case 0x10: return "SHIFT";
    case 0x11: return "CONTROL";
    case 0x12: return "ALT";
    case 0x13: return "PAUSE";
    case 0x1B: return "ESC";
    case 0x20: return " ";
    case 0x21: return "PAGEUP";
    case 0x22: return "PAGEDOWN";
    case 0x23: return "END";
    case 0x24: return "HOME";
    case 0x25: return "LEFT";
    case 0x26: return "UP";
    case 0x27: return "RIGHT";
    case 0x28: return "DOWN";
    case 0x2D: return "INSERT";
    case 0x2E: return "DELETE";
    case 0x6A: return "MULTIPLY";
    case 0x6B: return "ADD";
    case 0x6C: return "SEPARATOR";
    case 0x6D: return "SUBTRACT";
    case 0x6E: return "DECIMAL";
    case 0x6F: return "DIVIDE";
    case 0x90: return "NUMLOCK";
    case 0x91: return "SCROLLLOCK";
    case 0xBC: return ",";
    case 0xBD: return "-";
    case 0xBE: return ".";
    case 0xBF: return "/";
    default: return nullptr;
    }
}

// The part's page position set by a key (the part as the cause); a go-to in progress ends there.
void KeyJump(TSimMainF& engine, TObj* part, double page) {
    TObjWatch w(part);
    TObj::SetPageNoFrom(part, part, page);
    if (w.Alive()) engine.GoToPage(part, part->PagePos);
}

// A multiple of step next to v: below it (down) or above it.
double SnapStep(double v, double step, bool down) {
    return down ? std::floor((v - step) / step) * step : std::ceil((v + step) / step) * step;
}

// The magnification that shows a side of size internal units delta pixels longer (shorter for
// a negative delta), in whole pixels and never below one; a mirrored side stays mirrored. mag is
// the shown magnification, stored the one kept in the part (a locked part's includes its
// parent's scale, which the new one keeps too).
double ResizedMag(double mag, double stored, int size, int delta) {
    const double shown = std::fabs(size * mag);
    const double wanted = std::max(1.0, std::floor(shown + delta + 0.5));
    const double scale = mag != 0.0 ? stored / mag : 1.0;
    return (mag < 0 ? -1.0 : 1.0) * wanted / size * std::fabs(scale);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Key names and key listeners.

std::string TSimMainF::KeyName(int key) {
    if (key >= 0x08 && key <= 0xBF) {
        if (key >= 0x60 && key <= 0x69) return "NUMPAD" + std::to_string(key - 0x60);
        if (key >= 0x70 && key <= 0x7B) return "F" + std::to_string(key - 0x6F);
        if (const char* name = OwnKeyName(key)) return name;
    }
    return std::string(1, char(key & 0x7F));
}

void TSimMainF::FireKeyDown(TObj* part, bool setText, const std::string& text) {
    FireKeyEvent(svKeyDown, part, setText, text);
}
void TSimMainF::FireKeyPress(TObj* part, bool setText, const std::string& text) {
    FireKeyEvent(svKeyPress, part, setText, text);
}
void TSimMainF::FireKeyUp(TObj* part, bool setText, const std::string& text) {
    FireKeyEvent(svKeyUp, part, setText, text);
}

void TSimMainF::FireKey(TObj* part, int eventId, const std::string& text, TObj* cause) {
    if (eventId != svKeyDown && eventId != svKeyPress && eventId != svKeyUp) return;
    FireKeyEvent(eventId, part, true, text, cause);
}

void TSimMainF::FireKeyEvent(int eventId, TObj* part, bool setText, const std::string& text, TObj* cause) {
    if (!part) return;
    TRunEngineState& s = SimState();
    std::string& keyText = eventId == svKeyDown ? s.KeyDownText : eventId == svKeyPress ? s.KeyPressText : s.KeyUpText;
    TObj*& keyObj = eventId == svKeyDown ? s.KeyDownObj : eventId == svKeyPress ? s.KeyPressObj : s.KeyUpObj;
    std::string saved;
    if (setText) {
        saved = keyText;
        keyText = text;
    }
    TObjWatch w(part);
    bool told = false;
    // Listeners may change the table or delete the part: the table is read afresh at each step.
    for (size_t k = 0; w.Alive() && k < part->EventTable.size(); ++k) {
        const TEventTriple t = part->EventTable[k];
        if (t.EventId != eventId || t.CodeOffset == -1 || !t.Part) continue;
        keyObj = part;
        if (!told) {
            told = true;
            App().Changes.InputSeen(part, eventId, 0, cause);
            if (!w.Alive()) break;
        }
        RunEvent(t.Part, t.CodeOffset, s.RootObj, eventId);
        keyObj = nullptr;
    }
    keyObj = nullptr;
    if (setText) {
        keyText = saved;
        return;
    }
    if (!w.Alive()) return;
    // The visible children of the current page, taken before any of them runs a listener.
    std::vector<std::pair<TObj*, TObjWatch>> children;
    if (TPageEntryList* list = TObj::PageList(part, part->PageIndex))
        for (const auto& e : *list)
            if (e && e->Child && e->DrawRate != 0) children.emplace_back(e->Child, TObjWatch(e->Child));
    for (auto& [child, watch] : children)
        if (watch.Alive()) FireKeyEvent(eventId, child, false, std::string());
}

// The table-graph part under the mouse takes keys while there is no focus part, or while the key
// comes from the focus part's own window.
bool TSimMainF::TableTakesKey(TObj* windowPart, int key, char16_t ch, int shift, bool keyUp) {
    TRunEngineState& s = SimState();
    TObj* m = s.MouseObj;
    if (!Running() || !m || !m->KindData) return false;
    TKindTable* table = m->KindData->AsTable();
    if (!table || !MouseContextObj || (s.FocusObj && windowPart != s.FocusObj)) return false;
    ObjTransform t;
    TObj::GetViewRect(m, MouseContextObj, ViewScaleX, ViewScaleY, &t);
    const double x = t.Inv[0] * LastMouseX + t.Inv[1] * LastMouseY + t.Inv[2];
    const double y = t.Inv[3] * LastMouseX + t.Inv[4] * LastMouseY + t.Inv[5];
    return table->KeyInput(x, y, key, ch, shift, keyUp);
}

// ---------------------------------------------------------------------------------------------
// Key down, press and up.

void TSimMainF::RunKeyDown(TObj* windowPart, int& key, int shift) {
    if (Binding.KeyDown) {
        Binding.KeyDown(windowPart, key, shift);
        return;
    }
    TRunEngineState& s = SimState();
    const bool withShift = shift & ssShift, ctrl = shift & ssCtrl, alt = shift & ssAlt;
    if (Running() && key == vkReturn && withShift && !alt && !ctrl) {
        TogglePlayFocusObj();
        return;
    }
    if (TableTakesKey(windowPart, key, 0, shift, false)) {
        key = 0;
        return;
    }
    // The scripts see the key's name in the first pass and "-1" in the second.
    TObj* target = Running() && s.FocusObj ? s.FocusObj : windowPart;
    TObjWatch targetWatch(target), windowWatch(windowPart);
    s.KeyDownText = KeyName(key);
    s.KeyHandled = 0;
    FireKeyDown(target);
    s.KeyDownText = "-1";
    if (targetWatch.Alive()) FireKeyDown(target);
    if (s.KeyHandled) {
        key = 0;
        return;
    }
    if (key == vkPause) {
        UserTogglePause();
        key = 0;
        return;
    }
    if (!Running() || PageKeysDisabled()) return;
    if (!windowWatch.Alive()) windowPart = nullptr;
    if (PageKey(windowPart, key, shift)) {
        key = 0;
        return;
    }
    if (FocusKey(key, shift)) key = 0;
}

bool TSimMainF::PageKeysDisabled() const {
    const TMainForRunF* form = AppGlobals().MainForRunF;
    return PageKeysOff || (form && form->NoPageKeys);
}

// The page keys act on the window's part, or on the focus part with Ctrl alone. A playing root
// stops first (at the page it shows). True when the key was used.
bool TSimMainF::PageKey(TObj* windowPart, int key, int shift) {
    TRunEngineState& s = SimState();
    const bool withShift = shift & ssShift, ctrl = shift & ssCtrl, alt = shift & ssAlt;
    TObj* w = ctrl && !withShift && s.FocusObj ? s.FocusObj : windowPart;
    if (!w) return false;
    const bool root = w == s.RootObj;
    const bool board = App().BoardMode != 0;
    TObjWatch alive(w);
    auto stopRoot = [&] {
        if (!root || !w->Settings.Playing) return false;
        StopAtWholePage(w);
        return true;
    };
    const int last = TObj::PageCount(w) - 1;
    switch (key) {
    case vkHome:
    case vkEnd:
        stopRoot();
        if (!alive.Alive()) return true;
        if (!withShift)
            KeyJump(*this, w, key == vkHome ? 0.0 : double(std::max(last, 0)));
        else if (key == vkHome && board && root && !ctrl)
            BoardHooks().ZoomKey(0);
        // Ctrl+Shift goes on to the focus part's layer.
        return !(ctrl && withShift);
    case vkPrior:
    case vkNext:
        if (withShift && board && root) {
            BoardHooks().ZoomKey(key == vkPrior ? +1 : -1);
            return true;
        }
        break;
    default:
        break;
    }
    const bool enter = key == vkReturn && !alt && !ctrl && !withShift;
    if (key == vkSpace || key == vkNext || enter) {
        if (s.Paused && key != vkNext) {
            TogglePause(true);
            return true;
        }
        if (stopRoot() && (enter || !alive.Alive())) return true;
        const double p = w->PagePos;
        if (p < last) {
            if (withShift)
                KeyJump(*this, w, std::min(std::trunc(p + 5), double(last)));
            else
                StepPage(w, +1);
        } else if (root && board) {
            if (!KeyRepeat) BoardHooks().NextPageOrAdd();
        } else if (root) {
            KeyJump(*this, w, 0.0);
        }
        return true;
    }
    if (key == vkBack || key == vkPrior) {
        if (s.Paused && key == vkBack) {
            TogglePause(true);
            return true;
        }
        stopRoot();
        if (!alive.Alive()) return true;
        const double p = w->PagePos;
        if (p > 0) {
            if (withShift)
                KeyJump(*this, w, std::max(std::trunc(p - 5), 0.0));
            else
                StepPage(w, -1);
        }
        return true;
    }
    return false;
}

// Arrow, Home and End keys on the focus part, whatever its own drag mode: Ctrl+Shift turns it by
// a degree or changes its layer, Ctrl resizes it by a pixel, otherwise it moves by a pixel (5
// with Shift) onto the grid of that step. True when the key was used.
bool TSimMainF::FocusKey(int key, int shift) {
    TObj* f = SimState().FocusObj;
    if (!f) return false;
    const bool withShift = shift & ssShift, ctrl = shift & ssCtrl;
    const bool arrow = key >= vkLeft && key <= vkDown;
    if (ctrl && withShift) {
        if (key == vkLeft || key == vkRight) {
            const double d = std::floor(-f->Angle * 180.0 / M_PI + 0.5);
            f->Angle = -(key == vkLeft ? d - 1 : d + 1) * M_PI / 180.0;
            TObj::PublishAngle(f, nullptr);
            return true;
        }
        if (key == vkUp || key == vkDown || key == vkHome || key == vkEnd) {
            const int z = TObj::GetPosZ(f, -1);
            TObj::SetPosZ(f, -1, key == vkUp ? z - 1 : key == vkDown ? z + 1 : key == vkHome ? 0 : kLayerTop);
            return true;
        }
        return false;
    }
    if (!arrow) return false;
    if (!ctrl) {
        const double step = withShift ? 5.0 : 1.0;
        if (key == vkLeft || key == vkRight) {
            f->PosX = SnapStep(f->PosX, step, key == vkLeft);
            TObj::PublishPosX(f, nullptr);
        } else {
            f->PosY = -SnapStep(-f->PosY, step, key == vkUp);
            TObj::PublishPosY(f, nullptr);
        }
        return true;
    }
    if (withShift) return false;
    if (key == vkLeft || key == vkRight) {
        if (f->Width == 0) return true;
        f->MagX = ResizedMag(TObj::GetMagX(f), f->MagX, f->Width, key == vkRight ? 1 : -1);
        TObj::PublishMagX(f, nullptr);
    } else {
        if (f->Height == 0) return true;
        f->MagY = ResizedMag(TObj::GetMagY(f), f->MagY, f->Height, key == vkUp ? 1 : -1);
        TObj::PublishMagY(f, nullptr);
    }
    return true;
}

void TSimMainF::RunKeyPress(TObj* windowPart, char16_t& ch) {
    if (Binding.KeyPress) {
        Binding.KeyPress(windowPart, ch);
        return;
    }
    if (TableTakesKey(windowPart, 0, ch, 0, false)) {
        if (ch > 32 || ch == u'\r') ch = 0;
        return;
    }
    TRunEngineState& s = SimState();
    TObj* target = Running() && s.FocusObj ? s.FocusObj : windowPart;
    TObjWatch targetWatch(target);
    s.KeyPressText = QString(QChar(ch)).toStdString();
    FireKeyPress(target);
    s.KeyPressText = "-1";
    if (targetWatch.Alive()) FireKeyPress(target);
}

void TSimMainF::RunKeyUp(TObj* windowPart, int& key) {
    if (Binding.KeyUp) {
        Binding.KeyUp(windowPart, key);
        return;
    }
    if (TableTakesKey(windowPart, key, 0, 0, true)) {
        key = 0;
        return;
    }
    TRunEngineState& s = SimState();
    TObj* target = Running() && s.FocusObj ? s.FocusObj : windowPart;
    TObjWatch targetWatch(target);
    s.KeyUpText = KeyName(key);
    FireKeyUp(target);
    s.KeyUpText = "-1";
    if (targetWatch.Alive()) FireKeyUp(target);
}

// ---------------------------------------------------------------------------------------------
// Pause and speed.

void TSimMainF::TogglePause(bool toggle) {
    TRunEngineState& s = SimState();
    TMainForRunF* form = AppGlobals().MainForRunF;
    if (toggle) {
        s.Paused = s.Paused ? 0 : 1;
        if (OnPauseChanged) OnPauseChanged(s.Paused != 0);
    }
    const bool paused = s.Paused != 0;
    // Also when the state only follows a held dialog's end (Ctrl+S and the other queued
    // commands): the title bar must not keep the pause note of the hold. While the application
    // ends, the sound is left alone.
    const bool closing = form && form->CloseAllowed;
    if (form && (toggle || !closing)) form->UpdateCaption();
    if (!closing) Media().SetPlaybackPaused(paused);
    Media().SetRecorderPaused(paused);
    ApplyWorkerPause();
    ResyncPending = 1;
}

// The engine does not limit the speed (its callers do); 0 % holds SimTime still.
void TSimMainF::SetRunSpeed(int percent) {
    if (App().IsRunning && percent != Speed) {
        Speed = percent;
        ResyncPending = 1;
    }
    RequestedSpeed = percent;
    if (OnSpeedChanged) OnSpeedChanged(percent);
    if (TMainForRunF* form = AppGlobals().MainForRunF; form && form->SpeedPercent != -1) {
        form->SpeedPercent = percent;
        form->UpdateCaption();
    }
}

// ---------------------------------------------------------------------------------------------
// Focus.

void TSimMainF::SetFocusObj(TObj* part) {
    if (!Running()) return;
    TRunEngineState& s = SimState();
    if (part && (!s.RootObj || !TObj::Contains(s.RootObj, part))) part = nullptr;
    PendingFocusObj = nullptr;
    if (part == s.RootObj) part = nullptr;
    // No part: the part of an object edit window that has the keyboard takes the focus.
    if (!part) part = FocusedObjWindowPart();
    TObjWatch partWatch(part);
    ShowFocusInTools(part);
    if (!partWatch.Alive()) part = nullptr;
    if (part == s.FocusObj) return;
    TObj* old = s.FocusObj;
    TObjWatch oldWatch(old);
    if (old) {
        // The old part's connectors are laid out and its links applied once more without the
        // focus, so that parts linked to it follow where it was left.
        old->LinkFlags = 0x80;
        TObj::UpdateLinks(old);
        if (oldWatch.Alive()) TObj::ReapplyConnectorLinks(old);
        if (oldWatch.Alive()) {
            old->LinkFlags = 0;
            TObj::UpdateLinks(old);
        }
        if (oldWatch.Alive()) MarkChanged(old);
    }
    if (part && !partWatch.Alive()) part = nullptr;
    s.FocusObj = part;
    if (part) MarkChanged(part);
    if (oldWatch.Alive()) TObj::FireEvent(old, svMouseSelect);
    if (partWatch.Alive()) TObj::FireEvent(part, svMouseSelect);
    RefreshCaption();
    Inspector().FindFocusObj();
}

void TSimMainF::ShowFocusInTools(TObj* part) {
    // No part: the root, or the part of the object edit window that has the keyboard.
    if (!part) part = FocusedObjWindowPart();
    Inspector().ShowFocusInTools(part ? part : SimState().RootObj);
}

void TSimMainF::SetFocusAndReveal(TObj* part) {
    SetFocusObj(part);
    TObjWatch w(part);
    for (TObj* c = part; w.Alive() && c && c->Parent; c = c->Parent) {
        TObjWatch child(c);
        TObj::GoToPageOf(c->Parent, c);
        if (!child.Alive()) return;
    }
}

void TSimMainF::SetAppActive(bool active) {
    SimState().AppActive = active ? 1 : 0;
}

// After the left button's release on a part: a far move keeps the focus only on the part it
// moved (or the window's own part); a click selects the candidate, unless it clicked a part with
// click modes, which leaves no focus.
void TSimMainF::FocusAfterRelease(TObj* mouseObj, TObj* context, TObj* focusCandidate) {
    TRunEngineState& s = SimState();
    TObjWatch candidate(focusCandidate);
    if (TObj* f = s.FocusObj) {
        if (MovedFar) {
            if (context != f && !(mouseObj && TObj::Contains(f, mouseObj))) SetFocusObj(nullptr);
        } else {
            SetFocusObj(MouseModeByte ? nullptr : candidate.Get());
        }
    }
    if (!s.FocusObj && (MovedFar ? !mouseObj : MouseModeByte == 0)) SetFocusObj(candidate.Get());
}
