// A file that only grows: each text is written whole and forced to the disk before the call
// returns, so that a crash or a power cut loses at most what was being written.
#pragma once

#include <string>

namespace enc::production {

class AppendFile {
 public:
  AppendFile() = default;
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;
  ~AppendFile();

  // Opens or creates the file for appending. `what` names it in errors ("the results file").
  // Anything but a regular file (a FIFO, a device, a folder) is refused at once: opening a FIFO
  // with no reader would wait for ever.
  bool Open(const std::string& path, const std::string& what, std::string& error);
  bool Write(const std::string& text, std::string& error);
  void Close();

  bool IsOpen() const { return fd_ >= 0; }
  bool Empty() const { return size_ == 0; }
  const std::string& Path() const { return path_; }

 private:
  std::string Failure(const std::string& doing) const;
  bool NotRegular(std::string& error);
  int fd_ = -1;
  long long size_ = 0;
  std::string path_;
  std::string what_;
};

}  // namespace enc::production
