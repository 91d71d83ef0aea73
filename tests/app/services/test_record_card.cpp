// Records' cards in PDF, read back as a person reads them (poppler's pdftotext, where it is
// installed) and as the file is made: a page per record, the fields under their names, the
// secrets only when asked for, its font embedded; written as the text export writes, its owner's
// alone and never over the program's own files.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <utility>
#include <vector>

#include "records/record_layout.h"
#include "services/cp1251_qt.h"
#include "services/date_text.h"
#include "services/record_card.h"
#include "support/file_access.h"
#include "support/pdf_text.h"
#include "support/slot_builder.h"

using namespace q7;
using namespace q7::app;
using namespace q7::test;

namespace {

using Slot = std::array<std::uint8_t, core::kSlotSize>;

// Makes PDF cards from one richly filled slot and checks them in two ways: by the text read back
// from the pages and by the raw bytes of the file. FullRecord gives each field a recognisable
// value, and the two tables below list the names and values that the page should show or hide.
// RecordCardsPdf turns pairs of record number and slot pointer into one document, and
// WriteRecordCards puts such a document on disk. Checks that need the external text reader come
// after those that do not, so a machine without it still runs the first part before skipping.
Slot FullRecord(std::int32_t code) {
  return SlotBuilder()
      .Used()
      .Code(code)
      .Text(core::CardPCN, "1773")
      .Text(core::ObjectName, ToCp1251(QStringLiteral("Склад №2")))
      .Text(core::Note, ToCp1251(QStringLiteral("ключ у охраны")))
      .Text(core::AccessGPRS1, "internet")
      .Text(core::LoginGPRS1, "gdata")
      .Text(core::PassGPRS1, "gpass")
      .Text(core::PinSim1, "1357")
      .Text(core::PhoneSim1, "+79001234567")
      .Text(core::PukSim1, "31415926")
      .Fixed(core::NumSim1, "89701012345678901234")
      .Text(core::AccessGPRS2, "apn2")
      .Text(core::LoginGPRS2, "log2")
      .Text(core::PassGPRS2, "pas2")
      .Text(core::PinSim2, "2468")
      .Text(core::PukSim2, "87654321")
      .Text(core::IPdns1, "pcn.example.ru")
      .U16(core::PortServ1, 6100)
      .Text(core::IPdns2, "10.0.0.2")
      .U16(core::PortServ2, 6200)
      .U8(core::CordMaskA, 0x05)
      .U8(core::CordMaskB, 0x06)
      .U8(core::ModeBits, 0x87)
      .Octets(core::IPServ3, {192, 168, 0, 7})
      .U16(core::PortServ3, 7000)
      .U8(core::DupAlarmMask, 0x01)
      .U8(core::DelayOn, 1)
      .U8(core::DelaySec, 30)
      .U8(core::PassMask, 0x14)
      .Text(core::EditDate, "01.02.2024 10:11:12")
      .U16(core::ProgId, 0x3C)
      .bytes;
}

// A fixed moment, so that the date line does not depend on when the test runs.
const QDateTime kMade(QDate(2027, 1, 5), QTime(14, 22, 10));

// Each field's name followed by its value, as the page reads.
const std::vector<std::pair<const char*, const char*>> kShownFields = {
    {"Код УО", "1234"},
    {"№ Карточки в базе ПЦН", "1773"},
    {"Наименование объекта", "Склад №2"},
    {"Примечание", "ключ у охраны"},
    {"Точка доступа (APN) SIM1", "internet"},
    {"Login SIM1", "gdata"},
    {"Номер телефона SIM1", "+79001234567"},
    {"ID номер SIM1", "89701012345678901234"},
    {"Точка доступа (APN) SIM2", "apn2"},
    {"Login SIM2", "log2"},
    {"IP адрес (WAN1) сервера", "pcn.example.ru"},
    {"Порт (WAN1) сервера", "6100"},
    {"IP адрес (WAN2) сервера", "10.0.0.2"},
    {"Порт (WAN2) сервера", "6200"},
    {"1-й шлейф", "Охр."},
    {"2-й шлейф", "Пож."},
    {"3-й шлейф", "КТС"},
    {"6-й шлейф", "Выкл."},
    {"Вкл. выходы сигнала оповещения о тревоге", "да"},
    {"Используется клавиатура 2-го рубежа", "нет"},
    {"Вкл. дублирование на резервный ПЦН", "да"},
    {"Вкл. задержку по 1-му шлейфу (вход/выход)", "да"},
    {"Резервный ПЦН: IP адрес 1", "192.168.0.7"},
    {"Резервный ПЦН: порт 1", "7000"},
    {"Резервный ПЦН: типы сработок", "Сработки пожарных шлейфов"},
    {"Задержка, секунд", "30"},
    {"Проходные шлейфы", "3, 5"},
    {"Дата редактирования", "01.02.2024 10:11:12"},
    {"ID программирования", "003C"},
};

// name, value: the secrets of FullRecord.
const std::vector<std::pair<const char*, const char*>> kSecrets = {
    {"Пароль SIM1", "gpass"}, {"PIN код SIM1", "1357"}, {"PUK код SIM1", "31415926"},
    {"Пароль SIM2", "pas2"},  {"PIN код SIM2", "2468"}, {"PUK код SIM2", "87654321"},
};

// The text of the page puts a field's name and its value next to each other with one blank, and
// this builds the same string to search for.
QString Pair(const char* name, const char* value) {
  return QString::fromUtf8(name) + QLatin1Char(' ') + QString::fromUtf8(value);
}

}  // namespace

