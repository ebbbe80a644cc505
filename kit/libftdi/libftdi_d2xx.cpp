/*
 * Drives FTDI chips through libftdi1 and libusb and hands out numeric handles for their channels.
 * A listing scans the USB devices into a snapshot, OpenEx looks a serial number up there and
 * stores an OpenChannel under a new handle, and the later calls find the channel by that handle.
 * Received bytes go from the chip into the channel's queue, and both GetQueueStatus and Read work
 * on that queue, so whatever resets or purges the chip must empty it too. The snapshot and the
 * handle map have no lock, so calls on one object must come one at a time.
 */
#include "kit/libftdi/libftdi_d2xx.h"

#include <ftdi.h>
#include <libusb.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "kit/libftdi/ftdi_channels.h"
#include "kit/libftdi/receive_queue.h"

namespace enc {

namespace {

// Until the caller sets its own, reads and writes give up after this long: never wait forever.
constexpr uint32_t kDefaultTimeoutMs = 300;
// Also keeps the value well inside the int that libftdi1 takes.
constexpr uint32_t kLongestTransferMs = 60000;
constexpr const char* kNoPermission = "no permission: install the udev rule";

// A steady clock, so that setting the system time cannot stretch or cut short a timed read.
int64_t SteadyNowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// libusb takes a timeout of 0 as no limit, so 0 becomes 1 ms. At the other end 0xFFFFFFFF becomes
// 60000 instead of a negative int.
int TransferTimeout(uint32_t ms) {
  return static_cast<int>(std::clamp<uint32_t>(ms, 1, kLongestTransferMs));
}

std::string UsbPlace(uint8_t bus, uint8_t address) {
  return "USB bus " + std::to_string(bus) + " device " + std::to_string(address);
}

// One string descriptor of an opened device; "" when it has none or it cannot be read.
std::string ReadUsbString(libusb_device_handle* device, uint8_t index) {
  // Index 0 in a USB descriptor means that the device has no such string.
  if (index == 0) return {};
  unsigned char text[256] = {};
  int length = libusb_get_string_descriptor_ascii(device, index, text, sizeof(text) - 1);
  if (length <= 0) return {};
  return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(length));
}

// Clearing first and copying at most N - 1 bytes keeps the field terminated and leaves no old
// bytes behind the text: a 16-character field takes 15.
template <size_t N>
void CopyField(char (&to)[N], const std::string& from) {
  std::memset(to, 0, N);
  std::memcpy(to, from.data(), std::min(from.size(), N - 1));
}

// One channel as the last listing saw it. It holds plain values and no libusb reference, so it
// stays usable after the device list is freed.
struct ListedChannel {
  std::string description;
  std::string serial;
  bool readable = false;  // the names could be read (the device may be opened)
  uint8_t bus = 0;
  uint8_t address = 0;
  uint16_t productId = 0;
  int channel = 0;
  int channels = 1;

  // Compares the place on the bus, not the serial number, which is empty for a device whose names
  // could not be read.
  bool SameChannel(const ListedChannel& other) const {
    return bus == other.bus && address == other.address && channel == other.channel;
  }
};

// Owns the libftdi1 context of one opened channel. Channels still in the map when the driver
// object goes are closed by this destructor. Copying is barred because two owners would free the
// same context.
struct OpenChannel {
  OpenChannel(ftdi_context* context, ListedChannel place)
      : ctx(context),
        where(std::move(place)),
        rx(
            [context](uint8_t* buffer, int room) {
              int got = ftdi_read_data(context, buffer, room);
              // A transfer that timed out brought nothing; the timed read decides when to stop.
              return got == LIBUSB_ERROR_TIMEOUT ? 0 : got;
            },
            SteadyNowMs) {}
  ~OpenChannel() {
    if (ctx != nullptr) {
      ftdi_usb_close(ctx);
      ftdi_free(ctx);
    }
  }
  OpenChannel(const OpenChannel&) = delete;
  OpenChannel& operator=(const OpenChannel&) = delete;

