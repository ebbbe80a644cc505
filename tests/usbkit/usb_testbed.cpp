/*
 * Plays the usbfs side of one USB device for programs running under umockdev. AddDevice builds the
 * sysfs entry and the device node, then attaches a handler whose signal brings the ioctls to
 * Impl::Ioctl under the shared lock. Submit queues a transfer without running it; a reap runs the
 * queued ones on the UsbFunction and hands back one that has ended. A transfer that must wait
 * stays queued with a retry time, and a reap that finds nothing may be answered later by a timer.
 * Once the function reports the device gone, the rest of the queue ends with ENODEV.
 */
#include "tests/usbkit/usb_testbed.h"

#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <umockdev.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <list>

namespace enc::usbkit {

namespace {

constexpr const char* kSysName = "1-1";
// The longest an empty reap is held back while a transfer waits for its time: the program's own
// time-outs are still seen within this.
constexpr int64_t kLongestHoldUs = 2000;

// One transfer the program submitted and has not reaped yet.
struct Urb {
  // The open device node it came through, held so that no later node is taken for it.
  UMockdevIoctlClient* client = nullptr;
  UMockdevIoctlData* urb = nullptr;     // the program's usbdevfs_urb, resolved
  UMockdevIoctlData* buffer = nullptr;  // its data buffer, resolved
  bool done = false;
  int status = 0;
  int actual = 0;
  // On the testbed's clock; the initial 0 makes the first RunWaiting try the transfer at once.
  int64_t retryAtUs = 0;

  usbdevfs_urb& Fields() const { return *reinterpret_cast<usbdevfs_urb*>(urb->data); }
};

// Nulling the pointers lets a second call on the same entry do nothing. Erasing an Urb drops no
// reference by itself, so this must come before the erase.
void Release(Urb& u) {
  if (u.buffer != nullptr) g_object_unref(u.buffer);
  if (u.urb != nullptr) g_object_unref(u.urb);
  if (u.client != nullptr) g_object_unref(u.client);
  u.buffer = nullptr;
  u.urb = nullptr;
  u.client = nullptr;
}

int ErrnoOf(Outcome outcome) {
  return outcome == Outcome::Stall ? EPIPE : ENODEV;
}

}  // namespace

// Ioctl and ReapLater take the lock; the other methods run with it held and must not lock it
// again, since std::mutex is not recursive. Once set, gone is not cleared.
struct UsbTestbed::Impl {
  Impl(Clock& c, std::mutex& l) : clock(c), lock(l) {}
  Clock& clock;
  std::mutex& lock;
  UMockdevTestbed* testbed = nullptr;
  UMockdevIoctlBase* handler = nullptr;
  UsbFunction* function = nullptr;
  std::string sysPath;
  std::list<Urb> urbs;
  UsbmonRecorder* recorder = nullptr;
  bool gone = false;
  int failures = 0;

