/*
 * Holds the one process-wide seam pointer and the default behaviours that pass on to the real
 * clock, main window, GIF writer and container.
 */
#include "board/BoardTestSeam.h"

#include <chrono>

#include "board/MailSend.h"
#include "model/PFile.h"
#include "shell/MainForRun.h"

namespace {
TBoardTestSeam* gSeam = nullptr;
} // namespace

uint32_t TBoardTestSeam::TickMs() {
    using namespace std::chrono;
    // The cast keeps the low 32 bits, so the value wraps after about 49.7 days; unsigned
    // subtraction still gives correct intervals.
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void TBoardTestSeam::PaintToScreen(const TImg& image, const TRect& rect) {
    TMainForRunF::PaintToMainForm(image, rect);
}

bool TBoardTestSeam::SaveGif(TObj* root, const std::string& path, bool animated, int w, int h) {
    return WriteMailGif(root, path, animated, w, h);
}

void TBoardTestSeam::RenameStream(TPFile& file, const std::string& from, const std::string& to) {
    file.RenameStream(from, to);
}

TBoardTestSeam* BoardTestSeam() { return gSeam; }

void SetBoardTestSeam(TBoardTestSeam* seam) { gSeam = seam; }
