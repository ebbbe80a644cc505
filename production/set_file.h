// Reading and writing a parameter set file. A file is written whole or not at all: a temporary
// file made exclusively beside it, flushed to disk, then renamed over it. Only a regular file (or a
// symbolic link to one) is ever replaced; a FIFO, a device or a folder at the path is refused.
#pragma once

#include <string>

#include "production/parameter_set.h"

namespace enc::production {

// The set the file holds, or why it holds none (the path, then the key it names).
Result<ParameterSet> LoadSetFile(const std::string& path);
Result<> SaveSetFile(const std::string& path, const ParameterSet& set);

}  // namespace enc::production
