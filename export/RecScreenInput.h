// The screen recording's window-system side on X11: keys and buttons through XInput2 raw events
// (every press reaches us, however short, and wakes the wait), the cursor's shape through
// XFixes, and the area's pixels through image requests.
#pragma once

#include <memory>
#include <string>

#include "export/RecScreenRec.h"

class TXRecInput : public TRecInput {
  public:
    TXRecInput();
    ~TXRecInput() override;
    // The connection is up and raw input events arrive.
    bool Ok() const;
    // Cursor shapes can be read (XFixes).
    bool HasCursorShapes() const;
    // Bits per pixel of the screen (8 and less: too few colours to record).
    int ScreenDepth() const;
    TRecFrameFormat FrameFormat() const;

    bool Counts(TRecKey key) override;
    void Wait(int ms) override;
    void Cursor(uint64_t& id, int& x, int& y) override;
    bool CursorShape(uint64_t id, TRecCursorShape& shape) override;

    // Prepares the grab of an area (screen pixels); false when it cannot be read.
    bool SetArea(int left, int top, int width, int height);
    // The area into height x stride bytes (TRecFrameFormat::Stride).
    bool Grab(uint8_t* frame);

  private:
    struct TState;
    std::unique_ptr<TState> D;
};
