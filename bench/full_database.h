// A full database for the benchmarks: 8999 filled records as an installer's laptop holds them
// after years of work, in a temporary folder that is removed again.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "database/device_database.h"
#include "database/record_layout.h"

namespace q7::bench {

// Every field of record `record` filled with texts of typical length; codes 0..6399 repeat, so
// record 6400 alone holds code 6399.
inline void FillTypicalRecord(std::uint8_t* s, int record) {
  char buf[64];
  core::SetU8(s, core::Used, 1);
  core::SetI32(s, core::CodeUO, (record - 1) % 6400);
  std::snprintf(buf, sizeof buf, "card-%d", record);
  core::WriteText(s, core::CardPCN, buf);
  core::WriteText(s, core::PinSim1, "1234");
  core::WriteText(s, core::PukSim1, "12345678");
  core::WriteText(s, core::PhoneSim1, "+79001234567");
  core::WriteFixed(s, core::NumSim1, "89701012345678901234");
  core::WriteText(s, core::AccessGPRS1, "internet.operator.example");
  core::WriteText(s, core::LoginGPRS1, "gdata-login");
  core::WriteText(s, core::PassGPRS1, "gdata-pass");
  core::WriteText(s, core::PinSim2, "4321");
  core::WriteText(s, core::PukSim2, "87654321");
  core::WriteText(s, core::PhoneSim2, "+79007654321");
  core::WriteFixed(s, core::NumSim2, "89701098765432109876");
  core::WriteText(s, core::AccessGPRS2, "internet.other.example");
  core::WriteText(s, core::LoginGPRS2, "login-two");
  core::WriteText(s, core::PassGPRS2, "pass-two");
  core::WriteText(s, core::IPdns1, "192.168.100.200");
  core::WriteText(s, core::IPdns2, "station.example");
  core::SetU16(s, core::PortServ1, 7000);
  core::SetU16(s, core::PortServ2, 7001);
  core::SetU8(s, core::CordMaskA, 0x2B);
  core::SetU8(s, core::CordMaskB, 0x1D);
  // Delay on loop 1 with pass-through loops, so the display sets its marked captions too.
  core::SetU8(s, core::ModeBits, 0xA9);
  core::SetU8(s, core::DelayOn, 1);
  core::SetU8(s, core::DelaySec, 30);
  core::SetU8(s, core::PassMask, 0x14);
  core::WriteText(s, core::EditDate, "01.02.2024 10:11:12");
  core::WriteText(s, core::ProgDate, "03.04.2024 11:12:13");
  core::SetU16(s, core::ProgId, static_cast<std::uint16_t>(record * 7));
  core::SetU16(s, core::PrevProgId, static_cast<std::uint16_t>(record * 3));
  // "Магазин №" and a number, in Windows-1251 as the record holds it.
  std::snprintf(buf, sizeof buf, "\xCC\xE0\xE3\xE0\xE7\xE8\xED \xB9%d", record);
  core::WriteText(s, core::ObjectName, buf);
  core::WriteText(s, core::Note, "keys at the guard post, call before visiting");
}

// A folder holding InfoProgram.Rxd with every record filled.
class FullDatabaseDir {
 public:
  FullDatabaseDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "q7bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    dir_ = pattern;
    TDeviceDatabase db(db::PosixStoreIo(), dir_);
    db.LoadDatabase(nullptr);
    if (!db.FileOpen()) std::abort();
    for (int n = 1; n <= core::kRecordCount; ++n) {
      FillTypicalRecord(db.Record(n), n);
      if (!db.WriteSlot(n - 1)) std::abort();
    }
  }
  ~FullDatabaseDir() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  FullDatabaseDir(const FullDatabaseDir&) = delete;
  FullDatabaseDir& operator=(const FullDatabaseDir&) = delete;

  const std::string& dir() const { return dir_; }
  std::string file() const { return dir_ + "/" + kDatabaseFileName; }

 private:
  std::string dir_;
};

}  // namespace q7::bench
