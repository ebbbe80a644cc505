// Where a capture goes: a file, or anything a test puts in its place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace enc::capture {

class CaptureOutput {
 public:
  virtual ~CaptureOutput() = default;
  // Writes the bytes through to the medium; false when they could not all be written, with the
  // reason in Error().
  virtual bool Write(const uint8_t* bytes, size_t size) = 0;
  virtual std::string Error() const = 0;
};

// A new file at path (an existing one is replaced); nullptr with the reason when it cannot be made.
std::unique_ptr<CaptureOutput> CreateCaptureFile(const std::string& path, std::string& error);

}  // namespace enc::capture
