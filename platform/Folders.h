// The user's special folders (XDG) and the colour combo box helper of the platform layer.
#pragma once

#include <cstdint>
#include <string>

class QComboBox;

namespace platform {
// Folder paths without a trailing "/" (UTF-8); empty when the desktop reports none.
std::string DesktopFolder();
std::string DocumentsFolder();
// Pads the combo box to 9 items of one blank, selects the item of the colour (window-system
// order: 0..7 the pure colours, 8 any other) and keeps the colour in its "tag" property.
void SelectColorCBoxItem(QComboBox* comboBox, uint32_t colour);
} // namespace platform
