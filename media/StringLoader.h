#pragma once
// The numbered texts the media code shows. The application installs its string table; without one every
// id gives "". Any thread.
#include <functional>
#include <string>

namespace media {

void SetStringLoader(std::function<std::string(int)> loader);
std::string LoadString(int id);

}  // namespace media
