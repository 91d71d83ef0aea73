// The production cable backend over libftdi1.
#include "d2xx_libftdi.h"

#include <ftdi.h>
#include <libusb.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "handle_table.h"

namespace q7::ftdi {

using namespace q7::core;

namespace {

// FTDI's vendor id; with vendor and product 0, ftdi_usb_find_all matches exactly this vendor
// with the product ids 0x6001 (FT232R/FT245R), 0x6010 (FT2232), 0x6011 (FT4232), 0x6014
// (FT232H) and 0x6015 (FT-X), in the order the bus lists them.
constexpr int kFindAllFtdiProducts = 0;

// Bytes kept ahead of the caller at most; the device sends a few bytes per frame, so this
// only matters against a cable that streams garbage while nobody reads.
constexpr std::size_t kReadAheadLimit = 64 * 1024;
constexpr int kReadChunk = 4096;
constexpr int kSerialMax = 256;

struct ContextDeleter {
  void operator()(ftdi_context* ctx) const { ftdi_free(ctx); }
};
using ContextPtr = std::unique_ptr<ftdi_context, ContextDeleter>;

struct DeviceList {
  ftdi_device_list* head = nullptr;
  ~DeviceList() { ftdi_list_free(&head); }
};

// The serial of one listed device, or false when it cannot be read (no access to the device
// node, or a device without a serial string).
bool ReadSerial(ftdi_context* ctx, libusb_device* dev, std::string* serial) {
  char text[kSerialMax] = {};
  if (ftdi_usb_get_strings2(ctx, dev, nullptr, 0, nullptr, 0, text, sizeof text) < 0) {
    return false;
  }
  text[kSerialMax - 1] = '\0';
  *serial = text;
  return true;
}

// Whether the device descriptor names a serial number string at all (known without opening it).
bool HasSerial(libusb_device* dev) {
  libusb_device_descriptor descriptor{};
  return libusb_get_device_descriptor(dev, &descriptor) == 0 && descriptor.iSerialNumber != 0;
}

// One open cable: its own libftdi context, and what was read from it ahead of the caller.
struct Cable {
  ContextPtr ctx;
  std::vector<std::uint8_t> readAhead;
};

class LibftdiD2xx : public ID2xxBackend {
 public:
  FT_STATUS ListSerials(std::vector<std::string>* serials, SerialGaps* gaps) override {
    serials->clear();
    *gaps = {};
    // Listing runs on its own context so it never disturbs a handle the worker is using.
    ContextPtr ctx(ftdi_new());
    if (!ctx) return FT_INSUFFICIENT_RESOURCES;
    DeviceList list;
    const int found =
        ftdi_usb_find_all(ctx.get(), &list.head, kFindAllFtdiProducts, kFindAllFtdiProducts);
    if (found < 0) return FT_IO_ERROR;
    for (ftdi_device_list* item = list.head; item != nullptr; item = item->next) {
      std::string serial;
      if (!HasSerial(item->dev)) {
        serials->emplace_back();
        ++gaps->absent;
      } else if (ReadSerial(ctx.get(), item->dev, &serial)) {
        serials->push_back(serial);
      } else {
        serials->emplace_back();
        ++gaps->unreadable;
      }
    }
    return FT_OK;
  }

  FT_STATUS OpenBySerial(const std::string& serial, FT_HANDLE* handle) override {
    *handle = nullptr;
    if (serial.empty()) return FT_DEVICE_NOT_FOUND;
    ContextPtr ctx(ftdi_new());
    if (!ctx) return FT_INSUFFICIENT_RESOURCES;
    // Detach the kernel's serial driver while we hold the cable and give it back on close.
    ctx->module_detach_mode = AUTO_DETACH_REATACH_SIO_MODULE;
    DeviceList list;
    if (ftdi_usb_find_all(ctx.get(), &list.head, kFindAllFtdiProducts, kFindAllFtdiProducts) < 0) {
      return FT_IO_ERROR;
    }
    // Open the device whose serial matches exactly; a device we cannot read is skipped rather
    // than ending the search.
    libusb_device* match = nullptr;
    for (ftdi_device_list* item = list.head; item != nullptr; item = item->next) {
      std::string found;
      if (ReadSerial(ctx.get(), item->dev, &found) && found == serial) {
        match = item->dev;
        break;
      }
    }
    if (match == nullptr) return FT_DEVICE_NOT_FOUND;
    if (ftdi_usb_open_dev(ctx.get(), match) < 0) return FT_DEVICE_NOT_OPENED;
    // Not essential: a cable that refuses it still works, only slower to answer.
    ftdi_set_latency_timer(ctx.get(), kLatencyMs);

    *handle = m_cables.Add(Cable{std::move(ctx), {}});
    return FT_OK;
  }

  FT_STATUS Purge(FT_HANDLE handle, ULONG mask) override {
    return m_cables.With(handle, [&](Cable& h) -> FT_STATUS {
      const bool rx = (mask & FT_PURGE_RX) != 0;
      const bool tx = (mask & FT_PURGE_TX) != 0;
      int rc = 0;
      if (rx && tx) {
        rc = ftdi_tcioflush(h.ctx.get());
      } else if (rx) {
        rc = ftdi_tciflush(h.ctx.get());
      } else if (tx) {
        rc = ftdi_tcoflush(h.ctx.get());
      }
      if (rx) h.readAhead.clear();
      return rc < 0 ? FT_IO_ERROR : FT_OK;
    });
  }

