// The Windows cable backend, unmodified, through the core's D2XX-style operations, against the
// test cable driver: a library built under the driver's name (ftd2xx.dll) with the simulated
// cable and device behind its exports, placed next to this program. The backend loads it at run
// time exactly as it loads the vendor's library. The backend keeps the contract of every cable
// backend (support/cable_contract.h); the tests here look at what reaches the driver.
//
// Built a second time, with Q7_WITHOUT_DRIVER, into a folder of its own that holds no driver
// library: there the backend must report the driver as missing, even with the library present
// in the current folder and on PATH.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "cable_backend.h"
#include "d2xx_dll.h"
#include "programming/cable_list.h"
#include "programming/d2xx.h"
#include "programming/link_schedule.h"

#ifndef Q7_WITHOUT_DRIVER
#include "programming/config_image.h"
#include "programming/frame.h"
#include "support/cable_contract.h"
#include "support/d2xx_sim.h"
#include "support/d2xx_sim_dll.h"
#include "support/slot_builder.h"
#endif

using namespace q7;
using namespace q7::core;

namespace {

struct Listing {
  FT_STATUS status = FT_OTHER_ERROR;
  DWORD count = 0;
  std::vector<std::string> serials;  // the buffers filled, at most four
  SerialGaps gaps;
  SerialBuffers buffers{};
};

// Lists the way Start does: four buffers, then the gaps of that listing.
Listing List() {
  Listing l;
  l.status = ListCables(l.buffers, &l.count);
  l.gaps = D2xxSerialGaps();
  for (DWORD i = 0; i < l.count && i < static_cast<DWORD>(kListedCables); ++i)
    l.serials.emplace_back(l.buffers[i].data());
  return l;
}

FT_STATUS Open(const std::string& serial, FT_HANDLE* handle) {
  std::string text = serial;
  return FT_OpenEx(text.data(), FT_OPEN_BY_SERIAL_NUMBER, handle);
}

std::wstring FolderOf(const std::wstring& path) {
  const std::size_t cut = path.find_last_of(L"\\/");
  return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut);
}

std::wstring ProgramFolder() {
  wchar_t path[MAX_PATH] = {};
  const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  return FolderOf(std::wstring(path, n));
}

// Installs the backend this build uses for its cables.
class BackendTest : public ::testing::Test {
 protected:
  void SetUp() override { SetD2xxBackend(&ftdi::CableBackend()); }
  void TearDown() override { SetD2xxBackend(nullptr); }
};

#ifndef Q7_WITHOUT_DRIVER

using Bytes = std::vector<std::uint8_t>;
using namespace q7::test;
using Reply = SimulatedD2xx::Reply;

// The test driver's own two functions, found the way the backend finds the others; the library
// is the one the backend loads (same name, same folder), so both see the same cables.
class TestDriver {
 public:
  TestDriver() {
    HMODULE module =
        ::LoadLibraryExW(ftdi::kD2xxLibraryName, nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR);
    if (module == nullptr) return;
    m_set = reinterpret_cast<Q7SimSetScenarioFn>(
        reinterpret_cast<void*>(::GetProcAddress(module, "Q7Sim_SetScenario")));
    m_observe = reinterpret_cast<Q7SimObserveFn>(
        reinterpret_cast<void*>(::GetProcAddress(module, "Q7Sim_Observe")));
  }

  bool Found() const { return m_set != nullptr && m_observe != nullptr; }
  void Set(const Q7SimScenario& scenario) const { m_set(&scenario); }
  Q7SimObserved Observe() const {
    Q7SimObserved o{};
    m_observe(&o);
    return o;
  }

 private:
  Q7SimSetScenarioFn m_set = nullptr;
  Q7SimObserveFn m_observe = nullptr;
};

const TestDriver& Driver() {
  static const TestDriver driver;
  return driver;
}

constexpr const char* kCableA = "FTQ7A001";
constexpr const char* kCableB = "FTQ7B002";

struct CableSpec {
  const char* serial;
  Q7SimCableKind kind = kQ7SimCableNormal;
};

Q7SimScenario Scenario(std::initializer_list<CableSpec> cables, Reply reply = Reply::kAckAtOnce,
                       int unplugAfterWrites = -1) {
  Q7SimScenario s{};
  for (const CableSpec& c : cables) {
    Q7SimCable& cable = s.cables[s.cableCount++];
    std::strncpy(cable.serial, c.serial, sizeof cable.serial - 1);
    cable.kind = c.kind;
  }
  s.reply = static_cast<std::int32_t>(reply);
  s.unplugAfterWrites = unplugAfterWrites;
  return s;
}

