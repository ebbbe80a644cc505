/*
 * Loads the FTDI D2XX library at construction, resolves its calls into one function table and
 * forwards each driver call through it. The table is used only while the loaded flag is set, and
 * that happens only once every name has been found. Each forwarding call checks its pointers
 * first, zeroes its outputs, then checks that the library and handle are usable, so a refused call
 * leaves defined outputs. Device listing alone keeps state between calls: the last count sizes the
 * buffer that the library fills.
 */
#include "kit/vendor/vendor_d2xx.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace enc {

namespace {

constexpr const char* kLibraryTitle = "FTDI D2XX library";
// Extra entries beyond the last count, as a margin if the library writes more than it counted.
constexpr size_t kSpareNodes = 16;

// The slot's own type selects the cast, so each slot must be declared with the exact signature of
// the export it is paired with; nothing checks this at run time.
template <typename Fn>
bool Resolve(const SharedLibrary& library, const char* name, Fn& slot) {
  void* address = library.Symbol(name);
  slot = reinterpret_cast<Fn>(address);
  return address != nullptr;
}

// Reverses the cast made in OpenEx: the FtHandle carries the library's pointer value unchanged.
void* ToVendor(FtHandle handle) {
  return reinterpret_cast<void*>(handle);
}

// Copies a fixed-size text field and makes sure it ends inside the field.
template <size_t N>
void CopyText(char (&to)[N], const char (&from)[N]) {
  // The whole field is copied, then its last byte is overwritten, so a serial number keeps at most
  // 15 characters of its 16 bytes.
  std::memcpy(to, from, N);
  to[N - 1] = '\0';
}

}  // namespace

const char* VendorLibraryName() {
#if defined(_WIN32)
  return "ftd2xx.dll";
#elif defined(__APPLE__)
  return "libftd2xx.dylib";
#else
  return "libftd2xx.so";
#endif
}

VendorD2xx::VendorD2xx() {
  Load(VendorLibraryName());
}

VendorD2xx::VendorD2xx(const VendorLibraryPathForTests& library) {
  // Tested before any load, so a refused path never reaches the system's loader.
  if (!std::filesystem::path(library.path).is_absolute()) {
    Refuse(std::string(kLibraryTitle) + " not loaded: '" + library.path +
           "' is not an absolute path");
    return;
  }
  Load(library.path);
}

// Brings the object back to the unloaded state from any point of loading. The table is emptied
// along with the close because its addresses point into the library. The same text goes to the log
// and to LoadMessage, from which Problem builds its reason.
void VendorD2xx::Refuse(const std::string& why) {
  library_.Close();
  api_ = {};
  loaded_ = false;
  loadMessage_ = why;
  log_.Line(why);
}

void VendorD2xx::Load(const std::string& name) {
  if (!library_.Open(name)) {
    Refuse(std::string(kLibraryTitle) + " not loaded: " + library_.Error());
    return;
  }
  // Filled locally, so the member table never holds a partly resolved set.
  vendor::Api api;
  const char* missing = nullptr;
  // Stops looking after the first missing name, which is the one reported. If FT_Purge is absent,
  // the five names after it are not looked up and the message ends in "has no FT_Purge".
  auto need = [&](const char* symbol, auto& slot) {
    if (missing == nullptr && !Resolve(library_, symbol, slot)) missing = symbol;
  };
  need("FT_CreateDeviceInfoList", api.CreateDeviceInfoList);
  need("FT_GetDeviceInfoList", api.GetDeviceInfoList);
  need("FT_OpenEx", api.OpenEx);
  need("FT_Close", api.Close);
  need("FT_ResetDevice", api.ResetDevice);
  need("FT_GetQueueStatus", api.GetQueueStatus);
  need("FT_Read", api.Read);
  need("FT_Write", api.Write);
  need("FT_Purge", api.Purge);
  need("FT_SetUSBParameters", api.SetUSBParameters);
  need("FT_SetChars", api.SetChars);
  need("FT_SetTimeouts", api.SetTimeouts);
  need("FT_SetLatencyTimer", api.SetLatencyTimer);
  need("FT_SetBitMode", api.SetBitMode);
  if (missing != nullptr) {
    Refuse(std::string(kLibraryTitle) + " not used: " + name + " has no " + missing);
    return;
  }
  api_ = api;
  loaded_ = true;
  loadMessage_ = std::string("driver: ") + kLibraryTitle + " (" + name + ")";
}

