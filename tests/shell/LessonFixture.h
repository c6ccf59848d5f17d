// Building blocks of the small lessons that the shell's document tests write: an 800 x 600 root
// on a plain ground and parts placed on its first page.
#pragma once

#include <cstdint>

#include "imaging/ImageObjData.h"
#include "model/Image.h"
#include "model/Obj.h"

// Sets a part's size and its position, also in its first page's record.
inline void Place(TObj* part, int w, int h, double x, double y) {
    part->Width = w;
    part->Height = h;
    part->PosX = x;
    part->PosY = y;
    if (TPageEntry* entry = TObj::FindPageEntry(part, 0)) {
        entry->PosX = x;
        entry->PosY = y;
    }
}

// Makes an image root 800 x 600 with one page filled with the colour (0xAARRGGBB); the image kind
// must be installed.
inline void PaintGround(TObj& root, uint32_t colour) {
    root.Width = 800;
    root.Height = 600;
    root.Pages.resize(1);
    TImg ground(800, 600);
    ground.Fill(colour);
    ImageObjData(&root)->StorePage(0, ground);
}
