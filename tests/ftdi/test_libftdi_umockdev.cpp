// The libftdi1 cable backend, unmodified, against an FT232R emulated at the usbdevfs level with
// umockdev: libusb enumerates the emulated device from a test sysfs and sends its ioctls to the
// model below, which answers like the chip (string descriptors, FTDI vendor requests, bulk
// transfers with the two modem-status bytes in front of every IN packet). The backend keeps the
// contract of every cable backend (support/cable_contract.h); the tests here look at the chip.
//
// The umockdev preload library must come first in the process, so this binary runs itself
// again under umockdev-wrapper when started without it; for the same reason it stays out of the
// sanitizer builds, whose runtimes also insist on coming first.
#include <errno.h>
#include <gtest/gtest.h>
#include <linux/ioctl.h>
#include <linux/usbdevice_fs.h>
#include <umockdev.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "d2xx_libftdi.h"
#include "programming/d2xx.h"
#include "support/cable_contract.h"

using namespace q7;
using namespace q7::core;
using namespace q7::ftdi;
using namespace q7::test;

namespace {

using Bytes = std::vector<std::uint8_t>;

bool Preloaded() {
  const char* preload = std::getenv("LD_PRELOAD");
  return preload != nullptr && std::strstr(preload, "libumockdev-preload") != nullptr;
}

constexpr const char* kSerial = "FTQ7TEST";
constexpr const char* kSysPath = "/sys/devices/usb1";
constexpr const char* kDevNode = "/dev/bus/usb/001/001";
constexpr int kPacket = 64;  // wMaxPacketSize of both bulk endpoints

// What the emulated FT232R saw and what it will send.
struct Ft232rModel {
  std::mutex mutex;
  bool unplugged = false;
  bool stringsFail = false;  // as when the device node cannot be opened for reading strings
  Bytes replyPerWrite;       // bytes the "device" behind the chip sends after each bulk write
  Bytes bulkOut;
  std::deque<std::uint8_t> pendingIn;
  std::vector<UMockdevIoctlData*> completed;  // submitted URBs waiting to be reaped
  int resets = 0, purgeRx = 0, purgeTx = 0, claims = 0, releases = 0, reattaches = 0;
  int baudValue = -1, lineValue = -1, latency = 16;