// A frame the way a run builds it: a stored record's configuration image behind the command
// byte, the CRC behind both.
struct Frame {
  TxFrameBytes bytes{};
  DWORD size = 0;
  std::uint16_t crc = 0;
};

Frame RecordFrame() {
  auto slot = test::SlotBuilder()
                  .Used()
                  .Code(1201)
                  .U8(CordMaskA, 0x3F)
                  .Text(IPdns1, "10.0.0.1")
                  .U16(PortServ1, 6000)
                  .bytes;
  const ConfigImage image = BuildConfigImage(slot.data(), 0x1234);
  Frame f;
  f.crc = BuildFrame(image.bytes.data(), image.length, f.bytes);
  f.size = static_cast<DWORD>(image.length + kFrameOverhead);
  return f;
}

// The backend over the test driver, as a backend of the contract.
class DllCable {
 public:
  static constexpr const char* kSerial = kCableA;

  void SetUp() {
    ASSERT_TRUE(Driver().Found()) << "the test driver library is not next to the program";
    Driver().Set(Scenario({{kCableA}}));
    SetD2xxBackend(&ftdi::CableBackend());
  }
  void TearDown() { SetD2xxBackend(nullptr); }
  void AddCableWithoutSerial() { Driver().Set(Scenario({{kCableA}, {"", kQ7SimCableNoSerial}})); }
  void MakeSerialUnreadable() { Driver().Set(Scenario({{kCableA, kQ7SimCableOpenedElsewhere}})); }
  FT_HANDLE OpenPulledOut() {
    // The driver pulls the cable out once it has been opened and taken no frame.
    Driver().Set(Scenario({{kCableA}}, Reply::kAckAtOnce, 0));
    FT_HANDLE h = nullptr;
    EXPECT_EQ(Open(kCableA, &h), FT_OK);
    return h;
  }
  Bytes Received() const {
    const Q7SimObserved seen = Driver().Observe();
    if (seen.framesWritten != 1) return {};
    return Bytes(seen.lastFrame, seen.lastFrame + seen.lastFrameSize);
  }
};

INSTANTIATE_TYPED_TEST_SUITE_P(D2xxDll, CableContract, DllCable);

class D2xxDllTest : public BackendTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Driver().Found()) << "the test driver library is not next to the program";
    Driver().Set(Scenario({{kCableA}}));
    BackendTest::SetUp();
  }

  // Opens `serial` and sets the line up as a run does.
  FT_HANDLE OpenAndSetUp(const std::string& serial) {
    FT_HANDLE h = nullptr;
    EXPECT_EQ(Open(serial, &h), FT_OK);
    if (h == nullptr) return nullptr;
    EXPECT_EQ(FT_Purge(h, FT_PURGE_RX | FT_PURGE_TX), FT_OK);
    EXPECT_EQ(FT_SetTimeouts(h, kTimeoutMs, kTimeoutMs), FT_OK);
    EXPECT_EQ(FT_SetBaudRate(h, kBaudRate), FT_OK);
    EXPECT_EQ(FT_SetDataCharacteristics(h, FT_BITS_8, FT_STOP_BITS_1, FT_PARITY_NONE), FT_OK);
    return h;
  }

  // Writes the frame, then polls the status as a run does (at most its nine polls) and reads what
  // waits. Any failing call ends the exchange with its status.
  FT_STATUS Exchange(FT_HANDLE h, Frame& frame, Bytes* reply) {
    reply->clear();
    DWORD written = 0;
    if (FT_STATUS s = FT_Write(h, frame.bytes.data(), frame.size, &written); s != FT_OK) return s;
    EXPECT_EQ(written, frame.size);
    DWORD waiting = 0;
    for (int poll = 0; poll < kPolls && waiting == 0; ++poll) {
      DWORD tx = 0, events = 0;
      if (FT_STATUS s = FT_GetStatus(h, &waiting, &tx, &events); s != FT_OK) return s;
    }
    if (waiting == 0) return FT_OK;
    reply->resize(kRxBufferSize);
    DWORD got = 0;
    const FT_STATUS s = FT_Read(h, reply->data(), waiting, &got);
    reply->resize(got);
    return s;
  }
};

