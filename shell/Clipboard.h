// What the window system's clipboard offers, and the page cache's write-back timer.
#pragma once

// True when the clipboard offers text, an image, a metafile or a file list.
bool ClipboardHasData();
// Starts the 100 ms timer that lets the page cache write dirty pages back (once; only when an
// application object exists).
void StartFileCacheTimer();
