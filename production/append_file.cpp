#include "production/append_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace enc::production {

AppendFile::~AppendFile() {
  Close();
}

void AppendFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::string AppendFile::Failure(const std::string& doing) const {
  return doing + " " + what_ + " " + path_ + ": " + std::strerror(errno);
}

bool AppendFile::NotRegular(std::string& error) {
  error = "cannot use " + what_ + " " + path_ + ": not a regular file";
  Close();
  return false;
}

bool AppendFile::Open(const std::string& path, const std::string& what, std::string& error) {
  Close();
  path_ = path;
  what_ = what;
  struct stat before {};
  if (::stat(path.c_str(), &before) == 0 && !S_ISREG(before.st_mode)) return NotRegular(error);
  // O_NONBLOCK only so that a FIFO cannot hold the open; it is cleared once the file is known to
  // be a regular one.
  fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
  if (fd_ < 0) {
    error = Failure("cannot open");
    return false;
  }
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    error = Failure("cannot read the size of");
    Close();
    return false;
  }
  if (!S_ISREG(st.st_mode)) return NotRegular(error);
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags >= 0) ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
  size_ = static_cast<long long>(st.st_size);
  return true;
}

bool AppendFile::Write(const std::string& text, std::string& error) {
  if (fd_ < 0) {
    error = what_.empty() ? "the file is not open" : what_ + " is not open";
    return false;
  }
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      error = Failure("cannot write");
      return false;
    }
    done += static_cast<size_t>(n);
  }
  size_ += static_cast<long long>(done);
  if (::fsync(fd_) != 0) {
    error = Failure("cannot flush");
    return false;
  }
  return true;
}

}  // namespace enc::production
