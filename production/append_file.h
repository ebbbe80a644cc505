// A file that only grows: each text is written whole and forced to the disk before the call
// returns, so that a crash or a power cut loses at most what was being written. A write that fails
// part-way (a full disk) is cut back, so the file holds whole lines only.
#pragma once

#include <string>

#include "base/result.h"

namespace enc::production {

class AppendFile {
 public:
  AppendFile() = default;
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;
  ~AppendFile();

  // Opens or creates the file for appending. `what` names it in errors ("the results file").
  // Anything but a regular file (a FIFO, a device, a folder) is refused at once: opening a FIFO
  // with no reader would wait for ever. lineEnd is what ends the file's lines: a file that does not
  // end with one (written by hand, or cut by a crash) gets one before the first new line, so the
  // new line never joins the last one.
  Result<> Open(const std::string& path, const std::string& what,
                const std::string& lineEnd = "\n");
  Result<> Write(const std::string& text);
  void Close();

  bool IsOpen() const { return fd_ >= 0; }
  bool Empty() const { return size_ == 0; }
  const std::string& Path() const { return path_; }

 private:
  std::string Failure(const std::string& doing, int err) const;
  int fd_ = -1;
  long long size_ = 0;
  bool endsOpen_ = false;  // the last line has no line end
  std::string lineEnd_;
  std::string path_;
  std::string what_;
};

}  // namespace enc::production