  gboolean Ioctl(UMockdevIoctlClient* client);
  void Submit(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
  void Reap(UMockdevIoctlClient* client);
  void Discard(UMockdevIoctlClient* client);
  void Run(Urb& u);
  void RunWaiting();
  void EndAll(int status);
  // Tells the recorder a transfer was submitted or has ended.
  void Submitted(const Urb& u);
  void Ended(const Urb& u);
  static gboolean ReapLater(gpointer data);
};

namespace {

struct HeldReap {
  UsbTestbed::Impl* impl;
  UMockdevIoctlClient* client;
};

gboolean OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
  return static_cast<UsbTestbed::Impl*>(self)->Ioctl(client);
}

// A closed device node takes its transfers with it; those of the others stay.
void OnVanished(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
  auto* impl = static_cast<UsbTestbed::Impl*>(self);
  std::lock_guard<std::mutex> hold(impl->lock);
  for (auto it = impl->urbs.begin(); it != impl->urbs.end();) {
    if (it->client != client) {
      ++it;
      continue;
    }
    Release(*it);
    it = impl->urbs.erase(it);
  }
}

}  // namespace

// Executes a submitted transfer on the function, unless it must wait for its time.
void UsbTestbed::Impl::Run(Urb& u) {
  usbdevfs_urb& f = u.Fields();
  auto* data = reinterpret_cast<uint8_t*>(u.buffer->data);
  // A negative length from the program counts as 0 rather than turning into a huge size_t.
  const size_t length = static_cast<size_t>(std::max(0, f.buffer_length));
  // Stall is the answer for whatever no branch below takes: a stopped function, a control buffer
  // under 8 bytes, or a transfer type other than control and bulk.
  Outcome outcome = Outcome::Stall;
  size_t actual = 0;
  if (function->Stopped().empty()) {
    // A control buffer starts with the 8-byte setup packet, and its data stage follows. With a
    // 26-byte buffer 18 bytes are left for data, so a 30-byte answer is cut to 18; actual counts
    // the data without the setup packet.
    if (f.type == USBDEVFS_URB_TYPE_CONTROL && length >= 8) {
      const SetupPacket setup = SetupPacket::From(data);
      const bool in = (setup.requestType & 0x80) != 0;
      std::vector<uint8_t> out;
      if (!in) out.assign(data + 8, data + 8 + std::min<size_t>(setup.length, length - 8));
      std::vector<uint8_t> answer;
      outcome = function->Control(setup, out, answer);
      if (outcome == Outcome::Done) {
        const size_t n = in ? std::min(answer.size(), length - 8) : out.size();
        if (in) std::memcpy(data + 8, answer.data(), n);
        actual = n;
      }
    } else if (f.type == USBDEVFS_URB_TYPE_BULK && (f.endpoint & 0x80) == 0) {
      outcome = function->BulkOut(f.endpoint, data, length, &actual);
    } else if (f.type == USBDEVFS_URB_TYPE_BULK) {
      std::vector<uint8_t> answer;
      outcome = function->BulkIn(f.endpoint, length, answer, &u.retryAtUs);
      if (outcome == Outcome::Done) {
        actual = std::min(answer.size(), length);
        std::memcpy(data, answer.data(), actual);
      }
    }
  }
  // The entry stays open, and RunWaiting tries it again once retryAtUs has come.
  if (outcome == Outcome::Pending) return;
  // The first Gone ends the whole queue. This transfer is marked done before EndAll so that it is
  // passed over there and reported to the recorder once.
  if (outcome == Outcome::Gone && !gone) {
    gone = true;
    u.done = true;
    u.status = -ENODEV;
    Ended(u);
    EndAll(-ENODEV);
    return;
  }
  u.done = true;
  u.status = outcome == Outcome::Done ? 0 : -ErrnoOf(outcome);
  u.actual = static_cast<int>(actual);
  if (outcome != Outcome::Done) ++failures;
  Ended(u);
}

void UsbTestbed::Impl::Submitted(const Urb& u) {
  if (recorder == nullptr) return;
  const usbdevfs_urb& f = u.Fields();
  // The program's address of the urb identifies the transfer, so the recorder can pair this call
  // with the later Completed.
  recorder->Submitted(u.urb->client_addr, f.type, f.endpoint,
                      reinterpret_cast<const uint8_t*>(u.buffer->data),
                      static_cast<size_t>(std::max(0, f.buffer_length)));
}

void UsbTestbed::Impl::Ended(const Urb& u) {
  if (recorder == nullptr) return;
  const usbdevfs_urb& f = u.Fields();
  recorder->Completed(u.urb->client_addr, f.type, f.endpoint, u.status,
                      reinterpret_cast<const uint8_t*>(u.buffer->data),
                      static_cast<size_t>(std::max(0, u.actual)));
}

// Transfers that already ended keep their own result and can still be reaped with it.
void UsbTestbed::Impl::EndAll(int status) {
  for (Urb& u : urbs) {
    if (u.done) continue;
    u.done = true;
    u.status = status;
    u.actual = 0;
    ++failures;
    Ended(u);
  }
}

// Run may call EndAll, which walks the same list; this works because neither adds nor removes
// entries. After EndAll every entry is done, so the rest of this loop does nothing.
void UsbTestbed::Impl::RunWaiting() {
  const int64_t now = clock.NowUs();
  for (Urb& u : urbs) {
    if (!u.done && u.retryAtUs <= now) Run(u);
  }
}

void UsbTestbed::Impl::Submit(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
  GError* error = nullptr;
  UMockdevIoctlData* urbData = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), &error);
  if (urbData == nullptr) {
    g_clear_error(&error);
    umockdev_ioctl_client_complete(client, -1, EFAULT);
    return;
  }
  auto* f = reinterpret_cast<usbdevfs_urb*>(urbData->data);
  const size_t length = static_cast<size_t>(std::max(0, f->buffer_length));
  UMockdevIoctlData* buffer =
      umockdev_ioctl_data_resolve(urbData, offsetof(usbdevfs_urb, buffer), length, &error);
  if (buffer == nullptr) {
    g_clear_error(&error);
    g_object_unref(urbData);
    umockdev_ioctl_client_complete(client, -1, EFAULT);
    return;
  }
  if (gone) {
    g_object_unref(buffer);
    g_object_unref(urbData);
    umockdev_ioctl_client_complete(client, -1, ENODEV);
    return;
  }
  // The transfer runs when the program reaps: what it writes into the program's memory goes back
  // with the reap (a submission carries nothing back).
  urbs.push_back(Urb{static_cast<UMockdevIoctlClient*>(g_object_ref(client)), urbData, buffer});
  Submitted(urbs.back());
  umockdev_ioctl_client_complete(client, 0, 0);
}

