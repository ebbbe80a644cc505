// Current language of the window's language component.
#pragma once

#include <string>

namespace enc {

struct LangState {
  std::string Lang = "it";  // the component's language code
  int ActiveTable = -1;     // index of the table in force, -1 when none was applied
};

}  // namespace enc
