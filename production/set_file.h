// Reading and writing a parameter set file. A file is written whole or not at all: a temporary
// file made exclusively beside it, flushed to disk, then renamed over it. Only a regular file (or a
// symbolic link to one) is ever replaced; a FIFO, a device or a folder at the path is refused.
#pragma once

#include <string>

#include "production/parameter_set.h"

namespace enc::production {

bool LoadSetFile(const std::string& path, ParameterSet& set, std::string& error);
bool SaveSetFile(const std::string& path, const ParameterSet& set, std::string& error);

}  // namespace enc::production
