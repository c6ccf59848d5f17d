// The AVI movie export.
#include "export/SaveAvi.h"

#include "model/MsgBox.h"

bool SaveAvi(TObj*, const std::string&, int, int, const TAviOptions&, bool& cancelled) {
    ShowInfoBox("この形式での保存は、まだ使用出来ません。");
    cancelled = true;
    return false;
}
