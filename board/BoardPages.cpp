// The board controller's page operations: inserting, deleting, exchanging and shuffling board
// pages with their drawing streams kept in step, and the page navigation of menus and keys.
#include "board/BoardPages.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "board/BoardTestSeam.h"
#include "board/QVExe.h"
#include "imaging/DrawRaster.h"
#include "model/Host.h"
#include "model/Kind.h"
#include "model/MsgBox.h"
#include "model/Obj.h"
#include "model/ObjHooks.h"
#include "model/PFile.h"
#include "model/VFile.h"
#include "shell/CommandQueue.h"
#include "shell/SimMain.h"

namespace {

// Pages a part may hold.
constexpr int kMaxPages = 1000;
// A blank page inserted on the board shows for this long, whatever the other pages use.
constexpr int32_t kNewPageTime = 500;

const char* const kTooManyPages = "1000ページを超えるため、ページの追加は出来ません。";

void Rename(TPFile& file, const std::string& from, const std::string& to) {
    if (TBoardTestSeam* seam = BoardTestSeam())
        seam->RenameStream(file, from, to);
    else
        file.RenameStream(from, to);
}

TPFile* ContainerOfPart(TObj* part) {
    if (!part) return nullptr;
    TObj* root = part->Root ? part->Root : part;
    return root->Container;
}

// A scratch name no stream uses (names holding "*" are never saved).
std::string FreeScratchName(const TPFile& file, size_t index) {
    std::string name = "DrawData.*" + std::to_string(index);
    while (file.HasStream(name)) name += "*";
    return name;
}

} // namespace

bool MovePageStreams(TPFile& file, const std::vector<TPageStreamMove>& moves, const std::vector<int>& keepFree,
                     std::string& error) {
    error.clear();
    std::set<int> leaving;
    for (const TPageStreamMove& m : moves)
        if (file.HasStream(DrawDataStreamName(m.From))) leaving.insert(m.From);
    // A stream in the way that does not move itself would be overwritten: refuse.
    auto inTheWay = [&](int page) { return page >= 0 && file.HasStream(DrawDataStreamName(page)) && !leaving.count(page); };
    for (const TPageStreamMove& m : moves)
        if (inTheWay(m.To)) {
            error = "\"" + DrawDataStreamName(m.To) + "\" が既にあります。";
            return false;
        }
    for (int page : keepFree)
        if (inTheWay(page)) {
            error = "\"" + DrawDataStreamName(page) + "\" が既にあります。";
            return false;
        }
    struct TDone {
        std::string From, To;
    };
    std::vector<TDone> done;
    auto renameChecked = [&](const std::string& from, const std::string& to) {
        Rename(file, from, to);
        if (file.HasStream(to) && !file.HasStream(from)) {
            done.push_back({from, to});
            return true;
        }
        return false;
    };
    auto undo = [&](const std::string& failed) {
        for (auto it = done.rbegin(); it != done.rend(); ++it) file.RenameStream(it->To, it->From);
        error = "\"" + failed + "\" の名前を変えられませんでした。";
        return false;
    };
    // First every moving stream goes to a scratch name, so that no move overwrites another.
    std::vector<std::pair<std::string, int>> parked; // scratch name, target page
    for (const TPageStreamMove& m : moves) {
        const std::string from = DrawDataStreamName(m.From);
        if (!file.HasStream(from)) continue;
        const std::string scratch = FreeScratchName(file, parked.size());
        if (!renameChecked(from, scratch)) return undo(from);
        parked.emplace_back(scratch, m.To);
    }
    for (const auto& [scratch, to] : parked)
        if (to >= 0 && !renameChecked(scratch, DrawDataStreamName(to))) return undo(scratch);
    for (const auto& [scratch, to] : parked)
        if (to < 0) file.DeleteStream(scratch);
    return true;
}

namespace {

// Carries out the moves on the board's container; a refusal is shown and changes nothing.
bool MoveBoardStreams(TObj* board, const std::vector<TPageStreamMove>& moves, const std::vector<int>& keepFree) {
    TPFile* file = ContainerOfPart(board);
    if (!file) return true; // a board without a document has no drawings to move
    std::string error;
    if (MovePageStreams(*file, moves, keepFree, error)) return true;
    ShowErrorBox("ページの描画データを移せないため、ページの操作を中止しました。ページは元のままです。\n" + error);
    return false;
}

} // namespace