  ftdi_context* ctx;
  ListedChannel where;
  ReceiveQueue rx;
  uint32_t readTimeoutMs = kDefaultTimeoutMs;
};

// Folds every negative libftdi1 result into one status; the exact code is not passed on.
FtStatus FromFtdi(int result) {
  return result < 0 ? FT_IO_ERROR : FT_OK;
}

}  // namespace

struct LibftdiD2xx::Impl {
  DriverLog log;
  std::vector<ListedChannel> listed;
  // Set by a listing that failed as well, so GetDeviceInfoList does not scan again by itself after
  // one.
  bool listedOnce = false;
  Reason problem;  // what the last listing found in the way
  std::map<FtHandle, std::unique_ptr<OpenChannel>> open;
  // Starts at 1 because 0 stands for no handle. Numbers go up and are not given back by Close, so
  // a stale handle is refused instead of reaching a channel opened later.
  FtHandle nextHandle = 1;

  FtStatus List();
  // Sets noPermission to true but does not clear it, so one flag can gather the result of a whole
  // scan.
  void AddDevice(libusb_device* device, uint16_t productId, bool& noPermission);
  std::optional<ListedChannel> FindSerial(const std::string& serial) const;
  bool IsOpen(const ListedChannel& channel, FtHandle* handle) const;
  OpenChannel* Find(FtHandle handle) {
    auto it = open.find(handle);
    return it == open.end() ? nullptr : it->second.get();
  }
};

// Builds the snapshot anew, one product id after the other, so the entries are grouped by chip
// type and not by place on the bus. If a scan fails, the entries found before it stay in the list
// and the status tells of the error.
FtStatus LibftdiD2xx::Impl::List() {
  listed.clear();
  listedOnce = true;
  problem = {};
  ftdi_context* ctx = ftdi_new();
  if (ctx == nullptr) {
    log.Line("libftdi1: USB cannot be used here, no kit can be listed");
    problem = reason::DriverMissing("libftdi1: USB cannot be used here");
    return FT_OTHER_ERROR;
  }
  FtStatus status = FT_OK;
  bool noPermission = false;
  for (uint16_t productId : kFtdiProductIds) {
    ftdi_device_list* devices = nullptr;
    int found = ftdi_usb_find_all(ctx, &devices, kFtdiVendorId, productId);
    if (found < 0) {
      log.Line(std::string("libftdi1: the USB devices cannot be listed: ") +
               ftdi_get_error_string(ctx));
      ftdi_list_free(&devices);
      status = FT_IO_ERROR;
      break;
    }
    for (ftdi_device_list* d = devices; d != nullptr; d = d->next) {
      AddDevice(d->dev, productId, noPermission);
    }
    // The list goes before the context, because its devices belong to the libusb context that
    // ftdi_free shuts down.
    ftdi_list_free(&devices);
  }
  ftdi_free(ctx);
  // Reported after the scan, so several closed devices give one line in the log.
  if (noPermission) {
    log.Line(kNoPermission);
    problem = reason::KitNotPermitted();
  }
  return status;
}

// The product string the kernel read when the device arrived, from sysfs: it needs no access to
// the device itself. Empty when it cannot be read.
std::string SysfsProduct(libusb_device* device) {
  uint8_t ports[8];
  const int depth = libusb_get_port_numbers(device, ports, sizeof ports);
  // Zero is a root hub, which has no port path, and a negative value is an error.
  if (depth <= 0) return {};
  std::string name = std::to_string(libusb_get_bus_number(device)) + "-";
  // Builds the kernel's name for the device: bus 1 with ports 2 and 4 gives "1-2.4".
  for (int i = 0; i < depth; ++i) name += (i == 0 ? "" : ".") + std::to_string(ports[i]);
  std::ifstream file("/sys/bus/usb/devices/" + name + "/product");
  std::string product;
  // If the file did not open, getline leaves the string empty, which is the result for unreadable.
  std::getline(file, product);
  return product;
}

