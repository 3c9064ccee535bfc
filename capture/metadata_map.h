#pragma once

#include <map>
#include <string>

namespace lensmoor {

// User metadata of one recording: text key to text value. Keys and values are
// 7-bit ASCII by the time they reach a recording (the command loop refuses
// anything else when an entry is added).
using MetadataMap = std::map<std::string, std::string>;

}  // namespace lensmoor
