// A record's settings, as a sample or a named template hands them to a new record, and the file
// of templates beside the database: exactly the settings' fields travel; the file is written
// durably, owner-only, and a file that is not the user's own list of templates is refused and
// left as it is.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "database/store_texts.h"
#include "editor/record_settings.h"
#include "editor/record_templates.h"
#include "support/fault_store_io.h"
#include "support/memory_store_io.h"
#include "support/power_cut.h"
#include "support/slot_builder.h"
#include "text/bulk_texts.h"
#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using namespace q7;
using ::testing::HasSubstr;
constexpr std::size_t kSlot = core::kSlotSize;

// A record with no zero byte anywhere but where its texts end.
core::SlotBytes EveryByteSet() {
  core::SlotBytes s;
  for (std::size_t i = 0; i < kSlot; ++i) s[i] = static_cast<std::uint8_t>(0x41 + i % 26);
  test::InSlot(s.data())
      .Used()
      .Text(core::AccessGPRS1, "apn.one")
      .Text(core::PassGPRS2, "secret")
      .Text(core::IPdns1, "station.ru");
  return s;
}

bool IsSetting(const core::Field& f) {
  const auto same = [&f](const core::Field& g) { return g.offset == f.offset; };
  return std::any_of(core::kSettingsTextFields.begin(), core::kSettingsTextFields.end(), same) ||
         std::any_of(core::kSettingsNumberFields.begin(), core::kSettingsNumberFields.end(), same);
}

bool IsText(const core::Field& f) {
  return std::any_of(core::kSettingsTextFields.begin(), core::kSettingsTextFields.end(),
                     [&f](const core::Field& g) { return g.offset == f.offset; });
}

// The settings are the servers, the GPRS access, the loops, the modes, the duplication and the
// delay; every other field of the record, whatever it holds, is zero in them.
TEST(RecordSettings, HoldExactlyTheSettingsFieldsAndNothingElse) {
  const core::SlotBytes record = EveryByteSet();
  const core::SlotBytes settings = core::SettingsOf(record.data());
  for (const core::Field& f : core::kAllFields) {
    SCOPED_TRACE(f.offset);
    if (!IsSetting(f)) {
      EXPECT_TRUE(std::all_of(settings.begin() + f.offset, settings.begin() + f.end(),
                              [](std::uint8_t b) { return b == 0; }));
    } else if (IsText(f)) {
      // The text as it reads, and nothing of what lay behind its end.
      const std::string_view text = core::ReadText(record.data(), f);
      EXPECT_EQ(core::ReadText(settings.data(), f), text);
      EXPECT_TRUE(std::all_of(settings.begin() + f.offset + text.size(), settings.begin() + f.end(),
                              [](std::uint8_t b) { return b == 0; }));
    } else {
      EXPECT_TRUE(std::equal(settings.begin() + f.offset, settings.begin() + f.end(),
                             record.begin() + f.offset));
    }
  }
  // The device's own fields are named, so none can slip in by a change of the lists.
  for (const core::Field& own :
       {core::Used, core::CodeUO, core::CardPCN, core::PinSim1, core::PukSim1, core::PhoneSim1,
        core::NumSim1, core::PinSim2, core::PukSim2, core::PhoneSim2, core::NumSim2, core::EditDate,
        core::ProgDate, core::ProgId, core::PrevProgId, core::Note, core::ObjectName})
    EXPECT_FALSE(IsSetting(own));
}