// Opens the device just long enough to read its strings, then adds one entry per channel. A device
// that cannot be opened still gets its entries unless it is known to be no kit, so the operator
// sees that something is attached.
void LibftdiD2xx::Impl::AddDevice(libusb_device* device, uint16_t productId, bool& noPermission) {
  libusb_device_descriptor descriptor{};
  if (libusb_get_device_descriptor(device, &descriptor) != 0) return;
  const uint8_t bus = libusb_get_bus_number(device);
  const uint8_t address = libusb_get_device_address(device);
  std::string product;
  std::string serial;
  bool readable = false;
  libusb_device_handle* handle = nullptr;
  int opened = libusb_open(device, &handle);
  if (opened == LIBUSB_ERROR_ACCESS) {
    // The udev rule opens the kit only: another FTDI device that is closed to us is no kit.
    const std::string known = SysfsProduct(device);
    // An unknown product string counts as a possible kit: a missing permission is better reported
    // once too often than hidden.
    if (!known.empty() && !NamesAKit(known, productId)) return;
    noPermission = true;
  } else if (opened != 0) {
    log.Line("libftdi1: the names of the FTDI device at " + UsbPlace(bus, address) +
             " cannot be read: " + libusb_error_name(opened));
  } else {
    product = ReadUsbString(handle, descriptor.iProduct);
    serial = ReadUsbString(handle, descriptor.iSerialNumber);
    libusb_close(handle);
    readable = true;
  }
  const int channels = FtdiChannelCount(productId);
  // The names are built even when both strings are empty, because they also give the number of
  // entries. An unreadable 0x6010 would otherwise show up as " A" and " B" with serial numbers "A"
  // and "B".
  for (const FtdiChannelName& name : FtdiChannelNames(product, serial, productId)) {
    ListedChannel entry;
    // A device that cannot be opened shows no names rather than made-up ones.
    if (readable) {
      entry.description = name.description;
      entry.serial = name.serial;
    }
    entry.readable = readable;
    entry.bus = bus;
    entry.address = address;
    entry.productId = productId;
    entry.channel = name.channel;
    entry.channels = channels;
    listed.push_back(std::move(entry));
  }
}

// Compares the whole listed serial number, channel letter included, and takes the first match.
// Entries without names are passed over, so an empty serial number cannot pick one of them. The
// result is a copy, because the next listing clears the vector.
std::optional<ListedChannel> LibftdiD2xx::Impl::FindSerial(const std::string& serial) const {
  for (const ListedChannel& entry : listed) {
    if (entry.readable && entry.serial == serial) return entry;
  }
  return std::nullopt;
}

// Leaves *handle alone when the channel is not open, so the caller must set it beforehand.
bool LibftdiD2xx::Impl::IsOpen(const ListedChannel& channel, FtHandle* handle) const {
  for (const auto& [h, device] : open) {
    if (device->where.SameChannel(channel)) {
      if (handle != nullptr) *handle = h;
      return true;
    }
  }
  return false;
}

LibftdiD2xx::LibftdiD2xx() : impl_(std::make_unique<Impl>()) {}
// Defined here because unique_ptr needs the complete Impl to destroy it.
LibftdiD2xx::~LibftdiD2xx() = default;

void LibftdiD2xx::AttachLog(DriverLogSink sink) {
  impl_->log.Attach(std::move(sink));
}

std::string LibftdiD2xx::LibraryVersion() {
  ftdi_version_info info = ftdi_get_library_version();
  // A null pointer must not reach the std::string constructor.
  return info.version_str != nullptr ? info.version_str : "";
}

// Belongs to the last listing, including one that OpenEx started; a failed open does not change
// it.
Reason LibftdiD2xx::Problem() const { return impl_->problem; }

// Scans the bus on every call. The count is set even when the scan fails and then covers the
// entries found so far.
FtStatus LibftdiD2xx::CreateDeviceInfoList(uint32_t* count) {
  if (count == nullptr) return FT_INVALID_PARAMETER;
  FtStatus status = impl_->List();
  *count = static_cast<uint32_t>(impl_->listed.size());
  return status;
}

