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

namespace bench {

// Every field of record `record` filled with texts of typical length; codes 0..6399 repeat, so
// record 6400 alone holds code 6399.
inline void FillTypicalRecord(std::uint8_t* s, int record) {
  char buf[64];
  rec::SetU8(s, rec::Used, 1);
  rec::SetI32(s, rec::CodeUO, (record - 1) % 6400);
  std::snprintf(buf, sizeof buf, "card-%d", record);
  rec::WriteText(s, rec::CardPCN, buf);
  rec::WriteText(s, rec::PinSim1, "1234");
  rec::WriteText(s, rec::PukSim1, "12345678");
  rec::WriteText(s, rec::PhoneSim1, "+79001234567");
  rec::WriteFixed(s, rec::NumSim1, "89701012345678901234");
  rec::WriteText(s, rec::AccessGPRS1, "internet.operator.example");
  rec::WriteText(s, rec::LoginGPRS1, "gdata-login");
  rec::WriteText(s, rec::PassGPRS1, "gdata-pass");
  rec::WriteText(s, rec::PinSim2, "4321");
  rec::WriteText(s, rec::PukSim2, "87654321");
  rec::WriteText(s, rec::PhoneSim2, "+79007654321");
  rec::WriteFixed(s, rec::NumSim2, "89701098765432109876");
  rec::WriteText(s, rec::AccessGPRS2, "internet.other.example");
  rec::WriteText(s, rec::LoginGPRS2, "login-two");
  rec::WriteText(s, rec::PassGPRS2, "pass-two");
  rec::WriteText(s, rec::IPdns1, "192.168.100.200");
  rec::WriteText(s, rec::IPdns2, "station.example");
  rec::SetU16(s, rec::PortServ1, 7000);
  rec::SetU16(s, rec::PortServ2, 7001);
  rec::SetU8(s, rec::CordMaskA, 0x2B);
  rec::SetU8(s, rec::CordMaskB, 0x1D);
  // Delay on loop 1 with pass-through loops, so the display sets its marked captions too.
  rec::SetU8(s, rec::ModeBits, 0xA9);
  rec::SetU8(s, rec::DelayOn, 1);
  rec::SetU8(s, rec::DelaySec, 30);
  rec::SetU8(s, rec::PassMask, 0x14);
  rec::WriteText(s, rec::EditDate, "01.02.2024 10:11:12");
  rec::WriteText(s, rec::ProgDate, "03.04.2024 11:12:13");
  rec::SetU16(s, rec::ProgId, static_cast<std::uint16_t>(record * 7));
  rec::SetU16(s, rec::PrevProgId, static_cast<std::uint16_t>(record * 3));
  // "Магазин №" and a number, in Windows-1251 as the record holds it.
  std::snprintf(buf, sizeof buf, "\xCC\xE0\xE3\xE0\xE7\xE8\xED \xB9%d", record);
  rec::WriteText(s, rec::ObjectName, buf);
  rec::WriteText(s, rec::Note, "keys at the guard post, call before visiting");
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
    for (int n = 1; n <= rec::kRecordCount; ++n) {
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

}  // namespace bench
