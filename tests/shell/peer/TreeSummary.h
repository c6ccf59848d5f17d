// A text that tells two part trees apart: names, kinds, sizes, pages, scripts and the rendered
// picture of the whole tree. The shell tests and the peer program print it for the same part.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>

#include "model/Image.h"
#include "model/Obj.h"

namespace peer {

inline void SummariseParts(TObj* part, int depth, std::ostringstream& out) {
    std::string script = part->ScriptSource;
    for (size_t i = 0; (i = script.find('\n', i)) != std::string::npos;) script.replace(i, 1, "\\n");
    out << std::string(size_t(depth) * 2, ' ') << part->Name << " kind " << int(part->Kind) << " " << part->Width
        << "x" << part->Height << " pages " << TObj::PageCount(part) << " script [" << script << "]\n";
    for (TObj* c : part->Children)
        if (c) SummariseParts(c, depth + 1, out);
}

inline std::string TreeSummary(TObj* part) {
    std::ostringstream out;
    SummariseParts(part, 0, out);
    const TRect r = TObj::GetTreeRect(part, part, 1, 1, false);
    uint64_t hash = 1469598103934665603ull;
    if (RectWidth(r) > 0 && RectHeight(r) > 0) {
        TImg img(r.Left, r.Top, r.Right, r.Bottom);
        img.Fill(0xFFFFFFFFu);
        TObj::Draw(part, part, &img, part->PageIndex, 1, 1, true);
        for (int y = 0; y < img.Height; ++y)
            for (int x = 0; x < img.Width; ++x) hash = (hash ^ img.At(x, y)) * 1099511628211ull;
    }
    out << "picture " << RectWidth(r) << "x" << RectHeight(r) << " " << std::hex << hash << "\n";
    return out.str();
}

} // namespace peer