TEST_F(D2xxDllTest, ListsSerialsAndTellsWhyACableHasNone) {
  struct Case {
    const char* name;
    Q7SimScenario scenario;
    DWORD count;
    std::vector<std::string> serials;
    int unreadable;
    int absent;
    CableChoice choice;  // with no cable remembered
  };
  const Case cases[] = {
      {"none", Scenario({}), 0, {}, 0, 0, CableChoice::kNone},
      {"two", Scenario({{kCableA}, {kCableB}}), 2, {kCableA, kCableB}, 0, 0, CableChoice::kUse},
      {"one without a serial",
       Scenario({{"", kQ7SimCableNoSerial}, {kCableB}}),
       2,
       {"", kCableB},
       0,
       1,
       CableChoice::kNoSerial},
      {"one held by another program",
       Scenario({{"FTQ7BUSY", kQ7SimCableOpenedElsewhere}, {kCableB}}),
       2,
       {"", kCableB},
       1,
       0,
       CableChoice::kUnreadable},
      {"five: four buffers filled, five counted",
       Scenario({{"FTQ7C001"}, {"FTQ7C002"}, {"FTQ7C003"}, {"FTQ7C004"}, {"FTQ7C005"}}),
       5,
       {"FTQ7C001", "FTQ7C002", "FTQ7C003", "FTQ7C004"},
       0,
       0,
       CableChoice::kUse},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Driver().Set(c.scenario);
    const Listing l = List();
    ASSERT_EQ(l.status, FT_OK);
    EXPECT_EQ(l.count, c.count);
    EXPECT_EQ(l.serials, c.serials);
    EXPECT_EQ(l.gaps.unreadable, c.unreadable);
    EXPECT_EQ(l.gaps.absent, c.absent);
    EXPECT_EQ(ChooseCable(false, "", l.buffers, l.count, l.status, l.gaps).choice, c.choice);
  }
}

TEST_F(D2xxDllTest, OpensOnlyTheCableWithTheGivenSerial) {
  Driver().Set(Scenario({{kCableA},
                         {kCableB},
                         {"FTQ7BUSY", kQ7SimCableOpenedElsewhere},
                         {"FTQ7FAIL", kQ7SimCableOpenFails}}));
  const std::pair<std::string, FT_STATUS> cases[] = {
      {"FTQ7BUSY", FT_DEVICE_NOT_OPENED},  // held by another program
      {"FTQ7FAIL", FT_DEVICE_NOT_OPENED},
  };
  for (const auto& [serial, status] : cases) {
    SCOPED_TRACE(serial);
    FT_HANDLE h = reinterpret_cast<FT_HANDLE>(1);
    EXPECT_EQ(Open(serial, &h), status);
    EXPECT_EQ(h, nullptr);
  }
  EXPECT_EQ(Driver().Observe().openCount, 0);

  FT_HANDLE h = nullptr;
  ASSERT_EQ(Open(kCableB, &h), FT_OK);
  ASSERT_NE(h, nullptr);
  const Q7SimObserved seen = Driver().Observe();
  EXPECT_STREQ(seen.openedSerial, kCableB);
  EXPECT_EQ(seen.openCount, 1);
  EXPECT_EQ(FT_Close(h), FT_OK);
  EXPECT_EQ(Driver().Observe().closeCount, 1);
}

TEST_F(D2xxDllTest, LineSetUpReachesTheDriver) {
  FT_HANDLE h = OpenAndSetUp(kCableA);
  ASSERT_NE(h, nullptr);
  const Q7SimObserved seen = Driver().Observe();
  EXPECT_EQ(seen.purgeMask, FT_PURGE_RX | FT_PURGE_TX);
  EXPECT_EQ(seen.readTimeoutMs, 200u);
  EXPECT_EQ(seen.writeTimeoutMs, 200u);
  EXPECT_EQ(seen.baudRate, 115200u);
  EXPECT_EQ(seen.wordLength, 8);
  EXPECT_EQ(seen.stopBits, 0);  // one stop bit
  EXPECT_EQ(seen.parity, 0);    // none
  // The chip's hold-back time for short replies, shortened from its default of 16 ms.
  EXPECT_GE(seen.latencyMs, 1);
  EXPECT_LT(seen.latencyMs, 16);
  EXPECT_EQ(FT_Close(h), FT_OK);
}