// Hands back the first ended transfer of this client in submission order, answers with an error,
// or leaves the request open for ReapLater to answer.
void UsbTestbed::Impl::Reap(UMockdevIoctlClient* client) {
  RunWaiting();
  for (auto it = urbs.begin(); it != urbs.end(); ++it) {
    if (!it->done || it->client != client) continue;
    usbdevfs_urb& f = it->Fields();
    f.status = it->status;
    f.actual_length = it->actual;
    GError* error = nullptr;
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    UMockdevIoctlData* slot = umockdev_ioctl_data_resolve(arg, 0, sizeof(void*), &error);
    g_clear_error(&error);
    if (slot == nullptr) {
      umockdev_ioctl_client_complete(client, -1, EFAULT);
      return;
    }
    // The program gets back the address of its own urb. Status, length and this pointer must be
    // set before the completion, which carries them over, and the entry is released after it.
    umockdev_ioctl_data_set_ptr(slot, 0, it->urb);
    umockdev_ioctl_client_complete(client, 0, 0);
    g_object_unref(slot);
    Release(*it);
    urbs.erase(it);
    return;
  }
  // Checked after the search, so transfers ended by the unplug are delivered first and ENODEV
  // follows when none of this client's is left.
  if (gone) {
    umockdev_ioctl_client_complete(client, -1, ENODEV);
    return;
  }
  // Nothing to reap yet. When a transfer waits for its time, the answer is held back until then
  // (at most kLongestHoldUs): the program would otherwise ask again at once, over and over.
  int64_t due = -1;
  for (const Urb& u : urbs) {
    if (u.client == client && !u.done && (due < 0 || u.retryAtUs < due)) due = u.retryAtUs;
  }
  // A transfer due in 700 us gives a wait of 700, one due in 5000 us gives 2000; without any
  // waiting transfer the answer is EAGAIN at once.
  const int64_t wait = due < 0 ? 0 : std::min(due - clock.NowUs(), kLongestHoldUs);
  if (wait <= 0) {
    umockdev_ioctl_client_complete(client, -1, EAGAIN);
    return;
  }
  // GLib counts in milliseconds here, so the wait is rounded up: 700 us becomes 1 ms, where plain
  // division would give 0 and bring the busy asking back.
  GSource* timer = g_timeout_source_new(static_cast<guint>((wait + 999) / 1000));
  auto* held = new HeldReap{this, static_cast<UMockdevIoctlClient*>(g_object_ref(client))};
  g_source_set_callback(timer, &Impl::ReapLater, held, nullptr);
  g_source_attach(timer, g_main_context_get_thread_default());
  g_source_unref(timer);
}

// Answers a held reap once its timer fires. The lock was released when Ioctl returned, so the
// queue may have changed and is looked at afresh.
gboolean UsbTestbed::Impl::ReapLater(gpointer data) {
  auto* held = static_cast<HeldReap*>(data);
  {
    std::lock_guard<std::mutex> hold(held->impl->lock);
    if (umockdev_ioctl_client_get_connected(held->client)) {
      held->impl->RunWaiting();
      bool any = held->impl->gone;
      for (const Urb& u : held->impl->urbs) any = any || (u.done && u.client == held->client);
      if (any) {
        // Reap is called when it is sure to answer at once; otherwise it could start a new timer,
        // and the hold would outlast kLongestHoldUs.
        held->impl->Reap(held->client);
      } else {
        umockdev_ioctl_client_complete(held->client, -1, EAGAIN);
      }
    }
  }
  g_object_unref(held->client);
  delete held;
  return G_SOURCE_REMOVE;
}

