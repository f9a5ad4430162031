#pragma once
// Skin pictures by resource id (drawn at build time by tools/skinart into the resources as ":/bmp/<id>.png"),
// and the string table hook.
#include <QIcon>
#include <QImage>

#include <functional>
#include <string>

namespace skin {

// Any thread. The picture of bitmap `id` in Format_RGB32, or a null image when there is none.
QImage LoadBitmap(int id);

// The window icon `id` (16, 32 and 48 px).
QIcon LoadIcon(int id);

// Texts of the string table by id. The application installs its table; without one every id gives "".
void SetStringLoader(std::function<std::string(int)> loader);
std::string LoadString(int id);

}  // namespace skin
