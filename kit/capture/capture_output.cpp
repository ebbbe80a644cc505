#include "kit/capture/capture_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace enc::capture {

namespace {

class FileOutput : public CaptureOutput {
 public:
  explicit FileOutput(std::FILE* file) : file_(file) {}
  ~FileOutput() override { std::fclose(file_); }
  FileOutput(const FileOutput&) = delete;
  FileOutput& operator=(const FileOutput&) = delete;

  // Each write is flushed at once, so that a run that ends abruptly leaves a readable file.
  bool Write(const uint8_t* bytes, size_t size) override {
    errno = 0;
    const bool ok = std::fwrite(bytes, 1, size, file_) == size && std::fflush(file_) == 0;
    if (!ok) error_ = errno != 0 ? std::strerror(errno) : "write error";
    return ok;
  }
  std::string Error() const override { return error_; }

 private:
  std::FILE* file_;
  std::string error_;
};

}  // namespace

std::unique_ptr<CaptureOutput> CreateCaptureFile(const std::string& path, std::string& error) {
  errno = 0;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    error = errno != 0 ? std::strerror(errno) : "cannot create the file";
    return nullptr;
  }
  return std::make_unique<FileOutput>(file);
}

}  // namespace enc::capture
