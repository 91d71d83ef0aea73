// The remembered cable serial in the user's settings (a file, or on Windows the registry), moved
// by the test main to a place of the test run.
#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>

#include "services/user_settings.h"

using namespace q7;
using namespace q7::app;

namespace {

class UserSettingsTest : public ::testing::Test {
 protected:
  const QString moved = SettingsLocation();  // where the test main put the settings
  void SetUp() override { ForgetCableSerial(); }
  void TearDown() override { ForgetCableSerial(); }
  void StoreRaw(const QVariant& value) {
    const auto s = OpenSettings();
    s->setValue(QStringLiteral("FTNumberUOQ7"), value);
    s->sync();
  }
};

TEST_F(UserSettingsTest, NothingStoredGivesNoCable) {
  std::array<char, 64> serial{};
  serial[0] = 'z';
  EXPECT_FALSE(ReadCableSerial(serial));
  EXPECT_EQ(serial[0], 'z');
}

TEST_F(UserSettingsTest, WrittenSerialReadsBack) {
  EXPECT_TRUE(WriteCableSerial(QStringLiteral("FT5XQ7A1")));
  std::array<char, 64> serial{};
  serial.fill('x');
  ASSERT_TRUE(ReadCableSerial(serial));
  EXPECT_EQ(std::string(serial.data()), "FT5XQ7A1");
  for (std::size_t i = 8; i < serial.size(); ++i) ASSERT_EQ(serial[i], '\0');
  // A later choice replaces the earlier one.
  EXPECT_TRUE(WriteCableSerial(QStringLiteral("FTB")));
  ASSERT_TRUE(ReadCableSerial(serial));
  EXPECT_EQ(std::string(serial.data()), "FTB");
}

TEST_F(UserSettingsTest, EmptyTextIsNotStored) {
  EXPECT_TRUE(WriteCableSerial(QStringLiteral("FTA")));
  EXPECT_FALSE(WriteCableSerial(QString()));
  std::array<char, 64> serial{};
  ASSERT_TRUE(ReadCableSerial(serial));
  EXPECT_EQ(std::string(serial.data()), "FTA");
}

TEST_F(UserSettingsTest, EmptyOrNulOnlyValueGivesNoCable) {
  for (const QString& value : {QString(), QString(QChar(u'\0'))}) {
    StoreRaw(value);
    std::array<char, 64> serial{};
    EXPECT_FALSE(ReadCableSerial(serial));
    EXPECT_EQ(serial[0], '\0');
  }
}

TEST_F(UserSettingsTest, SerialTooLongToKeepIsNotCut) {
  StoreRaw(QString(64, QChar(u'S')));
  std::array<char, 64> serial{};
  EXPECT_FALSE(ReadCableSerial(serial));
  StoreRaw(QString(63, QChar(u'S')));
  ASSERT_TRUE(ReadCableSerial(serial));
  EXPECT_EQ(std::string(serial.data()), std::string(63, 'S'));
}

TEST_F(UserSettingsTest, ForgottenSerialIsGone) {
  ASSERT_TRUE(WriteCableSerial(QStringLiteral("FTA")));
  ForgetCableSerial();
  std::array<char, 64> serial{};
  EXPECT_FALSE(ReadCableSerial(serial));
}

// Where the serial lives by default, read back through the platform's own settings: the registry
// value FTNumberUOQ7 under HKEY_CURRENT_USER\Software\FTDICable on Windows.
TEST_F(UserSettingsTest, DefaultLocationRoundTrip) {
#ifdef Q_OS_WIN
  const QString key = QStringLiteral("HKEY_CURRENT_USER\\Software\\FTDICable");
  QSettings native(key, QSettings::NativeFormat);
  const QVariant before = native.value(QStringLiteral("FTNumberUOQ7"));
  SetSettingsLocation(QString());
  ASSERT_TRUE(WriteCableSerial(QStringLiteral("FTREG1")));
  native.sync();
  EXPECT_EQ(native.value(QStringLiteral("FTNumberUOQ7")).toString(), "FTREG1");
  std::array<char, 64> serial{};
  ASSERT_TRUE(ReadCableSerial(serial));
  EXPECT_EQ(std::string(serial.data()), "FTREG1");
  // Leave the key as it was found.
  if (before.isValid())
    native.setValue(QStringLiteral("FTNumberUOQ7"), before);
  else
    native.remove(QStringLiteral("FTNumberUOQ7"));
  native.sync();
#else
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, home.path());
  SetSettingsLocation(QString());
  ASSERT_TRUE(WriteCableSerial(QStringLiteral("FTINI1")));
  QSettings file(home.filePath(QStringLiteral("FTDICable.ini")), QSettings::IniFormat);
  EXPECT_EQ(file.value(QStringLiteral("FTNumberUOQ7")).toString(), "FTINI1");
#endif
  SetSettingsLocation(moved);
}

}  // namespace

// The settings hold where the team database is and which servers the user trusts: the file is
// the user's alone, however it came to be, and a pinned fingerprint reads back per server.
TEST_F(UserSettingsTest, TheSettingsAreTheUsersAloneAndKeepPins) {
  EXPECT_TRUE(PinCertificate(QStringLiteral("db.example.org:5432"), QStringLiteral("AB:CD")));
  EXPECT_EQ(ReadPinnedCertificate(QStringLiteral("db.example.org:5432")), QStringLiteral("AB:CD"));
  EXPECT_TRUE(ReadPinnedCertificate(QStringLiteral("db.example.org:5433")).isEmpty());
#ifndef Q_OS_WIN
  const QString file = OpenSettings()->fileName();
  QFile::setPermissions(file,
                        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
  EXPECT_TRUE(RememberDatabase(QStringLiteral("host='db.example.org'")));
  EXPECT_EQ(QFile::permissions(file) &
                (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
            QFile::Permissions());
  ForgetDatabase();
#endif
}

// Where the main window was left reads back as it was kept, a later place replacing it; values
// that do not read as a place (a size of nothing, a word for a number) give none.
TEST_F(UserSettingsTest, TheWindowsPlaceReadsBackAndNothingElseReadsAsOne) {
  const auto clear = [] {
    const auto s = OpenSettings();
    s->remove(QStringLiteral("MainWindow"));
    s->sync();
  };
  clear();
  EXPECT_EQ(ReadWindowPlace(), std::nullopt);
  const WindowPlace places[] = {{QRect(30, 40, 1000, 760), false},
                                {QRect(-1900, 20, 880, 696), true}};
  for (const WindowPlace& place : places) {
    ASSERT_TRUE(RememberWindowPlace(place));
    EXPECT_EQ(ReadWindowPlace(), place);
  }
  const struct {
    const char* name;
    QVariant value;
  } broken[] = {{"Width", 0}, {"Height", -5}, {"X", QStringLiteral("left")}};
  for (const auto& b : broken) {
    ASSERT_TRUE(RememberWindowPlace(places[0]));
    {
      const auto s = OpenSettings();
      s->setValue(QStringLiteral("MainWindow/") + QLatin1String(b.name), b.value);
      s->sync();
    }
    EXPECT_EQ(ReadWindowPlace(), std::nullopt) << b.name;
  }
  clear();
}
