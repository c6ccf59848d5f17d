// The board's pointer handling as the other board units reach it: the main form's repaint of a
// client rectangle and the overlay window's mouse catching.
#pragma once

// The main form repaints a client rectangle from its scene (edit-mode changes of the page image).
void RepaintBoardClientRect(int left, int top, int right, int bottom);
// The overlay window catches all mouse input, or lets it pass.
void CatchOverlayMouse(bool on);