TEST_F(D2xxDllTest, FrameGoesOutAndTheReplyComesBack) {
  struct Case {
    const char* name;
    Reply reply;
    AckVerdict verdict;
  };
  const Case cases[] = {
      {"acknowledged at once", Reply::kAckAtOnce, AckVerdict::kAccepted},
      {"acknowledged after a few polls", Reply::kAckLate, AckVerdict::kAccepted},
      {"another frame's echo", Reply::kOtherCrc, AckVerdict::kOtherFrame},
      {"a cut reply", Reply::kShort, AckVerdict::kTooShort},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Driver().Set(Scenario({{kCableA}}, c.reply));
    FT_HANDLE h = OpenAndSetUp(kCableA);
    ASSERT_NE(h, nullptr);
    Frame frame = RecordFrame();
    Bytes reply;
    ASSERT_EQ(Exchange(h, frame, &reply), FT_OK);
    EXPECT_EQ(CheckAck(reply.data(), reply.size(), frame.crc), c.verdict);

    const Q7SimObserved seen = Driver().Observe();
    EXPECT_EQ(seen.framesWritten, 1);
    EXPECT_EQ(Bytes(seen.lastFrame, seen.lastFrame + seen.lastFrameSize),
              Bytes(frame.bytes.begin(), frame.bytes.begin() + frame.size));
    EXPECT_EQ(FT_Close(h), FT_OK);
  }
}

TEST_F(D2xxDllTest, SilentDeviceLeavesNothingToRead) {
  Driver().Set(Scenario({{kCableA}}, Reply::kSilent));
  FT_HANDLE h = OpenAndSetUp(kCableA);
  ASSERT_NE(h, nullptr);
  Frame frame = RecordFrame();
  Bytes reply;
  EXPECT_EQ(Exchange(h, frame, &reply), FT_OK);
  EXPECT_TRUE(reply.empty());
  Bytes buffer(kRxBufferSize);
  DWORD got = 7;
  EXPECT_EQ(FT_Read(h, buffer.data(), static_cast<DWORD>(buffer.size()), &got), FT_OK);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(FT_Close(h), FT_OK);
}

