// A board of w x h (its root an image part, as a document's is) holding n pictures of pw x ph,
// P0 onwards: picture k is pic(k). Returns the pictures' parts in that order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/ImageObjData.h"
#include "model/Image.h"
#include "model/Obj.h"

template <class F>
std::vector<TObj*> FillPictureBoard(TObj& root, int32_t w, int32_t h, int n, int32_t pw, int32_t ph, F&& pic) {
    root.Width = w;
    root.Height = h;
    root.Pages.resize(1);
    std::vector<TObj*> parts;
    for (int k = 0; k < n; ++k) {
        auto* p = new TObj(&root, "P" + std::to_string(k), okImage);
        p->Width = pw;
        p->Height = ph;
        p->Pages.resize(1);
        TImg img = pic(k);
        ImageObjData(p)->StorePage(0, img);
        parts.push_back(p);
    }
    return parts;
}
