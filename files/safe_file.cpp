#include "files/safe_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <system_error>

namespace enc::files {

namespace {

// Bytes that may still be written; a negative value, the initial state, means no limit.
std::atomic<long long> gWriteBudget{-1};

std::string ErrnoText(int err) {
  return std::error_code(err, std::generic_category()).message();
}

// write(2) under the tests' budget.
ssize_t WriteSome(int fd, const void* data, size_t size) {
  long long budget = gWriteBudget.load();
  if (budget >= 0) {
    if (budget == 0) {
      errno = ENOSPC;
      return -1;
    }
    // With a budget of 5 and a size of 8, 5 bytes are written and the budget drops to 0. WriteAll
    // then asks for the other 3 and gets ENOSPC, like a disk that fills up halfway.
    if (static_cast<unsigned long long>(budget) < size) size = static_cast<size_t>(budget);
  }
  const ssize_t n = ::write(fd, data, size);
  if (n > 0 && budget >= 0) gWriteBudget.fetch_sub(n);
  return n;
}

// "/a/b" gives "/a" and "a" gives ".". "/a" needs its own case, because substr would return an
// empty string for the root.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Makes a rename or a new name durable.
void SyncFolder(const std::string& folder) {
  // Nothing is returned, so a folder that cannot be opened or synced does not turn a finished
  // rename into a failure.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

// The file a write to path must replace: path itself, or the regular file a symbolic link leads
// to. The reason when path names anything else.
Result<std::string> ResolveTarget(const std::string& path) {
  using Target = Result<std::string>;
  if (path.empty()) return Target::Fail(Reason("no file name given"));
  struct stat link {};
  if (::lstat(path.c_str(), &link) != 0) {
    if (errno == ENOENT) return path;
    return Target::Fail(Reason(ErrnoText(errno)));
  }
  if (S_ISREG(link.st_mode)) return path;
  if (!S_ISLNK(link.st_mode)) return Target::Fail(Reason(NotRegularText(link.st_mode)));
  struct stat target {};
  if (::stat(path.c_str(), &target) != 0) {
    return Target::Fail(Reason(errno == ENOENT ? "a symbolic link to a file that does not exist"
                                               : ErrnoText(errno)));
  }
  if (!S_ISREG(target.st_mode)) return Target::Fail(Reason(NotRegularText(target.st_mode)));
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return Target::Fail(Reason(ErrnoText(errno)));
  return std::string(resolved);
}

}  // namespace

std::string NotRegularText(mode_t mode) {
  if (S_ISDIR(mode)) return ErrnoText(EISDIR);
  const char* kind = S_ISFIFO(mode)   ? "a FIFO"
                     : S_ISCHR(mode)  ? "a character device"
                     : S_ISBLK(mode)  ? "a block device"
                     : S_ISSOCK(mode) ? "a socket"
                     : S_ISLNK(mode)  ? "a symbolic link"
                                      : "not a plain file";
  return std::string("not a regular file (") + kind + ")";
}

Result<> CheckRegularTarget(const std::string& path) {
  const Result<std::string> target = ResolveTarget(path);
  if (!target) return Result<>::Fail(target.Why());
  struct stat folder {};
  if (::stat(FolderOf(*target).c_str(), &folder) != 0) {
    return Result<>::Fail(Reason(ErrnoText(errno)));
  }
  if (!S_ISDIR(folder.st_mode)) return Result<>::Fail(Reason(ErrnoText(ENOTDIR)));
  return Done{};
}

Result<OpenedFile> OpenRegular(const std::string& path, bool truncate) {
  using Opened = Result<OpenedFile>;
  struct stat info {};
  if (path.empty()) return Opened::Fail(Reason("no file name given"));
  if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    return Opened::Fail(Reason(NotRegularText(info.st_mode)));
  }
  // O_NONBLOCK so that a FIFO swapped in after the check cannot hold the open; cleared below.
  const int mode = O_WRONLY | O_CLOEXEC | O_NONBLOCK | (truncate ? 0 : O_APPEND);
  OpenedFile opened;
  opened.fd = ::open(path.c_str(), mode);
  if (opened.fd < 0 && errno == ENOENT) {
    opened.fd = ::open(path.c_str(), mode | O_CREAT | O_EXCL, 0644);
    opened.created = opened.fd >= 0;
  }
  if (opened.fd < 0) return Opened::Fail(Reason(ErrnoText(errno)));
  if (::fstat(opened.fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(opened.fd);
    return Opened::Fail(Reason(NotRegularText(info.st_mode)));
  }
  const int flags = ::fcntl(opened.fd, F_GETFL);
  if (flags >= 0) (void)::fcntl(opened.fd, F_SETFL, flags & ~O_NONBLOCK);
  if (truncate && ::ftruncate(opened.fd, 0) != 0) {
    const int err = errno;
    ::close(opened.fd);
    return Opened::Fail(Reason(ErrnoText(err)));
  }
  if (opened.created) SyncFolder(FolderOf(path));
  return opened;
}

bool WriteAll(int fd, const void* data, size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = WriteSome(fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns 0 sets no errno, so EIO is supplied for callers that read it after a
      // false result.
      if (n == 0) errno = EIO;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// sizeBefore must be the file's length before the append, as a failure cuts the file back to it.
// errno is saved first because the clean-up calls may overwrite it.
bool AppendWhole(int fd, std::string_view text, off_t sizeBefore) {
  if (WriteAll(fd, text.data(), text.size()) && ::fsync(fd) == 0) return true;
  const int err = errno;
  // Take the torn part back; the failure being reported already says the text is not there.
  if (::ftruncate(fd, sizeBefore) == 0) (void)::fsync(fd);
  errno = err;
  return false;
}

Result<> ReplaceFile(const std::string& path, std::string_view bytes) {
  const Result<std::string> resolved = ResolveTarget(path);
  if (!resolved) return Result<>::Fail(resolved.Why());
  const std::string& target = *resolved;
  const std::string folder = FolderOf(target);
  // mkostemp creates the name exclusively: a link planted at it is never followed.
  std::string temp = folder + "/." + NameOf(target) + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return Result<>::Fail(Reason(ErrnoText(errno)));
  struct stat old {};
  const mode_t mode = ::stat(target.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
  bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
  int err = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  std::string why;
  if (ok) {
    // The target may have been swapped for something else since it was resolved.
    struct stat now {};
    if (::lstat(target.c_str(), &now) == 0 && !S_ISREG(now.st_mode)) {
      ok = false;
      err = 0;
      why = NotRegularText(now.st_mode);
    } else if (::rename(temp.c_str(), target.c_str()) != 0) {
      ok = false;
      err = errno;
    }
  }
  if (!ok) {
    if (err != 0) why = ErrnoText(err);
    ::unlink(temp.c_str());
    return Result<>::Fail(Reason(why));
  }
  SyncFolder(folder);
  return Done{};
}

// 0 makes the next non-empty write fail at once; a negative value lifts the limit again.
void SetWriteBudgetForTests(long long budget) {
  gWriteBudget.store(budget);
}

}  // namespace enc::files
