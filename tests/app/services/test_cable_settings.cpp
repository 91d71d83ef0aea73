// The remembered cable serial in the user's settings file, redirected to a temporary folder.
#include <gtest/gtest.h>

#include <QSettings>
#include <QString>
#include <QTemporaryDir>

#include "services/cable_settings.h"

using namespace q7;
using namespace q7::app;

namespace {

// Stores a cable serial through WriteCableSerial, or straight into the settings with StoreRaw,
// then checks what ReadCableSerial puts into a 64-byte buffer. SetUp points the user's ini
// settings at the fixture's own temporary folder before a test touches them; gtest builds a new
// fixture per test, so each one starts with nothing stored.
class CableSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
  }
  // Goes around WriteCableSerial, so that a test can store values that function refuses, such as
  // the empty text.
  void StoreRaw(const QVariant& value) {
    QSettings s(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("FTDICable"));
    s.setValue(QStringLiteral("FTNumberUOQ7"), value);
    s.sync();
  }
  QTemporaryDir dir;
};

TEST_F(CableSettingsTest, NothingStoredGivesNoCable) {
  std::array<char, 64> serial{};
  serial[0] = 'z';
  EXPECT_FALSE(ReadCableSerial(serial));
  EXPECT_EQ(serial[0], 'z');
}

TEST_F(CableSettingsTest, WrittenSerialReadsBack) {
  EXPECT_TRUE(WriteCableSerial(QStringLiteral("FT5XQ7A1")));
  std::array<char, 64> serial{};
  // Filled with x so that the zeros checked from index 8, just past the eight characters, can only
  // come from the read.
  serial.fill('x');
  ASSERT_TRUE(ReadCableSerial(serial));
  EXPECT_EQ(std::string(serial.data()), "FT5XQ7A1");
  for (std::size_t i = 8; i < serial.size(); ++i) ASSERT_EQ(serial[i], '\0');
  // A later choice replaces the earlier one.
  EXPECT_TRUE(WriteCableSerial(QStringLiteral("FTB")));
  ASSERT_TRUE(ReadCableSerial(serial));
  EXPECT_EQ(std::string(serial.data()), "FTB");
}

TEST_F(CableSettingsTest, EmptyTextIsNotStored) {
  EXPECT_TRUE(WriteCableSerial(QStringLiteral("FTA")));
  EXPECT_FALSE(WriteCableSerial(QString()));
  std::array<char, 64> serial{};
  ASSERT_TRUE(ReadCableSerial(serial));
  EXPECT_EQ(std::string(serial.data()), "FTA");
}

TEST_F(CableSettingsTest, EmptyOrNulOnlyValueGivesNoCable) {
  for (const QString& value : {QString(), QString(QChar(u'\0'))}) {
    StoreRaw(value);
    std::array<char, 64> serial{};
    EXPECT_FALSE(ReadCableSerial(serial));
    EXPECT_EQ(serial[0], '\0');
  }
}

TEST_F(CableSettingsTest, SerialTooLongToKeepIsNotCut) {
  // 64 characters need 65 bytes with the terminator and are refused whole; 63 fill the buffer
  // exactly.
  StoreRaw(QString(64, QChar(u'S')));
  std::array<char, 64> serial{};
  EXPECT_FALSE(ReadCableSerial(serial));
  StoreRaw(QString(63, QChar(u'S')));
  ASSERT_TRUE(ReadCableSerial(serial));
  EXPECT_EQ(std::string(serial.data()), std::string(63, 'S'));
}

}  // namespace
