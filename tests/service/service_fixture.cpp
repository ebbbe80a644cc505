/*
 * Sets up the production record tests: a temporary folder removed with its owner, whole-file
 * reading and writing, a FIFO with an open reader, and a station in service mode. The station's
 * record path points into its own folder. A folder or FIFO that cannot be made throws with the
 * errno reason.
 */
#include "tests/service/service_fixture.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "service/service.h"

namespace enc::test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "service_test_XXXXXX").string();
  // mkdtemp replaces the six X in place, so it needs a writable buffer.
  if (::mkdtemp(pattern.data()) == nullptr)
    throw std::filesystem::filesystem_error("mkdtemp",
                                            std::error_code(errno, std::generic_category()));
  dir_ = pattern;
}

TempDir::~TempDir() {
  // The error code keeps remove_all from throwing, which in a destructor would end the program.
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

std::string ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteWholeFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

int MakeFifoWithReader(const std::string& path) {
  if (::mkfifo(path.c_str(), 0600) != 0)
    throw std::filesystem::filesystem_error("mkfifo", path,
                                            std::error_code(errno, std::generic_category()));
  // Without O_NONBLOCK this open would wait until somebody opened the FIFO for writing.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    throw std::filesystem::filesystem_error("open", path,
                                            std::error_code(errno, std::generic_category()));
  return fd;
}

BareStation::BareStation() {
  st.ServiceMode = true;
  st.service.RecordPath = temp.Path("RF71_PAR_Block_NOW.txt").string();
  WireServiceHandlers(st);
}

}  // namespace enc::test