  ~Ft232rModel() {
    for (UMockdevIoctlData* urb : completed) umockdev_ioctl_data_unref(urb);
  }
};

Bytes StringDescriptor(const std::string& text) {
  Bytes d = {static_cast<std::uint8_t>(2 + 2 * text.size()), 3};
  for (char c : text) {
    d.push_back(static_cast<std::uint8_t>(c));
    d.push_back(0);
  }
  return d;
}

const Bytes kDeviceDescriptor = {0x12, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x40, 0x03,
                                 0x04, 0x01, 0x60, 0x00, 0x06, 0x01, 0x02, 0x03, 0x01};
const Bytes kConfigDescriptor = {
    0x09, 0x02, 0x20, 0x00, 0x01, 0x01, 0x00, 0xA0, 0x2D,  // configuration
    0x09, 0x04, 0x00, 0x00, 0x02, 0xFF, 0xFF, 0xFF, 0x02,  // vendor-specific interface
    0x07, 0x05, 0x81, 0x02, 0x40, 0x00, 0x00,              // bulk IN 0x81
    0x07, 0x05, 0x02, 0x02, 0x40, 0x00, 0x00};             // bulk OUT 0x02

// Answers one control transfer; returns the data length placed behind the setup packet, or -1
// to stall it.
int Control(Ft232rModel& m, std::uint8_t* buffer, int bufferLength) {
  const std::uint8_t requestType = buffer[0];
  const std::uint8_t request = buffer[1];
  const int value = buffer[2] | (buffer[3] << 8);
  const int length = buffer[6] | (buffer[7] << 8);
  std::uint8_t* data = buffer + 8;
  const int room = std::min(length, bufferLength - 8);
  auto answer = [&](const Bytes& bytes) {
    const int n = std::min<int>(room, static_cast<int>(bytes.size()));
    std::memcpy(data, bytes.data(), static_cast<std::size_t>(n));
    return n;
  };
  if (requestType == 0x80 && request == 6) {  // GET_DESCRIPTOR
    const int type = value >> 8, index = value & 0xFF;
    if (type == 1) return answer(kDeviceDescriptor);
    if (type == 2) return answer(kConfigDescriptor);
    if (type == 3) {
      if (m.stringsFail) return -1;
      if (index == 0) return answer({4, 3, 0x09, 0x04});
      if (index == 1) return answer(StringDescriptor("FTDI"));
      if (index == 2) return answer(StringDescriptor("FT232R USB UART"));
      if (index == 3) return answer(StringDescriptor(kSerial));
    }
    return -1;
  }
  if (requestType == 0x40) {  // FTDI vendor requests, host to device
    switch (request) {
      case 0:  // reset / purge
        if (value == 0) ++m.resets;
        if (value == 1) {
          ++m.purgeRx;
          m.pendingIn.clear();
        }
        if (value == 2) ++m.purgeTx;
        break;
      case 3:
        m.baudValue = value;
        break;
      case 4:
        m.lineValue = value;
        break;
      case 9:
        m.latency = value;
        break;
      default:
        break;
    }
    return 0;
  }
  if (requestType == 0xC0) {  // FTDI vendor requests, device to host
    if (request == 0x0A) return answer({static_cast<std::uint8_t>(m.latency)});
    if (request == 0x05) return answer({0x01, 0x60});
    return answer({0x00, 0x00});
  }
  return 0;
}

// Fills one bulk IN transfer the way the chip does: packets of at most 64 bytes, each starting
// with the two modem-status bytes; with nothing to send, just the status bytes.
int BulkIn(Ft232rModel& m, std::uint8_t* buffer, int bufferLength) {
  int used = 0;
  do {
    if (bufferLength - used < 2) break;
    buffer[used++] = 0x01;
    buffer[used++] = 0x60;
    int payload = 0;
    while (payload < kPacket - 2 && used < bufferLength && !m.pendingIn.empty()) {
      buffer[used++] = m.pendingIn.front();
      m.pendingIn.pop_front();
      ++payload;
    }
    if (payload < kPacket - 2) break;  // a short packet ends the transfer
  } while (!m.pendingIn.empty());
  return used;
}

gboolean HandleIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer user) {
  auto& m = *static_cast<Ft232rModel*>(user);
  std::lock_guard<std::mutex> lock(m.mutex);
  const gulong request = umockdev_ioctl_client_get_request(client);
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);

  switch (request) {
    case USBDEVFS_GET_CAPABILITIES: {
      UMockdevIoctlData* d = umockdev_ioctl_data_resolve(arg, 0, sizeof(guint32), nullptr);
      *reinterpret_cast<guint32*>(d->data) =
          USBDEVFS_CAP_BULK_CONTINUATION | USBDEVFS_CAP_NO_PACKET_SIZE_LIM |
          USBDEVFS_CAP_REAP_AFTER_DISCONNECT | USBDEVFS_CAP_ZERO_PACKET;
      umockdev_ioctl_client_complete(client, 0, 0);
      return TRUE;
    }
    case USBDEVFS_DISCONNECT_CLAIM:
    case USBDEVFS_CLAIMINTERFACE:
      if (m.unplugged) {
        umockdev_ioctl_client_complete(client, -1, ENODEV);
      } else {
        ++m.claims;
        umockdev_ioctl_client_complete(client, 0, 0);
      }
      return TRUE;
    case USBDEVFS_RELEASEINTERFACE:
      ++m.releases;
      umockdev_ioctl_client_complete(client, 0, 0);
      return TRUE;
    case USBDEVFS_IOCTL: {  // the kernel driver being detached or given the device back
      UMockdevIoctlData* d =
          umockdev_ioctl_data_resolve(arg, 0, sizeof(struct usbdevfs_ioctl), nullptr);
      if (reinterpret_cast<struct usbdevfs_ioctl*>(d->data)->ioctl_code ==
          static_cast<int>(USBDEVFS_CONNECT)) {
        ++m.reattaches;
      }
      umockdev_ioctl_client_complete(client, 0, 0);
      return TRUE;
    }
    case USBDEVFS_GETDRIVER:
      umockdev_ioctl_client_complete(client, -1, ENODATA);
      return TRUE;
    case USBDEVFS_SETINTERFACE:
    case USBDEVFS_SETCONFIGURATION:
    case USBDEVFS_CLEAR_HALT:
    case USBDEVFS_RESET:
    case USBDEVFS_RESETEP:
      umockdev_ioctl_client_complete(client, m.unplugged ? -1 : 0, m.unplugged ? ENODEV : 0);
      return TRUE;
    case USBDEVFS_SUBMITURB: {
      if (m.unplugged) {
        umockdev_ioctl_client_complete(client, -1, ENODEV);
        return TRUE;
      }
      // Every transfer completes at once: the answer is written into the client's URB and
      // buffer when this call returns, and the URB waits to be reaped.
      UMockdevIoctlData* urbData =
          umockdev_ioctl_data_resolve(arg, 0, sizeof(struct usbdevfs_urb), nullptr);
      auto* urb = reinterpret_cast<struct usbdevfs_urb*>(urbData->data);
      UMockdevIoctlData* bufferData =
          urb->buffer_length > 0
              ? umockdev_ioctl_data_resolve(urbData, offsetof(struct usbdevfs_urb, buffer),
                                            static_cast<gsize>(urb->buffer_length), nullptr)
              : nullptr;
      std::uint8_t* buffer = bufferData != nullptr ? bufferData->data : nullptr;
      urb->status = 0;
      urb->actual_length = 0;
      if (urb->type == USBDEVFS_URB_TYPE_CONTROL && buffer != nullptr && urb->buffer_length >= 8) {
        const int n = Control(m, buffer, urb->buffer_length);
        if (n < 0) {
          urb->status = -EPIPE;
        } else {
          urb->actual_length = n;
        }
      } else if (urb->type == USBDEVFS_URB_TYPE_BULK && urb->endpoint == 0x02) {
        if (buffer != nullptr)
          m.bulkOut.insert(m.bulkOut.end(), buffer, buffer + urb->buffer_length);
        urb->actual_length = urb->buffer_length;
        m.pendingIn.insert(m.pendingIn.end(), m.replyPerWrite.begin(), m.replyPerWrite.end());
      } else if (urb->type == USBDEVFS_URB_TYPE_BULK && urb->endpoint == 0x81 &&
                 buffer != nullptr) {
        urb->actual_length = BulkIn(m, buffer, urb->buffer_length);
      }
      m.completed.push_back(umockdev_ioctl_data_ref(urbData));
      umockdev_ioctl_client_complete(client, 0, 0);
      return TRUE;
    }
    case USBDEVFS_REAPURB:
    case USBDEVFS_REAPURBNDELAY: {
      if (m.completed.empty()) {
        umockdev_ioctl_client_complete(client, -1, m.unplugged ? ENODEV : EAGAIN);
        return TRUE;
      }
      UMockdevIoctlData* urbData = m.completed.front();
      m.completed.erase(m.completed.begin());
      UMockdevIoctlData* pointer = umockdev_ioctl_data_resolve(arg, 0, sizeof(gpointer), nullptr);
      umockdev_ioctl_data_set_ptr(pointer, 0, urbData);
      umockdev_ioctl_data_unref(urbData);
      umockdev_ioctl_client_complete(client, 0, 0);
      return TRUE;
    }
    case USBDEVFS_DISCARDURB:
      // Everything has completed already; the URB is reaped normally.
      umockdev_ioctl_client_complete(client, -1, EINVAL);
      return TRUE;
    default:
      return FALSE;
  }
}