// The loaded test comes first: without a library even a 0 handle gives FT_OTHER_ERROR. It also
// keeps callers away from the null entries of an empty table.
FtStatus VendorD2xx::Usable(FtHandle handle) const {
  if (!loaded_) return FT_OTHER_ERROR;
  // No handle is ever 0; the library is not handed a null one.
  if (handle == 0) return FT_INVALID_HANDLE;
  return FT_OK;
}

FtStatus VendorD2xx::CreateDeviceInfoList(uint32_t* count) {
  if (count == nullptr) return FT_INVALID_PARAMETER;
  *count = 0;
  if (!loaded_) return FT_OTHER_ERROR;
  vendor::Dword devices = 0;
  FtStatus status = api_.CreateDeviceInfoList(&devices);
  // Only a successful listing is remembered; after a failed one, the earlier count still sizes the
  // buffer in GetDeviceInfoList.
  if (status == FT_OK) {
    listed_ = true;
    listedCount_ = devices;
  }
  *count = devices;
  return status;
}

FtStatus VendorD2xx::GetDeviceInfoList(FtDeviceListInfoNode* list, uint32_t* count) {
  if (list == nullptr || count == nullptr) return FT_INVALID_PARAMETER;
  // The count is both input and output: the caller's room must be read before it is zeroed.
  const uint32_t room = *count;
  *count = 0;
  if (!loaded_) return FT_OTHER_ERROR;
  if (!listed_) {
    // The library fills its list only from a listing; make one so the count below is right.
    uint32_t ignored = 0;
    // Called for its effect on listedCount_, which is used below; the caller's own count stays 0
    // if this fails.
    FtStatus status = CreateDeviceInfoList(&ignored);
    if (status != FT_OK) return status;
  }
  // Room for the whole listing plus a margin, whatever room the caller has.
  nodes_.assign(size_t{listedCount_} + kSpareNodes, vendor::DeviceListInfoNode{});
  vendor::Dword filled = listedCount_;
  FtStatus status = api_.GetDeviceInfoList(nodes_.data(), &filled);
  // Bounded by what was filled, by the caller's room and by the buffer. With 3 devices listed and
  // room for 2, the buffer has 19 entries, 2 are copied and the count returned is 3, so a caller
  // must not read past its own room.
  const uint32_t usable = std::min<uint32_t>({filled, room, static_cast<uint32_t>(nodes_.size())});
  for (uint32_t i = 0; i < usable; ++i) {
    const vendor::DeviceListInfoNode& from = nodes_[i];
    FtDeviceListInfoNode& to = list[i];
    to.Flags = from.Flags;
    to.Type = from.Type;
    to.ID = from.ID;
    to.LocId = from.LocId;
    CopyText(to.SerialNumber, from.SerialNumber);
    CopyText(to.Description, from.Description);
    to.ftHandle = reinterpret_cast<FtHandle>(from.ftHandle);
  }
  *count = filled;
  return status;
}

// The handle stays 0 unless the library reports success, so using it after a failed open gets
// FT_INVALID_HANDLE from Usable. The cast drops const only because the library declares its
// argument as a plain void pointer.
FtStatus VendorD2xx::OpenEx(const char* serialNumber, uint32_t flags, FtHandle* handle) {
  if (serialNumber == nullptr || handle == nullptr) return FT_INVALID_PARAMETER;
  *handle = 0;
  if (!loaded_) return FT_OTHER_ERROR;
  vendor::Handle opened = nullptr;
  FtStatus status = api_.OpenEx(const_cast<char*>(serialNumber), flags, &opened);
  if (status == FT_OK) *handle = reinterpret_cast<FtHandle>(opened);
  return status;
}

