// The database store against real files: the cases that need Windows itself (a second process
// holding the file).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>

#include "database/device_database.h"
#include "store_test_helpers.h"
#include "support/child_process.h"
#include "support/fault_store_io.h"

using dbtest::Bytes;
using dbtest::ExpectHeldOutcome;
using dbtest::ImageBytes;
using dbtest::Messages;
using dbtest::TempDir;
using ::testing::IsEmpty;

namespace {

// The probe program is built beside this test.
std::string ProbeProgram() {
  wchar_t own[MAX_PATH];
  const DWORD n = ::GetModuleFileNameW(nullptr, own, MAX_PATH);
  const std::u8string path =
      (std::filesystem::path(std::wstring(own, n)).parent_path() / "process_probe.exe").u8string();
  return std::string(path.begin(), path.end());
}

}  // namespace

TEST(DeviceDatabase, FileHeldByAnotherProcessIsReported) {
  TempDir dir;
  dbtest::WriteFile(dir.NewFile(), dbtest::RandomBytes(q7::core::kImageSize, 12));
  const Bytes before = dbtest::ReadFile(dir.NewFile());
  {
    q7::test::ChildProcess holder(ProbeProgram(), {"hold", dir.NewFile()});
    ASSERT_TRUE(holder.Started());
    ASSERT_EQ(holder.ReadByte(), 'y');

    Messages msgs;
    q7::core::TDeviceDatabase db(q7::core::PlatformStoreIo(), dir.path());
    db.LoadDatabase(msgs.Sink());
    ExpectHeldOutcome(db, msgs, dir, before);
  }
  // Once the other process has ended, the file opens again.
  Messages later;
  q7::core::TDeviceDatabase db(q7::core::PlatformStoreIo(), dir.path());
  db.LoadDatabase(later.Sink());
  EXPECT_THAT(later.list, IsEmpty());
  EXPECT_TRUE(db.FileOpen());
  EXPECT_EQ(ImageBytes(db), before);
}

TEST(DeviceDatabase, AnotherProcessCannotOpenTheFileThisOneHolds) {
  TempDir dir;
  q7::core::TDeviceDatabase db(q7::core::PlatformStoreIo(), dir.path());
  db.LoadDatabase(nullptr);
  ASSERT_TRUE(db.FileOpen());
  q7::test::ChildProcess second(ProbeProgram(), {"hold", dir.NewFile()});
  ASSERT_TRUE(second.Started());
  EXPECT_EQ(second.ReadByte(), 'n');
}