  FT_STATUS SetTimeouts(FT_HANDLE handle, ULONG readMs, ULONG writeMs) override {
    return m_cables.With(handle, [&](Cable& h) -> FT_STATUS {
      h.ctx->usb_read_timeout = static_cast<int>(std::min<ULONG>(readMs, 0x7FFFFFFF));
      h.ctx->usb_write_timeout = static_cast<int>(std::min<ULONG>(writeMs, 0x7FFFFFFF));
      return FT_OK;
    });
  }

  FT_STATUS SetBaudRate(FT_HANDLE handle, ULONG baud) override {
    return m_cables.With(handle, [&](Cable& h) -> FT_STATUS {
      if (baud == 0 || baud > 0x7FFFFFFF) return FT_INVALID_PARAMETER;
      const int rc = ftdi_set_baudrate(h.ctx.get(), static_cast<int>(baud));
      if (rc == -1) return FT_INVALID_PARAMETER;
      return rc < 0 ? FT_IO_ERROR : FT_OK;
    });
  }

  FT_STATUS SetDataCharacteristics(FT_HANDLE handle, UCHAR bits, UCHAR stop,
                                   UCHAR parity) override {
    return m_cables.With(handle, [&](Cable& h) -> FT_STATUS {
      if ((bits != 7 && bits != 8) || (stop != FT_STOP_BITS_1 && stop != 2) || parity > 4) {
        return FT_INVALID_PARAMETER;
      }
      const int rc = ftdi_set_line_property(h.ctx.get(), bits == 8 ? BITS_8 : BITS_7,
                                            stop == FT_STOP_BITS_1 ? STOP_BIT_1 : STOP_BIT_2,
                                            static_cast<ftdi_parity_type>(parity));
      return rc < 0 ? FT_IO_ERROR : FT_OK;
    });
  }

  FT_STATUS Write(FT_HANDLE handle, const void* data, DWORD size, DWORD* written) override {
    *written = 0;
    return m_cables.With(handle, [&](Cable& h) -> FT_STATUS {
      if (size == 0) return FT_OK;
      if (size > 0x7FFFFFFF) return FT_INVALID_PARAMETER;
      const int rc = ftdi_write_data(h.ctx.get(), static_cast<const unsigned char*>(data),
                                     static_cast<int>(size));
      if (rc < 0) return FT_IO_ERROR;
      *written = static_cast<DWORD>(rc);
      return FT_OK;
    });
  }

  FT_STATUS GetStatus(FT_HANDLE handle, DWORD* rxBytes, DWORD* txBytes,
                      DWORD* eventStatus) override {
    *rxBytes = 0;
    *txBytes = 0;
    *eventStatus = 0;
    return m_cables.With(handle, [&](Cable& h) -> FT_STATUS {
      const FT_STATUS status = Fill(h);
      *rxBytes = static_cast<DWORD>(h.readAhead.size());
      return status;
    });
  }

  FT_STATUS Read(FT_HANDLE handle, void* buffer, DWORD size, DWORD* read) override {
    *read = 0;
    return m_cables.With(handle, [&](Cable& h) -> FT_STATUS {
      FT_STATUS status = FT_OK;
      if (h.readAhead.empty() && size > 0) status = Fill(h);
      const std::size_t n = std::min<std::size_t>(size, h.readAhead.size());
      if (n > 0) {
        std::memcpy(buffer, h.readAhead.data(), n);
        h.readAhead.erase(h.readAhead.begin(),
                          h.readAhead.begin() + static_cast<std::ptrdiff_t>(n));
      }
      *read = static_cast<DWORD>(n);
      return n > 0 ? FT_OK : status;
    });
  }

  FT_STATUS Close(FT_HANDLE handle) override {
    return m_cables.Close(handle, [](Cable& h) {
      // Releases the interface and lets the kernel's serial driver have the cable back; a cable
      // that has gone is released all the same.
      ftdi_usb_close(h.ctx.get());
      return FT_OK;
    });
  }

 private:
  // libftdi has no "bytes waiting" query: one read pulls in whatever the chip holds (it
  // returns 0 when only the two modem-status bytes came) and keeps it for the next Read.
  static FT_STATUS Fill(Cable& h) {
    if (h.readAhead.size() >= kReadAheadLimit) return FT_OK;
    unsigned char chunk[kReadChunk];
    const int want =
        static_cast<int>(std::min<std::size_t>(sizeof chunk, kReadAheadLimit - h.readAhead.size()));
    const int rc = ftdi_read_data(h.ctx.get(), chunk, want);
    if (rc < 0) return FT_IO_ERROR;
    h.readAhead.insert(h.readAhead.end(), chunk, chunk + rc);
    return FT_OK;
  }

  HandleTable<Cable> m_cables;
};

}  // namespace

ID2xxBackend& LibftdiBackend() {
  static LibftdiD2xx backend;
  return backend;
}

}  // namespace q7::ftdi