// One emulated FT232R with the serial kSerial, behind the libftdi1 backend; a backend of the
// contract, and what the tests below look at.
class UmockdevCable {
 public:
  static constexpr const char* kSerial = ::kSerial;

  void SetUp() {
    ASSERT_TRUE(Preloaded()) << "run under umockdev-wrapper";
    m_testbed = umockdev_testbed_new();
    m_handler = umockdev_ioctl_base_new();
    g_signal_connect(m_handler, "handle-ioctl", G_CALLBACK(HandleIoctl), &model);
    // The ioctl handler is attached before the node exists, so the first open already reaches it.
    ASSERT_TRUE(umockdev_testbed_attach_ioctl(m_testbed, kDevNode, m_handler, nullptr));
    AddCable(1, kDeviceDescriptor, kSerial);
    {
      std::lock_guard<std::mutex> lock(model.mutex);
      model.replyPerWrite = ContractAck();
    }
    SetD2xxBackend(&LibftdiBackend());
  }

  void TearDown() {
    SetD2xxBackend(nullptr);
    if (m_testbed != nullptr) g_object_unref(m_testbed);
    if (m_handler != nullptr) g_object_unref(m_handler);
    m_testbed = nullptr;
    m_handler = nullptr;
  }

  // A cable on bus 1 at `devnum` with the given device descriptor (the configuration is the one
  // of the modelled chip). Only devnum 1 answers requests.
  void AddCable(int devnum, const Bytes& deviceDescriptor, const std::string& serial) {
    std::string hex;
    char digits[3];
    for (const Bytes* part : {&deviceDescriptor, &kConfigDescriptor}) {
      for (std::uint8_t b : *part) {
        std::snprintf(digits, sizeof digits, "%02x", b);
        hex += digits;
      }
    }
    char num[4];
    std::snprintf(num, sizeof num, "%03d", devnum);
    const std::string device = std::string() + "P: /devices/usb" + std::to_string(devnum) +
                               "\n"
                               "N: bus/usb/001/" +
                               num +
                               "\n"
                               "E: SUBSYSTEM=usb\n"
                               "E: DEVTYPE=usb_device\n"
                               "E: DRIVER=usb\n"
                               "E: BUSNUM=001\n"
                               "E: DEVNUM=" +
                               num +
                               "\n"
                               "E: DEVNAME=/dev/bus/usb/001/" +
                               num +
                               "\n"
                               "A: idVendor=0403\\n\n"
                               "A: idProduct=6001\\n\n" +
                               (serial.empty() ? std::string() : "A: serial=" + serial + "\\n\n") +
                               "A: busnum=1\\n\n"
                               "A: devnum=" +
                               std::to_string(devnum) +
                               "\\n\n"
                               "A: speed=12\\n\n"
                               "A: bConfigurationValue=1\\n\n"
                               "H: descriptors=" +
                               hex + "\n";
    ASSERT_TRUE(umockdev_testbed_add_from_string(m_testbed, device.c_str(), nullptr));
  }