// An empty record shows the defaults' texts and ports: the edit's copy of them takes the
// settings' there, each text as it reads with its end, and nothing else of the defaults moves.
TEST(RecordSettings, ShownAsTheDefaultsOfANewRecordTheyChangeOnlyTheShownTextsAndPorts) {
  const core::SlotBytes settings = core::SettingsOf(EveryByteSet().data());
  core::SlotBytes defaults = EveryByteSet();
  test::InSlot(defaults.data()).Used(0).Text(core::LoginGPRS1, "a-much-longer-login");
  const core::SlotBytes before = defaults;
  core::ShowSettingsAsDefaults(defaults.data(), settings);
  for (const core::Field& f : core::kSettingsTextFields)
    EXPECT_EQ(core::ReadText(defaults.data(), f), core::ReadText(settings.data(), f));
  for (const core::Field& f : {core::PortServ1, core::PortServ2})
    EXPECT_EQ(core::GetU16(defaults.data(), f), core::GetU16(settings.data(), f));
  for (std::size_t i = 0; i < kSlot; ++i) {
    const bool shown =
        std::any_of(core::kSettingsTextFields.begin(), core::kSettingsTextFields.end(),
                    [i, &settings](const core::Field& f) {
                      return i >= f.offset &&
                             i <= f.offset + core::ReadText(settings.data(), f).size();
                    }) ||
        (i >= core::PortServ1.offset && i < core::PortServ1.end()) ||
        (i >= core::PortServ2.offset && i < core::PortServ2.end());
    if (!shown) {
      EXPECT_EQ(defaults[i], before[i]) << "byte " << i;
    }
  }
}

core::RecordTemplate Named(const std::string& name, int seed) {
  core::RecordTemplate t;
  t.name = name;
  core::SlotBytes record = EveryByteSet();
  test::InSlot(record.data()).U16(core::PortServ1, static_cast<std::uint16_t>(6000 + seed));
  t.settings = core::SettingsOf(record.data());
  return t;
}

TEST(TemplateNames, AreTrimmedNotEmptyAndShortAndOneNameInAnyCase) {
  EXPECT_EQ(core::TemplateNameProblem("   ")->text, core::kTextTemplateNameEmpty);
  EXPECT_EQ(core::TemplateNameProblem(std::string(41, 'a'))->text, core::kTextTemplateNameLong);
  EXPECT_FALSE(core::TemplateNameProblem("  " + std::string(40, 'a') + " "));
  // "Договор" and "ДОГОВОР", in Windows-1251.
  EXPECT_TRUE(
      core::SameTemplateName("\xc4\xee\xe3\xee\xe2\xee\xf0", " \xc4\xce\xc3\xce\xc2\xce\xd0"));
  std::vector<core::RecordTemplate> list = {Named("a", 1), Named("b", 2)};
  list = core::WithTemplate(list, Named("A ", 3));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].name, "A ");
  EXPECT_EQ(core::GetU16(list[0].settings.data(), core::PortServ1), 6003);
  list = core::WithoutTemplate(list, "B");
  ASSERT_EQ(list.size(), 1u);
}

class TemplateFileTest : public ::testing::Test {
 protected:
  std::string Path() const { return dir.NewFile() + core::kTemplatesSuffix; }
  dbtest::TempDir dir;
};

