// Program entry of the window.
#include "qt/program.h"

int main(int argc, char** argv) {
  return enc::qt::RunProgram(argc, argv);
}