TObj* TQVExeDM::PageTarget() {
    TObj* focus = SimState().FocusObj;
    if (focus && FBoardObj && TObj::Contains(FBoardObj, focus)) return focus;
    return FBoardObj;
}

bool TQVExeDM::InsertPage(TObj* part, bool copy, bool goTo) {
    if (!part) part = FBoardObj;
    if (!part) return false;
    const int count = TObj::PageCount(part);
    if (count <= 0) return false;
    if (count >= kMaxPages) {
        ShowInfoBox(kTooManyPages);
        return false;
    }
    const int n = std::clamp(part->PageIndex, 0, count - 1), m = n + 1;
    const bool board = part == FBoardObj;
    if (board) {
        if (LayerModified) SaveDrawLayer(n);
        // The drawings after the current page move up by one; the new page's own stream must
        // be free, so that it starts empty or with the copied drawing.
        std::vector<TPageStreamMove> moves;
        for (int i = count - 1; i >= m; --i) moves.push_back({i, i + 1});
        if (!MoveBoardStreams(part, moves, {m})) return false;
    }
    if (copy) {
        if (TPFile* file = board ? ContainerOfPart(part) : nullptr; file && file->HasStream(DrawDataStreamName(n))) {
            TVFile from(file, DrawDataStreamName(n));
            std::vector<uint8_t> bytes(size_t(std::max(from.Size(), 0)));
            if (!bytes.empty()) from.Read(bytes.data(), int32_t(bytes.size()));
            TVFile to(file, DrawDataStreamName(m));
            to.Clear();
            if (!bytes.empty()) to.Write(bytes.data(), int32_t(bytes.size()));
        }
        if (part->KindData) part->KindData->InsertPage(n, n); // a repeat of page n after it
        // The copy shares the page's parts; its time and effect word are the page's own (only
        // where the part keeps per-page lists).
        const std::string name = part->Pages[size_t(n)].Name; // the page list grows below
        TObj::InsertPage(part, m, name, TObj::PageList(part, n), TObj::GetPageTime(part, n),
                         TObj::GetEffectWord(part, n), true);
    } else {
        SimMain().SetFocusObj(nullptr);
        if (part->KindData) part->KindData->InsertPage(-1, m);
        // A blank page of a figure keeps the figure's pen and paint.
        TPageEntryList kept;
        if (KindHas(part, kfHoldsStyles))
            if (const TPageEntryList* list = TObj::PageList(part, n))
                for (const auto& e : *list)
                    if (e && e->Child && KindHas(e->Child, kfStyle))
                        kept.push_back(std::make_unique<TPageEntry>(*e));
        if (part->PageTimes.empty()) part->PageTimes.assign(size_t(count), part->Settings.PageTime);
        TObj::InsertPage(part, m, "", kept.empty() ? nullptr : &kept, kNewPageTime, TObj::GetEffectWord(part, n),
                         true);
    }
    TObj::MarkChanged(part);
    if (goTo) {
        TObjWatch watch(part);
        TObj::SetPageNoFrom(part, nullptr, m);
        if (!watch.Alive()) return true;
        if (board && part->PageIndex != n) ReloadDrawLayer(part, n);
    }
    TObj::FirePageCountChanged(part);
    if (board) DrawPageNumberIcon();
    return true;
}

bool TQVExeDM::DeletePage() {
    TObj* board = FBoardObj;
    if (!board || TObj::PageCount(board) <= 0) return false;
    if (TObj::PageCount(board) == 1 && !InsertPage(nullptr, false, false)) return false;
    const int count = TObj::PageCount(board);
    const int n = std::clamp(board->PageIndex, 0, count - 1);
    // The deleted page's drawing is dropped, the following ones move down.
    std::vector<TPageStreamMove> moves{{n, -1}};
    for (int i = n; i <= count - 2; ++i) moves.push_back({i + 1, i});
    if (!MoveBoardStreams(board, moves, {})) return false;
    LayerModified = false;
    TObjWatch watch(board);
    if (n == count - 1) {
        TObj::SetPageNo(board, n - 1);
        if (!watch.Alive()) return true;
    }
    LoadDrawLayer(-1);
    TObj::DeletePage(board, n, true); // renumbers page references and fires the page-count event
    if (!watch.Alive()) return true;
    TObj::MarkChanged(board);
    // The title bar counts the pages; the shown page may keep its number.
    MainForm().RefreshCaption();
    UndoAvailable = false;
    DrawPageNumberIcon();
    PaintToolButton(tbPageNo);
    InvalidateBoardRect(0, 0, BoardImgWidth, BoardImgHeight);
    return true;
}

