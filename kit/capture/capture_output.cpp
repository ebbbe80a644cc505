#include "kit/capture/capture_output.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "files/safe_file.h"

namespace enc::capture {

namespace {

class FileOutput : public CaptureOutput {
 public:
  explicit FileOutput(int fd) : fd_(fd) {}
  ~FileOutput() override { ::close(fd_); }
  FileOutput(const FileOutput&) = delete;
  FileOutput& operator=(const FileOutput&) = delete;

  // Each write reaches the file at once, so that a run that ends abruptly leaves a readable file;
  // one that fails (disk full) is cut back, so no packet is ever left half-written.
  bool Write(const uint8_t* bytes, size_t size) override {
    if (!error_.empty()) return false;
    if (files::WriteAll(fd_, bytes, size)) {
      // Counts whole writes only, which makes it the length to cut back to: after writes of 24 and
      // 100 bytes, a failed third leaves 124.
      written_ += size;
      return true;
    }
    // Taken before ftruncate, which may overwrite errno. EIO stands in for 0 because error_ is
    // also the mark of failure.
    error_ = std::strerror(errno != 0 ? errno : EIO);
    if (::ftruncate(fd_, static_cast<off_t>(written_)) != 0) error_ += " (the file may end early)";
    return false;
  }
  std::string Error() const override { return error_; }
  uint64_t Written() const override { return written_; }

 private:
  int fd_;
  uint64_t written_ = 0;
  std::string error_;
};

class SharedOutput : public CaptureOutput {
 public:
  explicit SharedOutput(std::shared_ptr<CaptureOutput> shared) : shared_(std::move(shared)) {}
  bool Write(const uint8_t* bytes, size_t size) override { return shared_->Write(bytes, size); }
  std::string Error() const override { return shared_->Error(); }
  uint64_t Written() const override { return shared_->Written(); }

 private:
  std::shared_ptr<CaptureOutput> shared_;
};

}  // namespace

Result<std::unique_ptr<CaptureOutput>> CreateCaptureFile(const std::string& path) {
  using Created = Result<std::unique_ptr<CaptureOutput>>;
  const Result<files::OpenedFile> opened = files::OpenRegular(path, /*truncate=*/true);
  if (!opened) return Created::Fail(opened.Why());
  return Created(std::make_unique<FileOutput>(opened->fd));
}

std::unique_ptr<CaptureOutput> ShareCaptureOutput(std::shared_ptr<CaptureOutput> shared) {
  return std::make_unique<SharedOutput>(std::move(shared));
}

}  // namespace enc::capture
