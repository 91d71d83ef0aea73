// What the database tests on real files share: the messages and outcomes they expect.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "database/device_database.h"
#include "support/fault_store_io.h"

namespace dbtest {

inline Bytes ImageBytes(const q7::core::TDeviceDatabase& db) {
  return Bytes(db.Image(), db.Image() + q7::core::kImageSize);
}

inline bool AllZero(const std::uint8_t* p, std::size_t n) {
  return std::all_of(p, p + n, [](std::uint8_t b) { return b == 0; });
}

inline std::string JournalOf(const TempDir& dir) {
  return dir.NewFile() + "-journal";
}

// The message for a file held elsewhere, built by hand so that the wording itself is checked.
inline std::string HeldMessage(const std::string& path) {
  return "Не удалось открыть файл базы утилиты " + path +
         ": файл занят другой копией утилиты или другой программой. "
         "Изменения записей не будут сохранены.";
}

inline void ExpectHeldOutcome(q7::core::TDeviceDatabase& second, const Messages& msgs, const TempDir& dir,
                              const Bytes& before) {
  EXPECT_THAT(msgs.list, ::testing::ElementsAre(HeldMessage(dir.NewFile())));
  ASSERT_TRUE(second.HasImage());
  EXPECT_FALSE(second.FileOpen());
  EXPECT_TRUE(AllZero(second.Image(), q7::core::kImageSize));
  q7::core::SetU8(second.Record(1), q7::core::Used, 1);
  EXPECT_FALSE(second.WriteSlot(0));
  EXPECT_FALSE(second.WriteDefaultsSlot());
  EXPECT_EQ(dbtest::ReadFile(dir.NewFile()), before);
}

}  // namespace dbtest
