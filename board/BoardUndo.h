// One-level undo of the board's drawing layer and of the page image that edit mode draws into,
// clearing the layer.
#pragma once

#include <memory>

class TKindImagePages;
class TImg;
class TObj;

// The current picture of an image part's page, of the part's size and centred on it (null when
// it cannot be read).
std::unique_ptr<TImg> ReadPageImage(TKindImagePages& data, TObj* part, int page);