  void AddCableWithoutSerial() {
    Bytes noSerial = kDeviceDescriptor;
    noSerial[16] = 0;  // iSerialNumber: no string
    AddCable(2, noSerial, "");
  }

  void MakeSerialUnreadable() {
    std::lock_guard<std::mutex> lock(model.mutex);
    model.stringsFail = true;
  }

  FT_HANDLE OpenPulledOut() {
    FT_HANDLE h = nullptr;
    EXPECT_EQ(FT_OpenEx(const_cast<char*>(kSerial), FT_OPEN_BY_SERIAL_NUMBER, &h), FT_OK);
    {
      std::lock_guard<std::mutex> lock(model.mutex);
      model.unplugged = true;
    }
    umockdev_testbed_remove_device(m_testbed, kSysPath);
    return h;
  }

  Bytes Received() {
    std::lock_guard<std::mutex> lock(model.mutex);
    return model.bulkOut;
  }

  Ft232rModel model;

 private:
  UMockdevTestbed* m_testbed = nullptr;
  UMockdevIoctlBase* m_handler = nullptr;
};

INSTANTIATE_TYPED_TEST_SUITE_P(Libftdi, CableContract, UmockdevCable);

class LibftdiUmockdevTest : public ::testing::Test {
 protected:
  void SetUp() override { m_cable.SetUp(); }
  void TearDown() override { m_cable.TearDown(); }

  FT_HANDLE Open() {
    FT_HANDLE h = nullptr;
    EXPECT_EQ(FT_OpenEx(const_cast<char*>(kSerial), FT_OPEN_BY_SERIAL_NUMBER, &h), FT_OK);
    return h;
  }

