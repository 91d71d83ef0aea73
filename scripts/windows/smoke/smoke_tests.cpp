// GoogleTest + GoogleMock built with MinGW, linked with the cross-built QtCore.
#include <QByteArray>
#include <QString>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(Smoke, Arithmetic)
{
    const std::vector<int> values{1, 2, 3};
    EXPECT_EQ(2 + 2, 4);
    EXPECT_THAT(values, ::testing::ElementsAre(1, 2, 3));
}

TEST(Smoke, QStringCyrillic)
{
    const QString hello = QString::fromUtf16(u"Привет, мир");
    EXPECT_EQ(hello.size(), 11);
    EXPECT_EQ(hello.toUpper(), QString::fromUtf16(u"ПРИВЕТ, МИР"));

    // UTF-8 there and back; Cyrillic letters take two bytes each.
    const QByteArray utf8 = hello.toUtf8();
    EXPECT_EQ(utf8.size(), 20);
    EXPECT_EQ(QString::fromUtf8(utf8), hello);
    EXPECT_EQ(hello.toStdU16String(), std::u16string(u"Привет, мир"));
}
