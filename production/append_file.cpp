#include "production/append_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "files/safe_file.h"

namespace enc::production {

AppendFile::~AppendFile() {
  Close();
}

void AppendFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  // The reset to -1 lets Close run again, as from the destructor, without closing a descriptor
  // number that may have been reused.
  fd_ = -1;
}

std::string AppendFile::Failure(const std::string& doing, int err) const {
  return doing + " " + what_ + " " + path_ + ": " + std::strerror(err);
}

Result<> AppendFile::Open(const std::string& path, const std::string& what,
                          const std::string& lineEnd) {
  Close();
  path_ = path;
  what_ = what;
  lineEnd_ = lineEnd;
  const Result<files::OpenedFile> opened = files::OpenRegular(path, false);
  if (!opened) {
    std::string why = opened.Why().en;
    if (why == files::NotRegularText(S_IFDIR)) why = "not a regular file (a folder)";
    const bool kind = why.rfind("not a regular file", 0) == 0;
    return Result<>::Fail(
        Reason((kind ? "cannot use " : "cannot open ") + what_ + " " + path_ + ": " + why));
  }
  fd_ = opened->fd;
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    const Reason failed(Failure("cannot read the size of", errno));
    Close();
    return Result<>::Fail(failed);
  }
  size_ = static_cast<long long>(st.st_size);
  endsOpen_ = false;
  if (size_ > 0) {
    // The file is open for writing only: its last byte is read through a second descriptor, if it
    // is still the same file.
    const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat same {};
    char last = '\n';
    if (reader >= 0 && ::fstat(reader, &same) == 0 && same.st_ino == st.st_ino &&
        same.st_dev == st.st_dev && ::pread(reader, &last, 1, static_cast<off_t>(size_ - 1)) == 1) {
      endsOpen_ = last != '\n';
    }
    if (reader >= 0) ::close(reader);
  }
  return Done{};
}

Result<> AppendFile::Write(const std::string& text) {
  if (fd_ < 0) {
    return Result<>::Fail(Reason(what_.empty() ? "the file is not open" : what_ + " is not open"));
  }
  // If the file ends with the bare line a,b and lineEnd_ is a single newline, writing c,d and a
  // newline sends five bytes, the first of them ending the old line.
  const std::string whole = endsOpen_ ? lineEnd_ + text : text;
  if (!files::AppendWhole(fd_, whole, static_cast<off_t>(size_))) {
    return Result<>::Fail(Reason(Failure("cannot write", errno)));
  }
  size_ += static_cast<long long>(whole.size());
  endsOpen_ = false;
  return Done{};
}

}  // namespace enc::production