bool TQVExeDM::SwapPageWithNext(bool withNext) {
    TObj* board = FBoardObj;
    if (!board) return false;
    const int count = TObj::PageCount(board);
    const int n = board->PageIndex, k = withNext ? n + 1 : n - 1;
    if (n < 0 || n >= count || k < 0 || k >= count) return false;
    if (LayerModified) SaveDrawLayer(n);
    if (!MoveBoardStreams(board, {{n, k}, {k, n}}, {})) return false;
    TObj::ExchangePages(board, n, k);
    TObj::MarkChanged(board);
    TObjWatch watch(board);
    TObj::SetPageNoFrom(board, nullptr, k); // the same page stays in view at its new place
    if (!watch.Alive()) return true;
    if (board->PageIndex != n) ReloadDrawLayer(board, n);
    return true;
}

bool TQVExeDM::ShufflePagesAfterCurrent() {
    TObj* board = FBoardObj;
    if (!board) return false;
    const int count = TObj::PageCount(board);
    const int n = board->PageIndex, f = n + 1, c = count - f;
    if (n < 0 || c < 2) return false;
    if (LayerModified) SaveDrawLayer(n);
    for (int i = 0; i <= c - 2; ++i) {
        const int r = TSimMainF::Random(c - 1); // 0 .. c - 2, so j is never d
        const int d = f + i, j = f + (i + r + 1) % c;
        if (!MoveBoardStreams(board, {{d, j}, {j, d}}, {})) return false;
        TObj::ExchangePages(board, d, j);
    }
    TObj::MarkChanged(board);
    return true;
}

namespace {

// The target goes to page p; the board's layer follows when the board itself changed page.
void GoToTargetPage(TQVExeDM& dm, TObj* target, double p) {
    if (!target) return;
    const int old = target->PageIndex;
    TObjWatch watch(target);
    TObj::SetPageNoFrom(target, nullptr, p);
    if (watch.Alive() && target == dm.FBoardObj && target->PageIndex != old) dm.ReloadDrawLayer(target, old);
}

void StepTargetPage(TQVExeDM& dm, TObj* target, int direction) {
    if (!target) return;
    if (!SimMainF) {
        // Without a run engine: a plain step that wraps at both ends.
        const int count = TObj::PageCount(target);
        if (count > 0) GoToTargetPage(dm, target, ((target->PageIndex + direction) % count + count) % count);
        return;
    }
    const int old = target->PageIndex;
    TObjWatch watch(target);
    SimMainF->StepPage(target, direction);
    if (watch.Alive() && target == dm.FBoardObj && target->PageIndex != old && !App().IsRunning)
        dm.ReloadDrawLayer(target, old);
}

} // namespace

void TQVExeDM::ZeroPageMItemClick() {
    GoToTargetPage(*this, PageTarget(), 0);
}

void TQVExeDM::PrvPageMItemClick() {
    StepTargetPage(*this, PageTarget(), -1);
}

void TQVExeDM::NextPageMItemClick() {
    TObj* target = PageTarget();
    if (!target) return;
    if (TObj::PageCount(target) - 1 <= target->PagePos) {
        if (App().BoardMode && target == FBoardObj) NextPageOrAdd();
        return;
    }
    StepTargetPage(*this, target, +1);
}

void TQVExeDM::PageMItemClick(int tag) {
    GoToTargetPage(*this, PageTarget(), tag);
}

void TQVExeDM::PageDialogMItemClick() {
    if (AnimRunning) StopBoardAnim(true);
    MainForm().PostCommand(mcPagePanel, nullptr, 0);
}
