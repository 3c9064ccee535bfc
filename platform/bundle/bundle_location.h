#pragma once

#include <string>
#include <string_view>

namespace platform {

// The bundle folder of an executable, from the executable's absolute path:
// for ".../X.app/Contents/MacOS/<exe>" it is ".../X.app"; for any other
// executable it is the folder that holds it. Pure: no file-system access.
std::string bundlePathForExecutablePath(std::string_view executablePath);

}  // namespace platform