// Open handles are not tracked here, so the caller must drop the handle after closing it; a second
// Close would be passed on to the library.
FtStatus VendorD2xx::Close(FtHandle handle) {
  if (FtStatus refused = Usable(handle); refused != FT_OK) return refused;
  return api_.Close(ToVendor(handle));
}

FtStatus VendorD2xx::ResetDevice(FtHandle handle) {
  if (FtStatus refused = Usable(handle); refused != FT_OK) return refused;
  return api_.ResetDevice(ToVendor(handle));
}

FtStatus VendorD2xx::GetQueueStatus(FtHandle handle, uint32_t* bytesWaiting) {
  if (bytesWaiting == nullptr) return FT_INVALID_PARAMETER;
  *bytesWaiting = 0;
  if (FtStatus refused = Usable(handle); refused != FT_OK) return refused;
  return api_.GetQueueStatus(ToVendor(handle), bytesWaiting);
}

FtStatus VendorD2xx::Read(FtHandle handle, void* buffer, uint32_t bytesToRead,
                          uint32_t* bytesRead) {
  // A null buffer is accepted only for a read of zero bytes. This is tested before the handle, so
  // a bad argument gives FT_INVALID_PARAMETER even when no library is loaded.
  if (bytesRead == nullptr || (buffer == nullptr && bytesToRead > 0)) return FT_INVALID_PARAMETER;
  *bytesRead = 0;
  if (FtStatus refused = Usable(handle); refused != FT_OK) return refused;
  return api_.Read(ToVendor(handle), buffer, bytesToRead, bytesRead);
}

FtStatus VendorD2xx::Write(FtHandle handle, const void* buffer, uint32_t bytesToWrite,
                           uint32_t* bytesWritten) {
  // Same order of checks as Read: a refused handle still leaves the written count at 0.
  if (bytesWritten == nullptr || (buffer == nullptr && bytesToWrite > 0)) {
    return FT_INVALID_PARAMETER;
  }
  *bytesWritten = 0;
  if (FtStatus refused = Usable(handle); refused != FT_OK) return refused;
  // The library's declaration takes a writable buffer; it does not write to it.
  return api_.Write(ToVendor(handle), const_cast<void*>(buffer), bytesToWrite, bytesWritten);
}

FtStatus VendorD2xx::Purge(FtHandle handle, uint32_t mask) {
  if (FtStatus refused = Usable(handle); refused != FT_OK) return refused;
  return api_.Purge(ToVendor(handle), mask);
}

// This and the other settings calls have no outputs to clear; they need only the Usable check, and
// the values pass on unchanged.
FtStatus VendorD2xx::SetUSBParameters(FtHandle handle, uint32_t inTransferSize,
                                      uint32_t outTransferSize) {
  if (FtStatus refused = Usable(handle); refused != FT_OK) return refused;
  return api_.SetUSBParameters(ToVendor(handle), inTransferSize, outTransferSize);
}

FtStatus VendorD2xx::SetChars(FtHandle handle, uint8_t eventChar, uint8_t eventCharEnabled,
                              uint8_t errorChar, uint8_t errorCharEnabled) {
  if (FtStatus refused = Usable(handle); refused != FT_OK) return refused;
  return api_.SetChars(ToVendor(handle), eventChar, eventCharEnabled, errorChar, errorCharEnabled);
}

FtStatus VendorD2xx::SetTimeouts(FtHandle handle, uint32_t readTimeoutMs, uint32_t writeTimeoutMs) {
  if (FtStatus refused = Usable(handle); refused != FT_OK) return refused;
  return api_.SetTimeouts(ToVendor(handle), readTimeoutMs, writeTimeoutMs);
}

FtStatus VendorD2xx::SetLatencyTimer(FtHandle handle, uint8_t timerMs) {
  if (FtStatus refused = Usable(handle); refused != FT_OK) return refused;
  return api_.SetLatencyTimer(ToVendor(handle), timerMs);
}

FtStatus VendorD2xx::SetBitMode(FtHandle handle, uint8_t mask, uint8_t mode) {
  if (FtStatus refused = Usable(handle); refused != FT_OK) return refused;
  return api_.SetBitMode(ToVendor(handle), mask, mode);
}

}  // namespace enc