// Fills the caller's array from the snapshot and scans only if there has been no listing yet, so
// the entries match the count from CreateDeviceInfoList.
FtStatus LibftdiD2xx::GetDeviceInfoList(FtDeviceListInfoNode* list, uint32_t* count) {
  if (list == nullptr || count == nullptr) return FT_INVALID_PARAMETER;
  FtStatus status = impl_->listedOnce ? FT_OK : impl_->List();
  // *count is the room in the array on entry and the full number of channels on return: with room
  // for 2 and 4 channels listed, 2 are filled and 4 is reported.
  const size_t room = *count;
  const size_t fill = std::min(room, impl_->listed.size());
  for (size_t i = 0; i < fill; ++i) {
    const ListedChannel& from = impl_->listed[i];
    FtDeviceListInfoNode& to = list[i];
    to = FtDeviceListInfoNode{};
    FtHandle handle = 0;
    to.Flags = impl_->IsOpen(from, &handle) ? 1u : 0u;  // bit 0: opened
    // Vendor id in the upper half, so a 0x6010 chip gives 0x04036010. Bus 1, device 5 gives LocId
    // 0x0105, which the channels of one chip share.
    to.ID = (uint32_t{kFtdiVendorId} << 16) | from.productId;
    to.LocId = (uint32_t{from.bus} << 8) | from.address;
    CopyField(to.SerialNumber, from.serial);
    CopyField(to.Description, from.description);
    to.ftHandle = handle;
  }
  *count = static_cast<uint32_t>(impl_->listed.size());
  return status;
}

FtStatus LibftdiD2xx::OpenEx(const char* serialNumber, uint32_t flags, FtHandle* handle) {
  if (serialNumber == nullptr || handle == nullptr) return FT_INVALID_PARAMETER;
  *handle = 0;
  // Kits are opened by serial number only.
  if (flags != FT_OPEN_BY_SERIAL_NUMBER) return FT_INVALID_PARAMETER;
  const std::string serial(serialNumber);
  std::optional<ListedChannel> where = impl_->FindSerial(serial);
  // The snapshot may be older than the kit's arrival, so a miss is followed by one new listing.
  // Its status is not needed, as the second search decides.
  if (!where) {
    impl_->List();
    where = impl_->FindSerial(serial);
  }
  if (!where) return FT_DEVICE_NOT_FOUND;
  // Another channel of the same chip may be open already; just this one must be free.
  if (impl_->IsOpen(*where, nullptr)) return FT_DEVICE_NOT_OPENED;

  ftdi_context* ctx = ftdi_new();
  if (ctx == nullptr) {
    impl_->log.Line("libftdi1: USB cannot be used here, " + serial + " is not opened");
    return FT_INSUFFICIENT_RESOURCES;
  }
  // The kernel's serial driver lets go of the channel while we hold it and takes it back after.
  ctx->module_detach_mode = AUTO_DETACH_REATACH_SIO_MODULE;
  // The channel must be chosen before the open call, which claims that interface; libftdi1 refuses
  // to change it on an open device. Channel 2 becomes INTERFACE_C.
  if (where->channels > 1) {
    ftdi_set_interface(ctx, static_cast<ftdi_interface>(INTERFACE_A + where->channel));
  }
  int result = ftdi_usb_open_bus_addr(ctx, where->bus, where->address);
  if (result < 0) {
    impl_->log.Line("libftdi1: " + serial + " cannot be opened: " + ftdi_get_error_string(ctx));
    // Until OpenChannel takes the context over, each failure has to free it by hand. The log line
    // above needs it for the error text, so it goes last.
    ftdi_free(ctx);
    // libftdi1 returns -3 when no device is at that bus and address.
    return result == -3 ? FT_DEVICE_NOT_FOUND : FT_DEVICE_NOT_OPENED;
  }
  ctx->usb_read_timeout = TransferTimeout(kDefaultTimeoutMs);
  ctx->usb_write_timeout = TransferTimeout(kDefaultTimeoutMs);
  // From here the OpenChannel owns ctx. The caller's handle stays 0 on every path that failed
  // before this.
  const FtHandle opened = impl_->nextHandle++;
  impl_->open.emplace(opened, std::make_unique<OpenChannel>(ctx, *where));
  *handle = opened;
  return FT_OK;
}

