// The text export of a record, byte for byte. The expected texts are written in UTF-8 here and
// converted by the operating system's own converter, independently of the exporter's own label
// table.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <random>
#include <string>

#include "backup/backup.h"
#include "editor/text_export.h"
#include "records/record_layout.h"
#include "support/fault_store_io.h"
#include "support/slot_builder.h"
#include "support/system_codec.h"

using namespace q7;
using namespace q7::core;
using namespace q7::test;

namespace {

std::string Cp1251(const std::string& utf8) {
  const std::string out = SystemConvert("CP1251", "UTF-8", utf8);
  EXPECT_TRUE(!out.empty() || utf8.empty()) << utf8;
  return out;
}

using Slot = std::array<std::uint8_t, core::kSlotSize>;

Slot FilledRecord() {
  return SlotBuilder()
      .Used()
      .Code(120)
      .Text(core::CardPCN, "1773")
      .Text(core::PinSim1, "1111")
      .Text(core::PukSim1, "12345678")
      .Text(core::PhoneSim1, "+79001234567")
      .Fixed(core::NumSim1, "89701012345678901234")  // 20 characters, no NUL
      .Text(core::AccessGPRS1, "internet")
      .Text(core::LoginGPRS1, "gdata")
      .Text(core::PassGPRS1, "gpass")
      .Text(core::PinSim2, "2222")
      .Text(core::PukSim2, "87654321")
      .Text(core::PhoneSim2, "+79007654321")
      .Fixed(core::NumSim2, "8970")
      .Text(core::AccessGPRS2, "apn2")
      .Text(core::LoginGPRS2, "log2")
      .Text(core::PassGPRS2, "pas2")
      // Loop 1 panic, loop 2 guard, loop 3 fire, loops 4..6 off.
      .U8(core::CordMaskA, 0x03)
      .U8(core::CordMaskB, 0x05)
      .U8(core::ModeBits, 0x08)  // battery control off
      .Text(core::EditDate, "01.02.2024 10:11:12")
      .Text(core::ObjectName, Cp1251("Склад №2"))
      .Text(core::Note, Cp1251("ключ у охраны"))
      .U16(core::PrevProgId, 0x1234)  // not exported
      .bytes;
}

}  // namespace

TEST(TextExport, FilledRecordGivesTheExactLines) {
  const Slot slot = FilledRecord();
  const std::string expected = Cp1251(
                                   "Код УО: 120\r\n"
                                   "N карточки в базе ПЦН: 1773\r\n"
                                   "Pin код Sim карты УОО Q7: 1111\r\n"
                                   "Puk код Sim карты УОО Q7: 12345678\r\n"
                                   "Номер телефона Sim карты 1 УОО Q7: +79001234567\r\n"
                                   "Серийный номер Sim карты 1 УОО Q7: 89701012345678901234\r\n"
                                   "APN точка 1 доступа к сети GPRS: internet\r\n"
                                   "Login 1 для входа в сеть GPRS: gdata\r\n"
                                   "Пароль 1 для входа в сеть GPRS: gpass\r\n"
                                   "Pin код Sim карты 2 УОО Q7: 2222\r\n"
                                   "Puk код Sim карты 2 УОО Q7: 87654321\r\n"
                                   "Номер телефона Sim карты 2 УОО Q7: +79007654321\r\n"
                                   "Серийный номер Sim карты 2 УОО Q7: 8970\r\n"
                                   "APN точка 2 доступа к сети GPRS: apn2\r\n"
                                   "Login 2 для входа в сеть GPRS: log2\r\n"
                                   "Пароль 2 для входа в сеть GPRS: pas2\r\n"
                                   "1-й шлейф запрограммирован как тревожная кнопка\r\n"
                                   "2-й шлейф запрограммирован как охранный\r\n"
                                   "3-й шлейф запрограммирован как пожарный\r\n"
                                   "Режим мигания индикации охраны на замковом устройстве включен\n"
                                   "Контроль внутренней аккумуляторной батареи выключен\n"
                                   "Дата редактирования информации: 01.02.2024 10:11:12\r\n"
                                   "Дата программирования информации: \r\n"
                                   "ID Программирования: 0x0000\r\n"
                                   "Наменование объекта: Склад №2\r\n"
                                   "Примечание: ключ у охраны\r\n") +
                               std::string(1, '\0');
  EXPECT_EQ(core::ExportText(slot.data()), expected);
}

TEST(TextExport, ModeLinesProgrammingIdAndLoopsFollowTheRecord) {
  Slot slot = FilledRecord();
  InSlot(slot.data())
      .U8(core::ModeBits, 0x20)  // blinking off, battery control on
      .U8(core::CordMaskA, 0x00)
      .U8(core::CordMaskB, 0x20)  // loop 6 fire only
      .U16(core::ProgId, 0x3C)
      .Text(core::ProgDate, "05.06.2024 07:08:09");
  const std::string text = core::ExportText(slot.data());
  const std::string middle = Cp1251(
      "Пароль 2 для входа в сеть GPRS: pas2\r\n"
      "6-й шлейф запрограммирован как пожарный\r\n"
      "Режим мигания индикации охраны на замковом устройстве выключен\n"
      "Контроль внутренней аккумуляторной батареи включен\n"
      "Дата редактирования информации: 01.02.2024 10:11:12\r\n"
      "Дата программирования информации: 05.06.2024 07:08:09\r\n"
      "ID Программирования: 0x003C\r\n");
  EXPECT_NE(text.find(middle), std::string::npos);
}

