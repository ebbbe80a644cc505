/*
 * Wraps the system's loader behind one handle, with a Windows half and a dlopen half that keep the
 * same rules. Opening first drops whatever was open, and a failure leaves the handle null with the
 * reason stored. Symbol addresses are valid only while the library stays open, so a holder must
 * discard them before or together with the close.
 */
#include "kit/vendor/shared_library.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace enc {

SharedLibrary::~SharedLibrary() {
  Close();
}

#if defined(_WIN32)

bool SharedLibrary::Open(const std::string& name) {
  Close();
  std::wstring wide(name.begin(), name.end());
  // The default directories (the program's own folder, System32, added folders), never the
  // working directory.
  HMODULE module = LoadLibraryExW(wide.c_str(), nullptr,
                                  LOAD_LIBRARY_SEARCH_DEFAULT_DIRS | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) {
    error_ = name + ": cannot load (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  handle_ = reinterpret_cast<void*>(module);
  error_.clear();
  return true;
}

void* SharedLibrary::Symbol(const char* name) const {
  // GetProcAddress is reached only with a module this object has opened.
  if (handle_ == nullptr) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

void SharedLibrary::Close() {
  if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(handle_));
  // Nulling the handle makes a second Close harmless, such as the destructor's after an explicit
  // one. The error text is kept.
  handle_ = nullptr;
}

#else

bool SharedLibrary::Open(const std::string& name) {
  Close();
  // Clears any message left by an earlier loader call, so the one read below belongs to this
  // dlopen.
  dlerror();
  // RTLD_NOW resolves the library's undefined functions here, so an unmet dependency fails the
  // open and not a later call. RTLD_LOCAL keeps its symbols from satisfying other libraries.
  handle_ = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    // dlerror clears its message as it returns it, so it is called once and the pointer kept.
    const char* why = dlerror();
    error_ = why != nullptr ? why : name + ": cannot load";
    return false;
  }
  error_.clear();
  return true;
}

void* SharedLibrary::Symbol(const char* name) const {
  // On some systems dlsym takes a null handle as a search through everything already loaded, so a
  // closed library must be answered here.
  if (handle_ == nullptr) return nullptr;
  return dlsym(handle_, name);
}

void SharedLibrary::Close() {
  if (handle_ != nullptr) dlclose(handle_);
  handle_ = nullptr;
}

#endif

}  // namespace enc