TEST(CardPdf, EveryFieldUnderItsNameTheRecordAndCodeAtTheTopTheDateAtTheFoot) {
  const Slot slot = FullRecord(1234);
  // The card gets a pointer to the slot, not a copy, so the slot has to live until the call
  // returns. The second argument is the choice to show secrets and the date of making.
  const QByteArray pdf = RecordCardsPdf({{17, slot.data()}}, {false, kMade});
  ASSERT_TRUE(pdf.startsWith("%PDF-"));
  EXPECT_EQ(PdfPageCount(pdf), 1);
  const std::optional<QString> text = PdfText(pdf);
  // The start of the file and the page count have been checked by now; the rest needs the page as
  // text.
  if (!text) GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
  EXPECT_TRUE(text->startsWith(QStringLiteral("Карточка УОО Q7: запись № 17, код УО 1234")))
      << text->toStdString();
  for (const char* group : {"Объект", "SIM1", "SIM2", "Серверы ПЦН", "Параметры шлейфов УОО Q7",
                            "Режимы работы УОО Q7", "Параметры дублирования тревог",
                            "Параметры временной задержки", "Даты и ID программирования"})
    EXPECT_TRUE(text->contains(QString::fromUtf8(group))) << group;
  // Several values are worked out from bits. The loop types combine both masks: with A = 0x05 and
  // B = 0x06, loop 1 has the A bit alone (Охр.), loop 2 the B bit alone (Пож.), loop 3 both (КТС)
  // and loop 6 neither (Выкл.). PassMask 0x14 has bits 2 and 4 set, which are loops 3 and 5, and
  // the id 0x3C is written with four hexadecimal digits as 003C.
  for (const auto& [name, value] : kShownFields)
    EXPECT_TRUE(text->contains(Pair(name, value))) << name << " " << value;
  // The expected date is made with DateTimeText and not written out, because its form follows the
  // locale of the machine.
  EXPECT_TRUE(
      text->contains(QStringLiteral("Карточка составлена ") + FromCp1251(DateTimeText(kMade))))
      << text->toStdString();
  EXPECT_TRUE(text->contains(QStringLiteral("Стр. 1 из 1")));
}

// PINs, PUK codes and passwords reach the page only when the user asked for them, and the page
// says which it is.
TEST(CardPdf, SecretsOnlyWhenAskedFor) {
  const Slot slot = FullRecord(1234);
  // Each check compares with the flag, so one loop proves both that secrets appear when wanted and
  // that they are absent when not.
  for (bool withSecrets : {false, true}) {
    const std::optional<QString> text =
        PdfText(RecordCardsPdf({{17, slot.data()}}, {withSecrets, kMade}));
    if (!text) GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    for (const auto& [name, value] : kSecrets) {
      EXPECT_EQ(text->contains(Pair(name, value)), withSecrets) << name << withSecrets;
      // The bare value is searched for as well, so a secret printed under another name or in
      // another place is found too. This relies on none of the six values occurring inside an
      // ordinary field of FullRecord.
      EXPECT_EQ(text->contains(QString::fromUtf8(value)), withSecrets) << value << withSecrets;
      // A hidden field keeps its name on the page and says that it is not shown, so the reader can
      // tell it from an empty one.
      EXPECT_EQ(text->contains(Pair(name, "не показан")), !withSecrets) << name << withSecrets;
    }
    // Exactly one of the two notes has to be on the page: this one with the secrets, the other
    // without them.
    EXPECT_EQ(text->contains(QStringLiteral("Карточка содержит PIN и PUK коды SIM карт и пароли "
                                            "GPRS: это секретные данные")),
              withSecrets);
    EXPECT_EQ(text->contains(QStringLiteral("PIN и PUK коды SIM карт и пароли GPRS в карточку не "
                                            "включены: это секретные данные.")),
              !withSecrets);
  }
}

// One file for the rows a list shows: a page each, in their order.
TEST(CardPdf, APagePerRecordInTheOrderGiven) {
  const Slot five = FullRecord(505);
  const Slot two = FullRecord(202);
  // A slot of zero bytes is not marked as used. It still gets a page, with a heading that says the
  // record is not filled and no fields.
  const Slot empty{};
  const QByteArray pdf =
      RecordCardsPdf({{5, five.data()}, {2, two.data()}, {9, empty.data()}}, {false, kMade});
  EXPECT_EQ(PdfPageCount(pdf), 3);
  // No records give no bytes at all, not a document without pages.
  EXPECT_TRUE(RecordCardsPdf({}, {false, kMade}).isEmpty());
  const std::optional<QStringList> pages = PdfPages(pdf);
  if (!pages) GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
  ASSERT_EQ(pages->size(), 3);
  const char* headings[] = {"Карточка УОО Q7: запись № 5, код УО 505",
                            "Карточка УОО Q7: запись № 2, код УО 202",
                            "Карточка УОО Q7: запись № 9 не заполнена"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(pages->at(i).startsWith(QString::fromUtf8(headings[i])))
        << pages->at(i).toStdString();
    // The foot counts the pages of the whole file, so the first one reads 1 of 3.
    EXPECT_TRUE(pages->at(i).contains(QStringLiteral("Стр. %1 из 3").arg(i + 1)));
  }
  // The search is case-sensitive. The capital letter belongs to the field's name, while the
  // headings of filled records write the same words in lower case.
  EXPECT_FALSE(pages->at(2).contains(QStringLiteral("Код УО")));
}

