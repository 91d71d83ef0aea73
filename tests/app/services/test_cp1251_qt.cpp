// Windows-1251 at the window boundary: the core's table through the QString adapter, checked
// against Qt's own codec for every byte and every 16-bit character.
#include <gtest/gtest.h>

#include <QStringDecoder>
#include <QStringEncoder>
#include <string>

#include "services/cp1251_qt.h"

using namespace q7;
using namespace q7::app;

// Qt's Windows-1251 codec needs ICU, which a Qt built without it (the Windows build) lacks; there
// the core's table is checked against the system's own code page instead.
#define SKIP_WITHOUT_QT_CODEC()                                                                 \
  if (!QStringDecoder("windows-1251").isValid()) GTEST_SKIP() << "this Qt has no Windows-1251 " \
                                                                 "codec"

// Compares the conversion with Qt's Windows-1251 codec both ways: 256 single bytes decoded, 16-bit
// characters encoded one at a time, then strings with surrogates or a zero character. The tests
// that need the codec skip themselves when Qt lacks it; the fixed round trip and the validator
// test carry their own expected values and run regardless.
TEST(Cp1251, EveryByteDecodesAsQtsCodecDoes) {
  // GTEST_SKIP returns from the function it stands in, so it has to expand in the test body
  // itself; inside a helper it would not end the test.
  SKIP_WITHOUT_QT_CODEC();
  QStringDecoder decoder("windows-1251");
  for (int b = 0; b < 256; ++b) {
    const std::string byte(1, static_cast<char>(b));
    const QString expected = decoder.decode(QByteArray::fromStdString(byte));
    ASSERT_EQ(expected.size(), 1) << b;
    EXPECT_EQ(FromCp1251(byte), expected) << b;
  }
}

TEST(Cp1251, EveryCharacterEncodesAsQtsCodecDoes) {
  SKIP_WITHOUT_QT_CODEC();
  // u is wider than 16 bits so that the loop can end: a char16_t would wrap from 0xFFFF to 0.
  for (char32_t u = 1; u <= 0xFFFF; ++u) {
    if (u >= 0xD800 && u <= 0xDFFF) continue;  // surrogates: see below
    const QString text(QChar(static_cast<char16_t>(u)));
    // A new encoder per character keeps one character's error out of hasError for the next. Unfit
    // characters come out as a zero byte, which is unambiguous because u starts at 1.
    QStringEncoder encoder("windows-1251", QStringConverter::Flag::ConvertInvalidToNull);
    const QByteArray qt = encoder.encode(text);
    const bool qtFits = !encoder.hasError() && qt.size() == 1 && qt[0] != '\0';
    bool fits = false;
    const std::string mine = ToCp1251(text, &fits);
    ASSERT_EQ(fits, qtFits) << std::hex << static_cast<unsigned>(u);
    if (fits)
      ASSERT_EQ(mine, qt.toStdString()) << std::hex << static_cast<unsigned>(u);
    else
      ASSERT_EQ(mine, "?") << std::hex << static_cast<unsigned>(u);
  }
}

TEST(Cp1251, TextsRoundTrip) {
  const std::string bytes = "\xCE\xE1\xFA\xE5\xEA\xF2 \xB9 5 \xA8\xB8 \x96 test";
  const QString text = FromCp1251(bytes);
  EXPECT_EQ(text, QString::fromUtf8("Объект № 5 Ёё – test"));
  bool ok = false;
  EXPECT_EQ(ToCp1251(text, &ok), bytes);
  EXPECT_TRUE(ok);
  EXPECT_TRUE(FromCp1251("").isEmpty());
}

TEST(Cp1251, ValidatorRefusesWhatTheCodeCannotHold) {
  Cp1251Validator v;
  int pos = 0;
  QString good = QString::fromUtf8("Склад №3");
  QString bad = QString::fromUtf8("倉庫");
  QString greek = QString::fromUtf8("αβ");
  EXPECT_EQ(v.validate(good, pos), QValidator::Acceptable);
  EXPECT_EQ(v.validate(bad, pos), QValidator::Invalid);
  EXPECT_EQ(v.validate(greek, pos), QValidator::Invalid);
  bool ok = true;
  EXPECT_EQ(ToCp1251(bad, &ok), "??");
  EXPECT_FALSE(ok);
}

TEST(Cp1251, CharactersBeyondSixteenBitsAndStraySurrogatesAreOneUnfitCharacterEach) {
  SKIP_WITHOUT_QT_CODEC();
  const QString cases[] = {QString::fromUtf8("a😀b"), QString(QChar(0xD800)) + u'b',
                           QString(u'x') + QChar(0xDC00), QString(QChar(0)) + u'a'};
  for (const QString& text : cases) {
    QStringEncoder encoder("windows-1251", QStringConverter::Flag::ConvertInvalidToNull);
    const QByteArray encoded = encoder.encode(text);
    std::string qt = encoded.toStdString();
    for (char& c : qt)
      if (c == '\0') c = '?';
    bool ok = true;
    EXPECT_EQ(ToCp1251(text, &ok), qt);
    EXPECT_FALSE(ok);
  }
}