void UsbTestbed::Impl::Discard(UMockdevIoctlClient* client) {
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
  gulong address = 0;
  // This ioctl's argument is the urb's address itself, not a block to resolve, so it is compared
  // with client_addr of the queued entries.
  std::memcpy(&address, arg->data, std::min(sizeof address, static_cast<size_t>(arg->data_len)));
  for (Urb& u : urbs) {
    if (u.client == client && u.urb->client_addr == address && !u.done) {
      // A discarded transfer stays queued and is reaped with ENOENT; one that already ended is
      // refused with EINVAL below and keeps its result.
      u.done = true;
      u.status = -ENOENT;
      u.actual = 0;
      ++failures;
      Ended(u);
      umockdev_ioctl_client_complete(client, 0, 0);
      return;
    }
  }
  umockdev_ioctl_client_complete(client, -1, EINVAL);
}

gboolean UsbTestbed::Impl::Ioctl(UMockdevIoctlClient* client) {
  std::lock_guard<std::mutex> hold(lock);
  const gulong request = umockdev_ioctl_client_get_request(client);
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
  // The transfer requests are handled before the check of gone, because a reap must still deliver
  // what ended when the device went.
  switch (request) {
    case USBDEVFS_SUBMITURB:
      Submit(client, arg);
      return TRUE;
    case USBDEVFS_REAPURB:
    case USBDEVFS_REAPURBNDELAY:
      Reap(client);
      return TRUE;
    case USBDEVFS_DISCARDURB:
      Discard(client);
      return TRUE;
    default:
      break;
  }
  if (gone) {
    umockdev_ioctl_client_complete(client, -1, ENODEV);
    return TRUE;
  }
  switch (request) {
    case USBDEVFS_GET_CAPABILITIES: {
      GError* error = nullptr;
      UMockdevIoctlData* caps = umockdev_ioctl_data_resolve(arg, 0, sizeof(uint32_t), &error);
      g_clear_error(&error);
      if (caps == nullptr) {
        umockdev_ioctl_client_complete(client, -1, EFAULT);
        return TRUE;
      }
      const uint32_t value = USBDEVFS_CAP_BULK_CONTINUATION | USBDEVFS_CAP_NO_PACKET_SIZE_LIM |
                             USBDEVFS_CAP_REAP_AFTER_DISCONNECT;
      std::memcpy(caps->data, &value, sizeof value);
      umockdev_ioctl_client_complete(client, 0, 0);
      g_object_unref(caps);
      return TRUE;
    }
    case USBDEVFS_CLAIMINTERFACE:
    case USBDEVFS_RELEASEINTERFACE:
    case USBDEVFS_DISCONNECT_CLAIM:
    case USBDEVFS_SETCONFIGURATION:
    case USBDEVFS_CLEAR_HALT:
    case USBDEVFS_RESETEP:
    case USBDEVFS_RESET:
      umockdev_ioctl_client_complete(client, 0, 0);
      return TRUE;
    case USBDEVFS_GETDRIVER:
    case USBDEVFS_IOCTL:
      // No kernel driver holds the kit's interfaces.
      umockdev_ioctl_client_complete(client, -1, ENODATA);
      return TRUE;
    default:
      umockdev_ioctl_client_complete(client, -1, ENOTTY);
      return TRUE;
  }
}

UsbTestbed::UsbTestbed(Clock& clock, std::mutex& lock)
    : impl_(std::make_unique<Impl>(clock, lock)) {
  impl_->testbed = umockdev_testbed_new();
  // A machine with USB has the usbfs folder even when nothing is plugged in.
  std::error_code ec;
  std::filesystem::create_directories(RootDir() + "/dev/bus/usb", ec);
}

// The handler is detached before its own reference and the queued transfers are dropped, as its
// callbacks work on that queue.
UsbTestbed::~UsbTestbed() {
  if (impl_->handler != nullptr) {
    GError* error = nullptr;
    umockdev_testbed_detach_ioctl(impl_->testbed, DeviceNode().c_str(), &error);
    g_clear_error(&error);
    g_object_unref(impl_->handler);
  }
  for (Urb& u : impl_->urbs) Release(u);
  g_object_unref(impl_->testbed);
}