FtStatus LibftdiD2xx::Close(FtHandle handle) {
  auto it = impl_->open.find(handle);
  if (it == impl_->open.end()) return FT_INVALID_HANDLE;
  OpenChannel& device = *it->second;
  // Closed here and not left to the destructor, because the result is wanted. The pointer is then
  // set to null so that the destructor, run by erase, does not free the context again. The handle
  // is gone even when closing reports an error.
  int result = ftdi_usb_close(device.ctx);
  ftdi_free(device.ctx);
  device.ctx = nullptr;
  impl_->open.erase(it);
  return FromFtdi(result);
}

FtStatus LibftdiD2xx::ResetDevice(FtHandle handle) {
  OpenChannel* device = impl_->Find(handle);
  if (device == nullptr) return FT_INVALID_HANDLE;
  // Bytes from before the reset would otherwise be read as answers to later commands. They are
  // dropped even if the reset itself fails.
  device->rx.Clear();
  return FromFtdi(ftdi_usb_reset(device->ctx));
}

FtStatus LibftdiD2xx::GetQueueStatus(FtHandle handle, uint32_t* bytesWaiting) {
  if (bytesWaiting == nullptr) return FT_INVALID_PARAMETER;
  *bytesWaiting = 0;
  OpenChannel* device = impl_->Find(handle);
  if (device == nullptr) return FT_INVALID_HANDLE;
  // The count comes from a real USB read into the queue, so this call can take as long as a
  // transfer. The bytes stay queued for Read. After an error the count still tells what had
  // arrived earlier.
  int waiting = device->rx.Poll();
  if (waiting < 0) {
    *bytesWaiting = static_cast<uint32_t>(device->rx.Waiting());
    return FT_IO_ERROR;
  }
  *bytesWaiting = static_cast<uint32_t>(waiting);
  return FT_OK;
}

FtStatus LibftdiD2xx::Read(FtHandle handle, void* buffer, uint32_t bytesToRead,
                           uint32_t* bytesRead) {
  if (bytesRead == nullptr || (buffer == nullptr && bytesToRead > 0)) return FT_INVALID_PARAMETER;
  *bytesRead = 0;
  OpenChannel* device = impl_->Find(handle);
  if (device == nullptr) return FT_INVALID_HANDLE;
  // Running out of time is no error: the result is FT_OK with *bytesRead below bytesToRead, so
  // callers must check the count.
  int error =
      device->rx.Take(static_cast<uint8_t*>(buffer), bytesToRead, device->readTimeoutMs, bytesRead);
  return error < 0 ? FT_IO_ERROR : FT_OK;
}

FtStatus LibftdiD2xx::Write(FtHandle handle, const void* buffer, uint32_t bytesToWrite,
                            uint32_t* bytesWritten) {
  if (bytesWritten == nullptr || (buffer == nullptr && bytesToWrite > 0)) {
    return FT_INVALID_PARAMETER;
  }
  *bytesWritten = 0;
  OpenChannel* device = impl_->Find(handle);
  if (device == nullptr) return FT_INVALID_HANDLE;
  if (bytesToWrite == 0) return FT_OK;
  // ftdi_write_data takes an int. A larger request is cut, and the caller sees the rest missing in
  // *bytesWritten.
  const int size = static_cast<int>(std::min<uint32_t>(bytesToWrite, INT_MAX));
  int written = ftdi_write_data(device->ctx, static_cast<const unsigned char*>(buffer), size);
  if (written < 0) return FT_IO_ERROR;
  *bytesWritten = static_cast<uint32_t>(written);
  return FT_OK;
}