// The driver's view of a cable pulled out, besides what every backend does with it: the line
// set-up fails too, whether the cable went before it or after a frame.
TEST_F(D2xxDllTest, PulledOutCableRefusesTheLineSetUp) {
  struct Case {
    const char* name;
    int unplugAfterWrites;
  };
  const Case cases[] = {{"before the line is set up", 0}, {"after the first frame", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Driver().Set(Scenario({{kCableA}, {kCableB}}, Reply::kSilent, c.unplugAfterWrites));
    FT_HANDLE h = nullptr;
    ASSERT_EQ(Open(kCableA, &h), FT_OK);
    Frame frame = RecordFrame();
    DWORD written = 0;
    if (c.unplugAfterWrites > 0) {
      ASSERT_EQ(FT_Write(h, frame.bytes.data(), frame.size, &written), FT_OK);
    }
    EXPECT_NE(FT_Purge(h, FT_PURGE_RX | FT_PURGE_TX), FT_OK);
    EXPECT_NE(FT_SetTimeouts(h, kTimeoutMs, kTimeoutMs), FT_OK);
    EXPECT_NE(FT_SetBaudRate(h, kBaudRate), FT_OK);
    EXPECT_NE(FT_SetDataCharacteristics(h, FT_BITS_8, FT_STOP_BITS_1, FT_PARITY_NONE), FT_OK);
    EXPECT_EQ(FT_Close(h), FT_OK);
    EXPECT_EQ(List().serials, std::vector<std::string>{kCableB});
  }
}

// A handle the backend has closed stays closed, even when the driver hands out the same pointer
// for the next opening.
TEST_F(D2xxDllTest, ClosedHandleNeverReachesTheNextOpening) {
  ID2xxBackend& backend = ftdi::CableBackend();
  FT_HANDLE first = nullptr;
  ASSERT_EQ(backend.OpenBySerial(kCableA, &first), FT_OK);
  ASSERT_EQ(backend.Close(first), FT_OK);
  FT_HANDLE second = nullptr;
  ASSERT_EQ(backend.OpenBySerial(kCableA, &second), FT_OK);
  EXPECT_NE(first, second);
  EXPECT_EQ(backend.SetBaudRate(first, kBaudRate), FT_INVALID_HANDLE);
  EXPECT_EQ(backend.Close(first), FT_INVALID_HANDLE);
  EXPECT_EQ(backend.SetBaudRate(second, kBaudRate), FT_OK);
  EXPECT_EQ(backend.Close(second), FT_OK);
  EXPECT_EQ(Driver().Observe().closeCount, 2);
}

// The library the backend is given by its full path is the one it loads, and only if it has
// every function the backend needs.
TEST_F(D2xxDllTest, LibraryLackingAFunctionCountsAsNoDriver) {
  const std::pair<std::wstring, FT_STATUS> cases[] = {
      {ProgramFolder() + L"\\partial_driver\\" + ftdi::kD2xxLibraryName, FT_DRIVER_NOT_LOADED},
      {ProgramFolder() + L"\\" + ftdi::kD2xxLibraryName, FT_OK},
  };
  for (const auto& [library, status] : cases) {
    SCOPED_TRACE(std::string(library.begin(), library.end()));
    ASSERT_NE(::GetFileAttributesW(library.c_str()), INVALID_FILE_ATTRIBUTES);
    const auto backend = ftdi::MakeD2xxDllBackend(library);
    std::vector<std::string> serials;
    SerialGaps gaps;
    EXPECT_EQ(backend->ListSerials(&serials, &gaps), status);
    FT_HANDLE h = nullptr;
    EXPECT_EQ(backend->OpenBySerial(kCableA, &h), status);
    if (h != nullptr) {
      EXPECT_EQ(backend->Close(h), FT_OK);
    }
  }
}

#else  // Q7_WITHOUT_DRIVER

using MissingDriverTest = BackendTest;

TEST_F(MissingDriverTest, ListingAndOpeningSayTheDriverIsNotLoadedAndStartAsksToInstallIt) {
  const Listing l = List();
  EXPECT_EQ(l.status, FT_DRIVER_NOT_LOADED);
  EXPECT_EQ(l.count, 0u);
  // Start's choice, whether a cable was remembered or not; it answers with the text that asks
  // to install the driver (kTextCableDriverMissing).
  EXPECT_EQ(ChooseCable(false, "", l.buffers, l.count, l.status, l.gaps).choice,
            CableChoice::kNoDriver);
  EXPECT_EQ(ChooseCable(true, "FTQ7A001", l.buffers, l.count, l.status, l.gaps).choice,
            CableChoice::kNoDriver);
  FT_HANDLE h = reinterpret_cast<FT_HANDLE>(1);
  EXPECT_EQ(Open("FTQ7A001", &h), FT_DRIVER_NOT_LOADED);
  EXPECT_EQ(h, nullptr);
}

// The library is looked for in the program's folder and the system folder only: a copy in the
// current folder (where the database lives) or on PATH is never loaded.
TEST_F(MissingDriverTest, DriverInTheCurrentFolderOrOnPathIsNotLoaded) {
  const std::wstring elsewhere = FolderOf(ProgramFolder());
  const std::wstring library = elsewhere + L"\\" + ftdi::kD2xxLibraryName;
  ASSERT_NE(::GetFileAttributesW(library.c_str()), INVALID_FILE_ATTRIBUTES)
      << "the test driver library is expected one folder up";
  ASSERT_TRUE(::SetCurrentDirectoryW(elsewhere.c_str()));
  std::wstring path(32767, L'\0');
  path.resize(::GetEnvironmentVariableW(L"PATH", path.data(), static_cast<DWORD>(path.size())));
  ASSERT_TRUE(::SetEnvironmentVariableW(L"PATH", (elsewhere + L";" + path).c_str()));

  const auto backend = ftdi::MakeD2xxDllBackend(ftdi::kD2xxLibraryName);
  std::vector<std::string> serials;
  SerialGaps gaps;
  EXPECT_EQ(backend->ListSerials(&serials, &gaps), FT_DRIVER_NOT_LOADED);
  FT_HANDLE h = nullptr;
  EXPECT_EQ(backend->OpenBySerial("FTQ7A001", &h), FT_DRIVER_NOT_LOADED);
  EXPECT_EQ(::GetModuleHandleW(ftdi::kD2xxLibraryName), nullptr);
}

#endif  // Q7_WITHOUT_DRIVER

}  // namespace