  UmockdevCable m_cable;
  Ft232rModel& m_model = m_cable.model;
};

TEST_F(LibftdiUmockdevTest, LineSetUpReachesTheChip) {
  FT_HANDLE h = Open();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(FT_Purge(h, FT_PURGE_RX | FT_PURGE_TX), FT_OK);
  EXPECT_EQ(FT_SetTimeouts(h, 200, 200), FT_OK);
  EXPECT_EQ(FT_SetBaudRate(h, 115200), FT_OK);
  EXPECT_EQ(FT_SetDataCharacteristics(h, FT_BITS_8, FT_STOP_BITS_1, FT_PARITY_NONE), FT_OK);
  {
    std::lock_guard<std::mutex> lock(m_model.mutex);
    EXPECT_EQ(m_model.claims, 1);
    EXPECT_GE(m_model.resets, 1);
    EXPECT_EQ(m_model.purgeRx, 1);
    EXPECT_EQ(m_model.purgeTx, 1);
    EXPECT_EQ(m_model.baudValue, 26);      // 3 MHz / 26 = 115385 baud on an FT232R
    EXPECT_EQ(m_model.lineValue, 0x0008);  // 8 data bits, no parity, 1 stop bit
    EXPECT_GE(m_model.latency, 1);
    EXPECT_LE(m_model.latency, 4);
  }
  EXPECT_EQ(FT_Close(h), FT_OK);
  std::lock_guard<std::mutex> lock(m_model.mutex);
  EXPECT_EQ(m_model.releases, 1);
  EXPECT_EQ(m_model.reattaches, 1);  // the kernel serial driver gets the cable back
}

TEST_F(LibftdiUmockdevTest, ReplyLongerThanOnePacketLosesOnlyTheStatusBytes) {
  Bytes reply(150);
  for (std::size_t i = 0; i < reply.size(); ++i) reply[i] = static_cast<std::uint8_t>(0xA0 + i);
  {
    std::lock_guard<std::mutex> lock(m_model.mutex);
    m_model.replyPerWrite = reply;
  }
  FT_HANDLE h = Open();
  ASSERT_NE(h, nullptr);
  Bytes out = ContractFrame();
  DWORD n = 0;
  ASSERT_EQ(FT_Write(h, out.data(), static_cast<DWORD>(out.size()), &n), FT_OK);
  DWORD rx = 0, tx = 0, ev = 0;
  ASSERT_EQ(FT_GetStatus(h, &rx, &tx, &ev), FT_OK);
  EXPECT_EQ(rx, 150u);
  // Reads take what they ask for and leave the rest waiting.
  Bytes first(100), second(100);
  ASSERT_EQ(FT_Read(h, first.data(), 100, &n), FT_OK);
  EXPECT_EQ(n, 100u);
  ASSERT_EQ(FT_Read(h, second.data(), 100, &n), FT_OK);
  EXPECT_EQ(n, 50u);
  first.insert(first.end(), second.begin(), second.begin() + 50);
  EXPECT_EQ(first, reply);
  EXPECT_EQ(FT_Close(h), FT_OK);
}

}  // namespace

int main(int argc, char** argv) {
  // The preload library has to be in the process from its start; without it, start again
  // under the wrapper that puts it there (once: a marker stops a loop if that did not work).
  if (!Preloaded() && std::getenv("Q7_UMOCKDEV_RESTARTED") == nullptr) {
    setenv("Q7_UMOCKDEV_RESTARTED", "1", 1);
    std::vector<char*> args;
    args.push_back(const_cast<char*>("umockdev-wrapper"));
    char self[4096];
    const ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
    if (len > 0) {
      self[len] = '\0';
      args.push_back(self);
    } else {
      args.push_back(argv[0]);
    }
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
#ifdef Q7_UMOCKDEV_WRAPPER
    execv(Q7_UMOCKDEV_WRAPPER, args.data());
#endif
    execvp("umockdev-wrapper", args.data());
    std::perror("umockdev-wrapper");
    return 1;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
