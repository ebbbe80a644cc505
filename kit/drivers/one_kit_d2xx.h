// A driver that shows only one kit, the one with a given serial number: a site of a production
// line works with its own kit, and the kit search of its station finds no other.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kit/forwarding_d2xx.h"

namespace enc {

class OneKitD2xx : public ForwardingD2xx {
 public:
  OneKitD2xx(std::unique_ptr<D2xx> inner, std::string serial);

  FtStatus CreateDeviceInfoList(uint32_t* count) override;
  FtStatus GetDeviceInfoList(FtDeviceListInfoNode* list, uint32_t* count) override;
  FtStatus OpenEx(const char* serial, uint32_t flags, FtHandle* handle) override;

 private:
  // The inner driver's list with only this kit's entries; false when it could not be read.
  FtStatus Listed(std::vector<FtDeviceListInfoNode>& mine);
  std::unique_ptr<D2xx> owned_;
  std::string serial_;
};

}  // namespace enc
