// Windows-1251 conversion at the window boundary.
#include <gtest/gtest.h>

#include <QStringDecoder>
#include <string>

#include "services/cp1251.h"

using namespace q7;
using namespace q7::app;

// Compares FromCp1251 with Qt's own decoder byte by byte, then checks a mixed text in both
// directions and the refusal of characters the code page lacks.
TEST(Cp1251, EveryByteDecodesAsTheCodecDoes) {
  QStringDecoder decoder("windows-1251");
  for (int b = 1; b < 256; ++b) {
    const std::string byte(1, static_cast<char>(b));
    const QString expected = decoder.decode(QByteArray::fromStdString(byte));
    if (expected.size() != 1) continue;  // a byte the code leaves unassigned
    EXPECT_EQ(FromCp1251(byte), expected) << b;
  }
}

TEST(Cp1251, TextsRoundTrip) {
  // Besides plain letters this holds №, Ё, ё and the dash (B9, A8, B8, 96), which lie outside the
  // unbroken run of А to я at C0 to FF.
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
  // Two unfit characters give two question marks, and ok drops from true to false.
  EXPECT_EQ(ToCp1251(bad, &ok), "??");
  EXPECT_FALSE(ok);
}
