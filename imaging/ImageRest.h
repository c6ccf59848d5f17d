// What image parts give back when the program comes to rest.
#pragma once

#include <cstddef>

// Drops the samples of transformed draws that the image parts of every open document keep for
// their next draw (a part drawn again makes them anew, as on its first draw); decoded pages stay.
// Returns how many parts let theirs go.
size_t ReleaseImageSamples();

// Registers ReleaseImageSamples as a release at rest (model/RestTrim). Call once at start-up.
void InstallImageRestRelease();
