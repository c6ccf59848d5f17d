// The icon the desktop shows for a file, as a 32 x 32 picture.
#pragma once

#include <string>

#include <QImage>

namespace platform {
// The icon named by iconName (a picture file or a name of the icon theme) when given, else the
// icon of the file's type; a null image when there is none. ARGB32, 32 x 32.
QImage FileIcon32(const std::string& path, const std::string& iconName = {});
} // namespace platform