TEST_F(TemplateFileTest, IsWrittenWholeOwnerOnlyAndReadBack) {
  core::TemplateFile file(core::PlatformStoreIo(), Path());
  ASSERT_TRUE(file.Read());
  EXPECT_TRUE(file.Read().Value().empty());
  const std::vector<core::RecordTemplate> list = {Named("first", 1), Named("second", 2)};
  ASSERT_FALSE(file.Write(list));
  const auto read = file.Read();
  ASSERT_TRUE(read) << read.Why().text;
  ASSERT_EQ(read.Value().size(), 2u);
  EXPECT_EQ(read.Value()[1].name, "second");
  EXPECT_EQ(read.Value()[1].settings, list[1].settings);
  EXPECT_FALSE(dbtest::FileExists(Path() + "-new"));
#if !defined(_WIN32)
  struct stat st {};
  ASSERT_EQ(::stat(Path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
#endif
  ASSERT_FALSE(file.Write({list[1]}));
  ASSERT_EQ(file.Read().Value().size(), 1u);
}

// A file whose bytes are not the user's list of templates (damage, another file under its name)
// is named, and never written over: the user may want what it holds.
TEST_F(TemplateFileTest, ADamagedFileIsRefusedAndLeftAsItIs) {
  core::TemplateFile file(core::PlatformStoreIo(), Path());
  ASSERT_FALSE(file.Write({Named("first", 1)}));
  dbtest::Bytes bytes = dbtest::ReadFile(Path());
  for (const std::size_t at : {std::size_t{0}, std::size_t{20}, bytes.size() - 1}) {
    SCOPED_TRACE(at);
    dbtest::Bytes damaged = bytes;
    damaged[at] ^= 0x10;
    dbtest::WriteFile(Path(), damaged);
#if !defined(_WIN32)
    ::chmod(Path().c_str(), 0600);
#endif
    const auto read = file.Read();
    ASSERT_FALSE(read);
    EXPECT_EQ(read.Why().text, core::TextTemplatesDamaged(Path()));
    ASSERT_TRUE(file.Write({Named("second", 2)}));
    EXPECT_EQ(dbtest::ReadFile(Path()), damaged);
  }
}

#if !defined(_WIN32)
// A link at the file's name, or a file others may read, is refused as the journal is refused,
// and never written over or through.
TEST_F(TemplateFileTest, AFileThatIsNotTheUsersOwnIsRefused) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
    core::OpenError error;
  };
  const std::string elsewhere = dir.File("elsewhere");
  const Case cases[] = {
      {"a link",
       [&](const std::string& p) { ASSERT_EQ(::symlink(elsewhere.c_str(), p.c_str()), 0); },
       core::OpenError::kSymlink},
      {"readable by others",
       [&](const std::string& p) {
         core::TemplateFile(core::PlatformStoreIo(), p).Write({Named("x", 1)});
         ::chmod(p.c_str(), 0644);
       },
       core::OpenError::kWrongMode},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dbtest::WriteFile(elsewhere, {1, 2, 3});
    ::unlink(Path().c_str());
    c.make(Path());
    core::TemplateFile file(core::PlatformStoreIo(), Path());
    const auto read = file.Read();
    ASSERT_FALSE(read);
    EXPECT_EQ(read.Why().text, core::TextTemplatesRefused(Path(), c.error));
    EXPECT_TRUE(file.Write({Named("y", 2)}));
    EXPECT_EQ(dbtest::ReadFile(elsewhere), (dbtest::Bytes{1, 2, 3}));
  }
}
#endif

// A power cut at any moment of a write leaves the templates as they were or as they became.
TEST(TemplateFilePowerLoss, ThereAreTheOldTemplatesOrTheNewOnes) {
  using namespace powercut;
  MemoryStoreIo io;
  const std::string path = std::string(core::kDatabaseFileName) + core::kTemplatesSuffix;
  const std::vector<core::RecordTemplate> oldList = {Named("old", 1)};
  const std::vector<core::RecordTemplate> newList = {Named("old", 1), Named("new", 2)};
  ASSERT_FALSE(core::TemplateFile(io, path).Write(oldList));
  const DiskState start = Snapshot(io);
  io.log.clear();
  ASSERT_FALSE(core::TemplateFile(io, path).Write(newList));
  const std::vector<Change> log = io.log;
  std::mt19937 rng(5);
  int sawNew = 0;
  for (std::size_t cut = 0; cut <= log.size(); ++cut) {
    ForEachCrashState(start, log, cut, rng, [&](DiskState d) {
      MemoryStoreIo again;
      Load(again, std::move(d));
      const auto read = core::TemplateFile(again, path).Read();
      ASSERT_TRUE(read) << "cut " << cut << ": " << read.Why().text;
      const std::size_t n = read.Value().size();
      ASSERT_TRUE(n == 1 || n == 2) << "cut " << cut;
      if (cut == log.size()) {
        ASSERT_EQ(n, 2u);
      }
      sawNew += n == 2;
    });
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(sawNew, 0);
}

}  // namespace