FtStatus LibftdiD2xx::Purge(FtHandle handle, uint32_t mask) {
  OpenChannel* device = impl_->Find(handle);
  if (device == nullptr) return FT_INVALID_HANDLE;
  const bool rx = (mask & FT_PURGE_RX) != 0;
  const bool tx = (mask & FT_PURGE_TX) != 0;
  // The local queue is part of the receive side: flushing the chip alone would leave old bytes to
  // be delivered by the next Read.
  if (rx) device->rx.Clear();
  // The flush calls name the directions as the host sees them; the older purge calls of
  // libftdi1 had receive and transmit the other way round.
  if (rx && tx) return FromFtdi(ftdi_tcioflush(device->ctx));
  if (rx) return FromFtdi(ftdi_tciflush(device->ctx));
  if (tx) return FromFtdi(ftdi_tcoflush(device->ctx));
  return FT_OK;
}

FtStatus LibftdiD2xx::SetUSBParameters(FtHandle handle, uint32_t inTransferSize,
                                       uint32_t outTransferSize) {
  OpenChannel* device = impl_->Find(handle);
  if (device == nullptr) return FT_INVALID_HANDLE;
  if (inTransferSize == 0 || outTransferSize == 0) return FT_INVALID_PARAMETER;
  // The read size is set first; if that fails the write size stays as it was.
  FtStatus status = FromFtdi(ftdi_read_data_set_chunksize(device->ctx, inTransferSize));
  if (status != FT_OK) return status;
  return FromFtdi(ftdi_write_data_set_chunksize(device->ctx, outTransferSize));
}

FtStatus LibftdiD2xx::SetChars(FtHandle handle, uint8_t eventChar, uint8_t eventCharEnabled,
                               uint8_t errorChar, uint8_t errorCharEnabled) {
  OpenChannel* device = impl_->Find(handle);
  if (device == nullptr) return FT_INVALID_HANDLE;
  // Stops at the first failure, so the error character may be left unset. MpsseInit passes zeros
  // to switch both off.
  FtStatus status = FromFtdi(ftdi_set_event_char(device->ctx, eventChar, eventCharEnabled));
  if (status != FT_OK) return status;
  return FromFtdi(ftdi_set_error_char(device->ctx, errorChar, errorCharEnabled));
}

FtStatus LibftdiD2xx::SetTimeouts(FtHandle handle, uint32_t readTimeoutMs,
                                  uint32_t writeTimeoutMs) {
  OpenChannel* device = impl_->Find(handle);
  if (device == nullptr) return FT_INVALID_HANDLE;
  // The timed read stops at its own deadline; a single transfer never outlasts it by much.
  device->readTimeoutMs = readTimeoutMs;
  // The queue keeps the exact value while the transfer gets the clamped one: with 0, a Read that
  // lacks bytes makes one attempt of about 1 ms.
  device->ctx->usb_read_timeout = TransferTimeout(readTimeoutMs);
  device->ctx->usb_write_timeout = TransferTimeout(writeTimeoutMs);
  return FT_OK;
}

FtStatus LibftdiD2xx::SetLatencyTimer(FtHandle handle, uint8_t timerMs) {
  OpenChannel* device = impl_->Find(handle);
  if (device == nullptr) return FT_INVALID_HANDLE;
  if (timerMs == 0) return FT_INVALID_PARAMETER;
  return FromFtdi(ftdi_set_latency_timer(device->ctx, timerMs));
}

FtStatus LibftdiD2xx::SetBitMode(FtHandle handle, uint8_t mask, uint8_t mode) {
  OpenChannel* device = impl_->Find(handle);
  if (device == nullptr) return FT_INVALID_HANDLE;
  // Mask and mode go to the chip unchanged. MpsseInit sends FT_BITMODE_RESET before
  // FT_BITMODE_MPSSE.
  return FromFtdi(ftdi_set_bitmode(device->ctx, mask, mode));
}

}  // namespace enc
