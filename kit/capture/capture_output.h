// Where a capture goes: a file, or anything a test puts in its place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "base/result.h"

namespace enc::capture {

class CaptureOutput {
 public:
  virtual ~CaptureOutput() = default;
  // Writes the bytes through to the medium; false when they could not all be written, with the
  // reason in Error(). A write that fails leaves nothing of itself behind.
  virtual bool Write(const uint8_t* bytes, size_t size) = 0;
  virtual std::string Error() const = 0;
  // Bytes written so far: a capture that starts on an output already written to (the next unit
  // of a batch) goes on after what is there, without a second file header.
  virtual uint64_t Written() const = 0;
};

// A new file at path (an existing regular file is emptied); the reason when it cannot be made or
// the path names anything but a regular file (a FIFO, a device, a folder). Never blocks. Once a
// write has failed, every later one fails too: a capture with a gap in it would mislead.
Result<std::unique_ptr<CaptureOutput>> CreateCaptureFile(const std::string& path);

// An output for one part of a longer capture (one unit of a batch) that writes to shared, which
// outlives it.
std::unique_ptr<CaptureOutput> ShareCaptureOutput(std::shared_ptr<CaptureOutput> shared);

}  // namespace enc::capture
