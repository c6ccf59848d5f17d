/*
 * Keeps one table of function pointers per kind byte. InstallKindOps copies a kind's table, puts
 * do-nothing functions into null slots and stores the result; KindOps hands out a reference to the
 * stored entry. The tables are built on first use, so an install may run from another file's
 * static initialiser.
 */
#include "model/KindOps.h"

#include <array>
#include <type_traits>

namespace {
template <typename F> struct NopOf;
// Splits a slot's pointer type into result and arguments, so Call has exactly the signature the
// slot needs. R{} gives false, 0, a null pointer or an empty string.
template <typename R, typename... A> struct NopOf<R (*)(A...)> {
    static R Call(A...) {
        if constexpr (!std::is_void_v<R>) return R{};
    }
};
template <typename F> void Fill(F& slot) {
    if (!slot) slot = &NopOf<F>::Call;
}

// Written by hand because the generic no-op would leave rows and cols unset; a caller looping over
// them now sees 0 x 0.
std::vector<std::string>* NoCells(TKindData, int& rows, int& cols) {
    rows = cols = 0;
    return nullptr;
}
// Clears handled, which the generic no-op would not write.
std::string NoProperty(TKindData, const std::string&, int, int& handled) {
    handled = 0;
    return {};
}

void FillAll(TKindOps& t) {
    if (!t.GetCells) t.GetCells = NoCells;
    if (!t.GetProperty) t.GetProperty = NoProperty;
    Fill(t.Create);
    Fill(t.Destroy);
    Fill(t.Draw);
    Fill(t.Save);
    Fill(t.Load);
    Fill(t.ReopenStreams);
    Fill(t.SetBounds);
    // The no-op returns false here and leaves the caller's rect untouched.
    Fill(t.GetContentRect);
    Fill(t.CompressImage);
    Fill(t.IsImageCompressed);
    Fill(t.ExportHtmlImage);
    Fill(t.DeletePage);
    Fill(t.SwapPages);
    Fill(t.Activate);
    Fill(t.PageChanged);
    Fill(t.EnterView);
    Fill(t.LeaveView);
    Fill(t.RunStop);
    Fill(t.TransformPages);
    Fill(t.GetPageFile);
    Fill(t.PageEquals);
    Fill(t.GetPenMode);
    Fill(t.IsDrawBusy);
    Fill(t.FindPen);
    Fill(t.GetPen);
    Fill(t.TransformPoints);
    Fill(t.ShiftPoints);
    Fill(t.FitSize);
    Fill(t.RefreshStyle);
    Fill(t.GetControlValue);
    Fill(t.SetControlValue);
    Fill(t.SetImageStale);
    Fill(t.TextChangedWhileRunning);
    Fill(t.GetFontSize);
    Fill(t.SetFontSize);
    Fill(t.RenderImage);
    Fill(t.GetText);
    Fill(t.SetText);
    Fill(t.UsesBkObject);
    Fill(t.HasPendingText);
    Fill(t.ApplyPendingText);
    Fill(t.GetDrawRect);
    Fill(t.ScaleToSize);
    Fill(t.SetProperty);
    Fill(t.UsesImageObj);
    Fill(t.ScaleSizes);
    Fill(t.SetDataChanged);
    Fill(t.SetRerender);
    Fill(t.ClearRenderCache);
    Fill(t.GetExeMode);
    Fill(t.GetWorkImg);
    Fill(t.CreateWorkImg);
    Fill(t.CommitWorkImg);
    Fill(t.DropPixelCache);
    Fill(t.GetPixel);
    Fill(t.ApplyTransform);
    Fill(t.Render);
    Fill(t.ToggleMirror);
    Fill(t.GetImage);
    Fill(t.EqualsImage);
    Fill(t.NotifyVarChanged);
    Fill(t.RecTransform);
    Fill(t.AddScriptMsg);
    Fill(t.ScriptMsgCount);
    Fill(t.IsSameAsPrevPage);
    Fill(t.CopyFrom);
    Fill(t.TakeChangedArea);
    Fill(t.HideControl);
}

TKindOps MakeDefault() {
    TKindOps t;
    FillAll(t);
    return t;
}

const TKindOps& DefaultOps() {
    static const TKindOps ops = MakeDefault();
    return ops;
}

std::array<TKindOps, kKindCount>& Tables() {
    static std::array<TKindOps, kKindCount> tables = [] {
        std::array<TKindOps, kKindCount> a;
        // Kinds that are never installed keep this copy of the default table.
        a.fill(DefaultOps());
        return a;
    }();
    return tables;
}
} // namespace

void InstallKindOps(int kind, const TKindOps* ops) {
    if (kind < 0 || kind >= kKindCount) return;
    // Works on a copy, so the caller's table stays unchanged. The whole entry is replaced: slots
    // from an earlier install do not carry over.
    TKindOps t = ops ? *ops : TKindOps{};
    FillAll(t);
    Tables()[static_cast<size_t>(kind)] = t;
}

const TKindOps& KindOps(int kind) {
    // Valid kinds are 0 to 14; -1 or 15 gets the default table instead of indexing outside the
    // array.
    if (kind < 0 || kind >= kKindCount) return DefaultOps();
    return Tables()[static_cast<size_t>(kind)];
}
