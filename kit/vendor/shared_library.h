// A shared library opened at run time, closed when the object goes.
#pragma once

#include <string>

namespace enc {

class SharedLibrary {
 public:
  SharedLibrary() = default;
  ~SharedLibrary();
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  // Opens the library. A bare name is looked up in the system's library search path only; on
  // Windows the working directory is left out of the search. On failure the reason is in Error().
  bool Open(const std::string& name);
  bool IsOpen() const { return handle_ != nullptr; }
  // Address of an exported name, or null.
  void* Symbol(const char* name) const;
  const std::string& Error() const { return error_; }
  void Close();

 private:
  void* handle_ = nullptr;
  std::string error_;
};

}  // namespace enc