TEST(TextExport, EmptyRecordGivesOneZeroByte) {
  Slot slot{};
  EXPECT_EQ(core::ExportText(slot.data()), std::string(1, '\0'));
  Slot foreign = FilledRecord();
  core::SetU8(foreign.data(), core::Used, 2);
  EXPECT_EQ(core::ExportText(foreign.data()), std::string(1, '\0'));
}

TEST(TextExport, RandomSlotBytesStayWithinTheirAreas) {
  std::mt19937 rng(99);
  for (int i = 0; i < 2000; ++i) {
    // A heap copy of exactly 545 bytes, so a read past the slot is caught by the sanitizer.
    auto slot = std::make_unique<std::uint8_t[]>(core::kSlotSize);
    for (std::size_t k = 0; k < core::kSlotSize; ++k) slot[k] = static_cast<std::uint8_t>(rng());
    slot[0] = 1;
    const std::string text = core::ExportText(slot.get());
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\0');
    EXPECT_LT(text.size(), 2000u);
  }
}

// The export never writes over the program's own files, by whatever name it is given: the
// database, its journal, a copy of it, the names its files are built under; each stays as it was
// byte for byte, and a name not yet taken stays free. Any other file is replaced, as always.
TEST(TextExport, NeverOverTheProgramsOwnFiles) {
  dbtest::TempDir dir, elsewhere;
  core::IStoreIo& io = core::PlatformStoreIo();
  core::TDeviceDatabase db(io, dir.path());
  db.LoadDatabase(nullptr);
  ASSERT_TRUE(db.FileOpen());
  const Slot record = FilledRecord();
  std::copy(record.begin(), record.end(), db.Slot(0));
  ASSERT_TRUE(db.WriteSlot(0));  // the journal is there from the first save on
  const core::BackupPlace place = core::BackupPlaceOf(db, "");
  const core::Outcome<core::BackupMade> copy = core::MakeDailyBackup(db, io, place, {2026, 5, 4});
  ASSERT_TRUE(copy && copy.Value().made);
  core::OwnFiles own = db.Files();
  own.places.push_back(core::CopiesPlace(place));

  const std::string database = dir.NewFile();
  const std::string journal = database + "-journal";
  const std::vector<std::string> kept = {database, journal, copy.Value().path};
  std::vector<dbtest::Bytes> before;
  for (const std::string& path : kept) before.push_back(dbtest::ReadFile(path));
  ASSERT_TRUE(dbtest::FileExists(journal));

  const std::string bytes = core::ExportText(record.data());
  struct Case {
    std::string name;
    std::string target;
    std::string names;  // the file the refusal names
  };
  std::vector<Case> cases = {
      {"the database", database, database},
      {"its journal", journal, journal},
      {"the day's copy", copy.Value().path, copy.Value().path},
      {"the name a new database is built under", database + "-new", database + "-new"},
      {"a second unfinished database", database + "-unfinished-2", database + "-unfinished-2"},
      {"the name a copy is built under", copy.Value().path + "-new", copy.Value().path + "-new"},
      {"the database through \"./\"", dir.path() + "/./InfoProgram.Rxd",
       dir.path() + "/InfoProgram.Rxd"},
  };
#if !defined(_WIN32)
  std::filesystem::create_symlink(database, elsewhere.File("notes.txt"));
  std::filesystem::create_symlink(dir.path(), elsewhere.File("data"));
  cases.push_back({"a link to the database", elsewhere.File("notes.txt"), database});
  cases.push_back({"the journal through a linked folder",
                   elsewhere.File("data") + "/" + core::kDatabaseFileName + "-journal",
                   dir.path() + "/" + core::kDatabaseFileName + "-journal"});
#else
  cases.push_back({"the database in other letters", dir.File("infoprogram.RXD"), database});
  cases.push_back(
      {"the journal in other letters, with a dot", dir.File("INFOPROGRAM.RXD-JOURNAL."), journal});
#endif
  for (const Case& c : cases) {
    std::string named;
    const bool existed = std::filesystem::exists(c.target);
    EXPECT_EQ(core::WriteExportFile(io, c.target, bytes, own, &named), core::ExportWrite::kOwnFile)
        << c.name;
    EXPECT_EQ(std::filesystem::path(named).lexically_normal(),
              std::filesystem::path(c.names).lexically_normal())
        << c.name;
    EXPECT_EQ(std::filesystem::exists(c.target), existed) << c.name;
    for (std::size_t i = 0; i < kept.size(); ++i)
      EXPECT_EQ(dbtest::ReadFile(kept[i]), before[i]) << c.name << ": " << kept[i];
  }

  // Files beside them that only look alike are the user's: written, or replaced as always.
  dbtest::WriteFile(dir.File("old.txt"), dbtest::Bytes(3000, 'x'));
  for (const std::string& other :
       {dir.File("old.txt"), dir.File("InfoProgram.Rxd.txt"), place.folder + "/list.txt"}) {
    std::string named;
    EXPECT_EQ(core::WriteExportFile(io, other, bytes, own, &named), core::ExportWrite::kWritten)
        << other;
    EXPECT_EQ(dbtest::ReadFile(other), dbtest::Bytes(bytes.begin(), bytes.end())) << other;
  }
}
