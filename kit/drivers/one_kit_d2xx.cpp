/*
 * Filters an inner driver down to the devices with one serial number. Both list calls go through
 * Listed, which reads the inner list afresh each time, so a kit plugged in or removed between them
 * changes the result. OpenEx applies the same serial before passing the call on.
 */
#include "kit/drivers/one_kit_d2xx.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace enc {

namespace {

std::string SerialOf(const FtDeviceListInfoNode& node) {
  // A serial that fills all 16 characters has no terminator, so the length is bounded by the
  // field.
  return std::string(node.SerialNumber, strnlen(node.SerialNumber, sizeof node.SerialNumber));
}

}  // namespace

OneKitD2xx::OneKitD2xx(std::unique_ptr<D2xx> inner, std::string serial)
    : ForwardingD2xx(*inner), owned_(std::move(inner)), serial_(std::move(serial)) {}

FtStatus OneKitD2xx::Listed(std::vector<FtDeviceListInfoNode>& mine) {
  mine.clear();
  uint32_t count = 0;
  FtStatus st = Inner().CreateDeviceInfoList(&count);
  if (st != FT_OK || count == 0) return st;
  std::vector<FtDeviceListInfoNode> all(count);
  st = Inner().GetDeviceInfoList(all.data(), &count);
  if (st != FT_OK) return st;
  // The number of devices may change between the two calls: 3 then 2 drops the blank last entry, 3
  // then 5 keeps the 3 there was room for.
  all.resize(std::min<size_t>(all.size(), count));
  for (const FtDeviceListInfoNode& node : all) {
    if (SerialOf(node) == serial_) mine.push_back(node);
  }
  return FT_OK;
}

FtStatus OneKitD2xx::CreateDeviceInfoList(uint32_t* count) {
  if (count == nullptr) return FT_INVALID_PARAMETER;
  std::vector<FtDeviceListInfoNode> mine;
  const FtStatus st = Listed(mine);
  // On failure the caller's count is left untouched.
  if (st != FT_OK) return st;
  *count = static_cast<uint32_t>(mine.size());
  return FT_OK;
}

FtStatus OneKitD2xx::GetDeviceInfoList(FtDeviceListInfoNode* list, uint32_t* count) {
  if (list == nullptr || count == nullptr) return FT_INVALID_PARAMETER;
  std::vector<FtDeviceListInfoNode> mine;
  const FtStatus st = Listed(mine);
  if (st != FT_OK) return st;
  // As the driver does: at most the caller's room is filled, the count says how many there are.
  std::copy_n(mine.begin(), std::min<size_t>(mine.size(), *count), list);
  *count = static_cast<uint32_t>(mine.size());
  return FT_OK;
}

FtStatus OneKitD2xx::OpenEx(const char* serial, uint32_t flags, FtHandle* handle) {
  // Another site's kit is never opened from here, whatever the caller asks for.
  if ((flags & FT_OPEN_BY_SERIAL_NUMBER) == 0 || serial == nullptr || serial_ != serial) {
    return FT_DEVICE_NOT_FOUND;
  }
  return Inner().OpenEx(serial, flags, handle);
}

}  // namespace enc