// The file carries its font, so its Cyrillic reads the same where the font is missing.
TEST(CardPdf, CarriesItsCyrillicFontEmbedded) {
  const Slot slot = FullRecord(1234);
  const QByteArray pdf = RecordCardsPdf({{17, slot.data()}}, {true, kMade});
  // FontFile2 is the key under which PDF stores an embedded TrueType font. It is searched for in
  // the raw bytes, so this test needs no text reader.
  EXPECT_TRUE(pdf.contains("/FontFile2")) << "no embedded TrueType font";
  EXPECT_TRUE(pdf.contains("LiberationSans")) << "drawn in another font than Liberation Sans";
  // The family name has a blank, while the name inside the PDF is written without one.
  EXPECT_EQ(CardFontFamily(), QStringLiteral("Liberation Sans"));
}

// Written as the text export writes: the file is its owner's alone, new or existing, and a name
// of the program's own files is refused with nothing touched.
TEST(CardPdf, WrittenForItsOwnerAloneAndNeverOverTheProgramsOwnFiles) {
  QTemporaryDir dir;
  const Slot slot = FullRecord(1234);
  const std::vector<CardRecord> cards{{17, slot.data()}};
  core::OwnFiles own;
  // Declares the database name in this directory as the program's own. The first two files have
  // other names and are written normally.
  own.places.push_back({dir.path().toStdString(), "InfoProgram.Rxd", false});
  std::string named;

  const QString fresh = dir.filePath(QStringLiteral("card.pdf"));
  EXPECT_EQ(WriteRecordCards(core::PlatformStoreIo(), fresh, cards, {true, kMade}, own, &named),
            core::ExportWrite::kWritten);
  EXPECT_TRUE(dbtest::IsOwnerOnly(fresh.toStdString()));
  QFile written(fresh);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  // The bytes are read back from disk, since the returned result alone would not show that a whole
  // document arrived.
  EXPECT_TRUE(written.readAll().startsWith("%PDF-"));

  const QString shared = dir.filePath(QStringLiteral("shared.pdf"));
  {
    // The inner block closes the file, so the old content is on disk before its access is changed
    // and the card is written.
    QFile f(shared);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // A long run of one letter makes leftovers easy to find: a shorter card written over the start
    // would leave its tail behind, and the search for zzzz below would meet it.
    f.write(QByteArray(100000, 'z'));
  }
  ASSERT_TRUE(dbtest::MakeReadableByOthers(shared.toStdString()));
  EXPECT_EQ(WriteRecordCards(core::PlatformStoreIo(), shared, cards, {true, kMade}, own, &named),
            core::ExportWrite::kWritten);
  // Whether an existing file's access can be narrowed depends on the platform, so this is checked
  // only where the helper says that it changes. The new content is checked everywhere.
  if (dbtest::AccessListsOfExistingFilesChange()) {
    EXPECT_TRUE(dbtest::IsOwnerOnly(shared.toStdString()));
  }
  QFile replaced(shared);
  ASSERT_TRUE(replaced.open(QIODevice::ReadOnly));
  const QByteArray bytes = replaced.readAll();
  EXPECT_TRUE(bytes.startsWith("%PDF-"));
  EXPECT_FALSE(bytes.contains("zzzz"));

  const QString database = dir.filePath(QStringLiteral("InfoProgram.Rxd"));
  {
    QFile f(database);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("records");
  }
  // The same file under its plain path, under a path with an extra dot step, and the journal that
  // goes with it. Comparing the path text alone would miss the second, and the third has to be
  // refused although no such file exists.
  for (const QString& target : {database, dir.path() + QStringLiteral("/./InfoProgram.Rxd"),
                                dir.filePath(QStringLiteral("InfoProgram.Rxd-journal"))}) {
    // Emptied before each call, so a name left from the previous target cannot satisfy the check
    // below.
    named.clear();
    EXPECT_EQ(WriteRecordCards(core::PlatformStoreIo(), target, cards, {true, kMade}, own, &named),
              core::ExportWrite::kOwnFile)
        << target.toStdString();
    EXPECT_FALSE(named.empty());
  }
  QFile kept(database);
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  // The refusal has to come before the file is opened for writing, because opening could already
  // have emptied it.
  EXPECT_EQ(kept.readAll(), "records");
  // The refused journal name must not be left behind as a new, empty file either.
  EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("InfoProgram.Rxd-journal"))));
}
