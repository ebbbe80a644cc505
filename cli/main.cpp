// Placeholder entry until the command-line tool lands: prints the design state of the window.
#include <iostream>

#include "kit/clock.h"
#include "ui/form.h"
#include "ui/snapshot.h"

int main() {
  enc::TForm1 form;
  std::cout << enc::ControlsJson(form) << "\n";
  return 0;
}
