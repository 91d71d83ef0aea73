// A full database for the benchmarks: 8999 filled records as an installer's laptop holds them
// after years of work, in a temporary folder that is removed again.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "database/device_database.h"
#include "records/record_layout.h"
#include "support/slot_builder.h"

namespace q7::bench {

// Every field of record `record` filled with texts of typical length; codes 0..6399 repeat, so
// record 6400 alone holds code 6399.
inline void FillTypicalRecord(std::uint8_t* s, int record) {
  char card[32];
  std::snprintf(card, sizeof card, "card-%d", record);
  // "Магазин №" and a number, in Windows-1251 as the record holds it.
  char object[32];
  std::snprintf(object, sizeof object, "\xCC\xE0\xE3\xE0\xE7\xE8\xED \xB9%d", record);
  test::InSlot(s)
      .Used()
      .Code((record - 1) % 6400)
      .Text(core::CardPCN, card)
      .Text(core::PinSim1, "1234")
      .Text(core::PukSim1, "12345678")
      .Text(core::PhoneSim1, "+79001234567")
      .Fixed(core::NumSim1, "89701012345678901234")
      .Text(core::AccessGPRS1, "internet.operator.example")
      .Text(core::LoginGPRS1, "gdata-login")
      .Text(core::PassGPRS1, "gdata-pass")
      .Text(core::PinSim2, "4321")
      .Text(core::PukSim2, "87654321")
      .Text(core::PhoneSim2, "+79007654321")
      .Fixed(core::NumSim2, "89701098765432109876")
      .Text(core::AccessGPRS2, "internet.other.example")
      .Text(core::LoginGPRS2, "login-two")
      .Text(core::PassGPRS2, "pass-two")
      .Text(core::IPdns1, "192.168.100.200")
      .Text(core::IPdns2, "station.example")
      .U16(core::PortServ1, 7000)
      .U16(core::PortServ2, 7001)
      .U8(core::CordMaskA, 0x2B)
      .U8(core::CordMaskB, 0x1D)
      // Delay on loop 1 with pass-through loops, so the display sets its marked captions too.
      .U8(core::ModeBits, 0xA9)
      .U8(core::DelayOn, 1)
      .U8(core::DelaySec, 30)
      .U8(core::PassMask, 0x14)
      .Text(core::EditDate, "01.02.2024 10:11:12")
      .Text(core::ProgDate, "03.04.2024 11:12:13")
      .U16(core::ProgId, static_cast<std::uint16_t>(record * 7))
      .U16(core::PrevProgId, static_cast<std::uint16_t>(record * 3))
      .Text(core::ObjectName, object)
      .Text(core::Note, "keys at the guard post, call before visiting");
}

// A folder holding InfoProgram.Rxd with every record filled.
class FullDatabaseDir {
 public:
  FullDatabaseDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "q7bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    m_dir = pattern;
    q7::core::TDeviceDatabase db(q7::core::PlatformStoreIo(), m_dir);
    db.LoadDatabase(nullptr);
    if (!db.FileOpen()) std::abort();
    for (int n = 1; n <= core::kRecordCount; ++n) {
      FillTypicalRecord(db.Record(n), n);
      if (!db.WriteSlot(n - 1)) std::abort();
    }
  }
  ~FullDatabaseDir() {
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
  }
  FullDatabaseDir(const FullDatabaseDir&) = delete;
  FullDatabaseDir& operator=(const FullDatabaseDir&) = delete;

  const std::string& dir() const { return m_dir; }
  std::string file() const { return m_dir + "/" + q7::core::kDatabaseFileName; }

 private:
  std::string m_dir;
};

// The one full database all benchmarks of a run share.
inline FullDatabaseDir& SharedFullDatabase() {
  static FullDatabaseDir fixture;
  return fixture;
}

}  // namespace q7::bench