std::string UsbTestbed::RootDir() const {
  gchar* root = umockdev_testbed_get_root_dir(impl_->testbed);
  std::string text = root;
  g_free(root);
  return text;
}

void UsbTestbed::SetRecorder(UsbmonRecorder* recorder) {
  std::lock_guard<std::mutex> hold(impl_->lock);
  impl_->recorder = recorder;
}

int UsbTestbed::Failures() const {
  std::lock_guard<std::mutex> hold(impl_->lock);
  return impl_->failures;
}

bool UsbTestbed::AddDevice(const FtdiUsbDevice& descriptors, UsbFunction& function,
                           std::string& error) {
  const KitIdentity& id = descriptors.Identity();
  // The numbers must agree with each other and with DeviceNode: bus 1 and device 2 give 001/002,
  // and usbfs numbers its minors (bus - 1) * 128 + device - 1, here 1, hence 189:1.
  gchar* path = umockdev_testbed_add_device(
      impl_->testbed, "usb", kSysName, nullptr,
      // attributes
      "busnum", "1", "devnum", "2", "speed", "480", "bConfigurationValue", "1", "idVendor", "0403",
      "idProduct", "6010", "bcdDevice", "0700", "bNumConfigurations", "1", "bNumInterfaces", " 2",
      "bMaxPacketSize0", "64", "bDeviceClass", "00", "version", " 2.00", "manufacturer",
      id.manufacturer.c_str(), "product", id.product.c_str(), "serial", id.serial.c_str(), "dev",
      "189:1", nullptr,
      // properties
      "DEVTYPE", "usb_device", "DEVNAME", DeviceNode().c_str(), "BUSNUM", "001", "DEVNUM", "002",
      "PRODUCT", "403/6010/700", "TYPE", "0/0/0", "MAJOR", "189", "MINOR", "1", nullptr);
  if (path == nullptr) {
    error = "umockdev could not add the USB device";
    return false;
  }
  impl_->sysPath = path;
  g_free(path);
  std::vector<uint8_t> blob = descriptors.SysfsDescriptors();
  umockdev_testbed_set_attribute_binary(impl_->testbed, impl_->sysPath.c_str(), "descriptors",
                                        blob.data(), static_cast<gint>(blob.size()));
  // The usbfs node itself: a plain file whose ioctls reach the handler.
  const std::filesystem::path node = RootDir() + DeviceNode();
  std::error_code ec;
  std::filesystem::create_directories(node.parent_path(), ec);
  std::ofstream(node).close();
  // One check covers both steps above, whose own errors are not looked at.
  if (!std::filesystem::exists(node)) {
    error = "the device node " + node.string() + " cannot be made";
    return false;
  }
  // The function and both signals are in place before the attach, since ioctls can arrive from
  // then on.
  impl_->function = &function;
  impl_->handler = umockdev_ioctl_base_new();
  g_signal_connect(impl_->handler, "handle-ioctl", G_CALLBACK(OnIoctl), impl_.get());
  g_signal_connect(impl_->handler, "client-vanished", G_CALLBACK(OnVanished), impl_.get());
  GError* gerror = nullptr;
  if (!umockdev_testbed_attach_ioctl(impl_->testbed, DeviceNode().c_str(), impl_->handler,
                                     &gerror)) {
    error = std::string("umockdev cannot answer the device's ioctls: ") +
            (gerror != nullptr ? gerror->message : "");
    g_clear_error(&gerror);
    return false;
  }
  return true;
}

// Must follow AddDevice, which makes the node. The walk changes directories and sockets but no
// plain files, so the node keeps its mode 0.
void UsbTestbed::DenyAccess() {
  const std::string root = RootDir();
  ::chmod((root + DeviceNode()).c_str(), 0);
  // Another user reads the testbed as it would read /sys and /dev.
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0755);
    // umockdev's preload reaches its ioctl sockets even for an open that was refused.
    if (it->is_socket(ec)) ::chmod(it->path().c_str(), 0666);
  }
  // The program's libudev makes its event socket there, as any user's may in /run.
  ::chmod(root.c_str(), 01777);
}

}  // namespace enc::usbkit
