// Many records at once from the list window ("Изменить выбранные..."), and new records from the
// grid's menu ("Создать по образцу", "Шаблоны..."), over the local database file: what reaches
// the file byte by byte, the records a save's check refuses (left out or nothing written, as the
// user chooses), "Отмена" between records, and a new record that takes exactly the settings.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>

#include "editor/bulk_change.h"
#include "editor/record_list.h"
#include "editor/record_settings.h"
#include "editor/record_templates.h"
#include "records/record_layout.h"
#include "services/date_text.h"
#include "support/file_access.h"
#include "support/main_window_fixture.h"
#include "support/slot_builder.h"
#include "text/texts.h"
#include "texts/app_texts.h"
#include "windows/bulk_change_form.h"
#include "windows/record_list_form.h"
#include "windows/templates_form.h"

using namespace q7;
using namespace q7::core;
using namespace q7::app;
using namespace q7::test;

namespace {

using Slot = std::array<std::uint8_t, kSlotSize>;
using Records = std::vector<std::pair<int, Slot>>;

// Records 1..count filled, each with a code, dates and texts of its own.
Records Filled(int count) {
  Records records;
  for (int i = 0; i < count; ++i) {
    // Slot i becomes record i + 1 and carries code i, so record 1 has code 0 and record 101 has
    // code 100; the tests lean on this offset when they look for a record's own code or texts.
    Slot s = FilledRecord(i);
    // Each text ends in i, so a value written to the wrong record shows up. The edit date lies a
    // day before the programming date and both lie before the fixture's clock, so an untouched
    // record is told from one just saved.
    InSlot(s.data())
        .Text(ObjectName, "object " + std::to_string(i))
        .Text(Note, "note " + std::to_string(i))
        .Text(PhoneSim1, "+7900" + std::to_string(i))
        .Text(EditDate, "01.01.2024 00:00:00")
        .Text(ProgDate, "02.01.2024 00:00:00");
    records.push_back({i, s});
  }
  return records;
}

// Keeps the database file as it was before the window started, so that each test can compare it
// slot by slot with the file read afterwards.
class BulkWindowTest : public MainWindowFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    // A fixed time lets a test predict the edit date a save stamps, down to the byte.
    clock.now = QDateTime(QDate(2024, 6, 1), QTime(12, 30, 0));
  }
  // The order matters: the image is read before the window starts, so a byte that the start itself
  // changed would also count as a difference. The boxes are cleared last, so that a test counts
  // only the messages of its own actions.
  void Open(const Records& records) {
    WriteDatabase(records);
    image = FileBytes();
    Start();
    boxes.Clear();
  }
  std::string Now() const { return DateTimeText(clock.now); }
  const std::uint8_t* Before(int record) const {
    // Records count from 1 and slots from 0: record 101 starts at 100 * kSlotSize. The pointer
    // goes into image and holds only until the next Open reads the file again.
    return reinterpret_cast<const std::uint8_t*>(image.constData()) +
           static_cast<std::size_t>(record - 1) * kSlotSize;
  }
  // The result points into the caller's array, so the bytes must be kept in a variable; passing
  // FileBytes() directly would leave a dangling pointer after that statement.
  const std::uint8_t* After(const QByteArray& file, int record) const {
    return reinterpret_cast<const std::uint8_t*>(file.constData()) +
           static_cast<std::size_t>(record - 1) * kSlotSize;
  }
  // The bulk window over `records`, `script` playing the user.
  void Bulk(const std::vector<int>& records, const std::function<void(BulkChangeForm&)>& script) {
    // The script stays installed after the call, until another Bulk or a direct assignment
    // replaces it.
    form->bulkRunner = script;
    form->BulkAction(records);
  }
  static void Type(BulkChangeForm& bulk, BulkField id, const char* value) {
    // A field takes part only when its box is ticked as well as its value given, so both are set
    // here, as a user would do.
    bulk.ChangeBox(id)->setChecked(true);
    bulk.ValueEdit(id)->setText(QString::fromUtf8(value));
  }

  QByteArray image;
};

// Both ends are included, so Range(101, 400) gives 300 records; from greater than to gives an
// empty list.
std::vector<int> Range(int from, int to) {
  std::vector<int> r;
  for (int n = from; n <= to; ++n) r.push_back(n);
  return r;
}

TEST_F(BulkWindowTest, ServersAndApnOfThreeHundredRecordsChangeAndNothingElse) {
  Open(Filled(6400));
  Bulk(Range(101, 400), [&](BulkChangeForm& bulk) {
    Type(bulk, BulkField::kServer1, "monitor.example");
    Type(bulk, BulkField::kPort1, "7100");
    Type(bulk, BulkField::kServer2, "10.20.30.40");
    Type(bulk, BulkField::kApn1, "new.apn");
    // A failed ASSERT inside the script leaves only the lambda: Write is skipped, the test goes
    // on, and the comparison with the file below fails as well.
    ASSERT_TRUE(bulk.Preview());
    EXPECT_EQ(bulk.Plan().changes.size(), 300u);
    EXPECT_TRUE(bulk.Plan().leftOut.empty());
    // The first records, each changed field with its old and new value.
    auto* table = bulk.findChild<QTableWidget*>(QStringLiteral("BulkPreviewTable"));
    ASSERT_NE(table, nullptr);
    // Four fields are changed, so record 101 alone needs four rows. The first is the APN, though
    // it was typed last: the rows do not follow the order of typing.
    ASSERT_GE(table->rowCount(), 4);
    EXPECT_EQ(table->item(0, 0)->text(), "№ 101");
    EXPECT_EQ(table->item(0, 2)->text(), "internet");
    EXPECT_EQ(table->item(0, 3)->text(), "new.apn");
    bulk.Write();
  });

  const QByteArray file = FileBytes();
  ASSERT_EQ(file.size(), image.size());
  // The bound is one more than kRecordCount, so that the last slot of the file is compared too.
  for (int record = 1; record <= kRecordCount + 1; ++record) {
    Slot expected;
    // The expected slot starts from the old bytes and gets just the four typed fields and the new
    // edit date. Comparing whole slots then catches a stray write anywhere in the record,
    // including bytes left behind a shorter text.
    std::memcpy(expected.data(), Before(record), kSlotSize);
    if (record >= 101 && record <= 400) {
      WriteText(expected.data(), IPdns1, "monitor.example");
      SetU16(expected.data(), PortServ1, 7100);
      WriteText(expected.data(), IPdns2, "10.20.30.40");
      WriteText(expected.data(), AccessGPRS1, "new.apn");
      WriteText(expected.data(), EditDate, Now());
    }
    ASSERT_EQ(std::memcmp(expected.data(), After(file, record), kSlotSize), 0)
        << "record " << record;
  }
  // Each changed record needs programming again; the others do not.
  const RecordList& list = form->Editor().List();
  // Records 100 and 401 are the neighbours just outside the range, and 101 and 400 its two ends,
  // so a range off by one is caught here.
  for (const int record : {100, 101, 250, 400, 401})
    EXPECT_EQ(NeedsProgramming(list.At(record).state), record >= 101 && record <= 400) << record;
  ASSERT_EQ(boxes.Count(), 1);
  EXPECT_EQ(boxes.Last().text, Utf8(kTextBulkDone).arg(300).arg(0));
}

TEST_F(BulkWindowTest, RecordsASaveRefusesAreLeftOutOrNothingIsWritten) {
  // Records 5 and 9 hold a second server address too short for a save.
  Records records = Filled(20);
  // The bad field is the second address while the test changes the second APN: a record is refused
  // for what it would hold as a whole, even when the fault is in a field the user did not touch.
  for (const int record : {5, 9})
    WriteText(records[static_cast<std::size_t>(record - 1)].second.data(), IPdns2, "1.2");
  struct Case {
    const char* name;
    int choice;  // of "Изменить остальные", "Ничего не изменять"
    bool othersChange;
  };
  for (const Case& c : {Case{"left out", 0, true}, Case{"nothing", 1, false}}) {
    SCOPED_TRACE(c.name);
    // The window of the previous case is closed before its database file is written anew.
    form.reset();
    Open(records);
    // The answer is queued beforehand because the question comes up while Bulk is still running.
    boxes.AnswerChoice(c.choice);
    Bulk(Range(1, 20), [&](BulkChangeForm& bulk) {
      Type(bulk, BulkField::kApn2, "other.apn");
      ASSERT_TRUE(bulk.Preview());
      // The plan already knows the refused records after the preview, before anything is written.
      ASSERT_EQ(bulk.Plan().leftOut.size(), 2u);
      EXPECT_EQ(bulk.Plan().leftOut[0].record, 5);
      EXPECT_EQ(bulk.Plan().leftOut[1].record, 9);
      EXPECT_EQ(bulk.Plan().leftOut[0].why.text, kTextAddress2);
      bulk.Write();
    });
    ASSERT_EQ(boxes.Choices().size(), 1u);
    EXPECT_TRUE(boxes.Choices()[0].text.contains("5, 9"));
    const QByteArray file = FileBytes();
    for (int record = 1; record <= 20; ++record) {
      const bool changes = c.othersChange && record != 5 && record != 9;
      EXPECT_EQ(ReadText(After(file, record), AccessGPRS2), changes ? "other.apn" : "internet2")
          << record;
    }
    // Only the records changed differ from the file as it was.
    int differing = 0;
    // All slots are counted, not just the first 20, so a write outside the chosen range would
    // show: 20 chosen less 2 refused gives 18, and the other answer gives 0.
    for (int record = 1; record <= kRecordCount + 1; ++record)
      differing += std::memcmp(Before(record), After(file, record), kSlotSize) != 0;
    EXPECT_EQ(differing, c.othersChange ? 18 : 0);
    if (c.othersChange) {
      // The message names those left out and why.
      ASSERT_GE(boxes.Count(), 1);
      EXPECT_TRUE(boxes.Last().text.startsWith(Utf8(kTextBulkDone).arg(18).arg(2)));
      EXPECT_TRUE(
          boxes.Last().text.contains(Utf8(kTextBulkLeftOutLine).arg(5).arg(Utf8(kTextAddress2))));
    }
    // Fresh boxes for the next case; otherwise the question asked here would still be counted and
    // the check for exactly one choice would fail.
    boxes = ScriptedBoxes();
  }
}

TEST_F(BulkWindowTest, CancelStopsBetweenRecordsAndKeepsTheRestAsItWas) {
  Open(Filled(300));
  Bulk(Range(1, 300), [&](BulkChangeForm& bulk) {
    Type(bulk, BulkField::kLogin1, "newlogin");
    ASSERT_TRUE(bulk.Preview());
    // Connected before Write, since the signal comes during it. The cancel asked for at 120 takes
    // effect before record 121, and the 120 records already written are kept, not rolled back.
    QObject::connect(&bulk, &BulkChangeForm::progressed, &bulk, [&bulk](int done, int) {
      if (done == 120) bulk.CancelWrite();
    });
    bulk.Write();
  });
  const QByteArray file = FileBytes();
  for (int record = 1; record <= 300; ++record) {
    if (record <= 120) {
      EXPECT_EQ(ReadText(After(file, record), LoginGPRS1), "newlogin") << record;
    } else {
      EXPECT_EQ(std::memcmp(Before(record), After(file, record), kSlotSize), 0) << record;
    }
  }
  // The 180 records not reached (300 - 120) are reported in the same place as those left out.
  EXPECT_TRUE(boxes.Last().text.startsWith(Utf8(kTextBulkDone).arg(120).arg(180)));
  EXPECT_TRUE(boxes.Last().text.contains(Utf8(kTextBulkCancelled)));
}

TEST_F(BulkWindowTest, ListWindowOffersTheSelectedRowsOrEveryRowShown) {
  Open(Filled(30));
  form->ListAction();
  RecordListForm* list = form->ListWindow();
  ASSERT_NE(list, nullptr);
  std::vector<int> offered;
  // The script only previews and never calls Write; it reads the offered records from the plan,
  // whose indexes count from 0.
  form->bulkRunner = [&](BulkChangeForm& bulk) {
    Type(bulk, BulkField::kApn1, "x.apn");
    ASSERT_TRUE(bulk.Preview());
    offered.clear();
    for (const SlotChange& c : bulk.Plan().changes) offered.push_back(c.index + 1);
  };
  list->SelectRecords({4, 7, 12});
  list->findChild<QPushButton*>(QStringLiteral("ListBulkButton"))->click();
  EXPECT_EQ(offered, (std::vector<int>{4, 7, 12}));
  // A single selected row is not taken as a choice of records: the button then offers every row,
  // here all 30 filled records.
  list->SelectRecords({4});
  list->findChild<QPushButton*>(QStringLiteral("ListBulkButton"))->click();
  EXPECT_EQ(offered, Range(1, 30));
  // Nothing was written by a window closed after its preview.
  EXPECT_EQ(FileBytes(), image);
}

// Every byte of `record` outside the settings, the device's own fields the user typed excepted,
// is zero; the settings are the sample's.
void ExpectSettingsOnly(const std::uint8_t* record, const Slot& sample) {
  const SlotBytes settings = SettingsOf(sample.data());
  EXPECT_EQ(SettingsOf(record), settings);
  // The code, the card number, the PINs and the edit date are not in this list, because the test
  // types the first ones and the save stamps the last.
  for (const Field f : {PhoneSim1, PukSim1, NumSim1, PhoneSim2, PukSim2, NumSim2, ObjectName, Note,
                        ProgDate, ProgId, PrevProgId})
    for (std::size_t i = 0; i < f.size; ++i)
      EXPECT_EQ(record[f.offset + i], 0) << "field at " << f.offset;
}

TEST_F(BulkWindowTest, NewRecordFromSampleOrTemplateTakesExactlyTheSettings) {
  Slot sample = FilledRecord(40);
  // The sample also gets phone, PUK, SIM number, texts and programming data, so that finding them
  // zero in the new record proves they were held back and not merely empty in the sample.
  InSlot(sample.data())
      .Text(IPdns1, "sample.server")
      .U16(PortServ1, 6100)
      .Text(IPdns2, "sample.second")
      .U16(PortServ2, 6200)
      .Text(AccessGPRS2, "apn.two")
      .Text(PassGPRS2, "secret2")
      .U8(CordMaskA, 0x15)
      .U8(CordMaskB, 0x22)
      .U8(ModeBits, 0x01)
      .U8(IPServ3, 192)
      .U16(PortServ3, 6300)
      .U8(IPServ4, 10)
      .U16(PortServ4, 6400)
      .U8(DupAlarmMask, 0x05)
      .U8(DelaySec, 30)
      .U8(PassMask, 0x03)
      .Text(PhoneSim1, "+79001112233")
      .Text(PukSim1, "12345678")
      .Text(NumSim1, "89701234567890123456")
      .Text(ObjectName, "sample object")
      .Text(Note, "sample note")
      .Text(EditDate, "01.01.2024 00:00:00")
      .Text(ProgDate, "02.01.2024 00:00:00")
      .U16(ProgId, 0x1234);
  struct Case {
    const char* name;
    bool fromTemplate;
  };
  for (const Case& c : {Case{"sample", false}, Case{"template", true}}) {
    SCOPED_TRACE(c.name);
    form.reset();
    // A template left by an earlier case would break the check below for exactly one template.
    QFile::remove(Path("InfoProgram.Rxd-templates"));
    // Record 1 filled, 2 empty, 3 the sample.
    Open({{0, FilledRecord(1)}, {2, sample}});
    form->SelectRow(3);
    form->InfoGridClick();
    if (c.fromTemplate) {
      form->templatesRunner = [](TemplatesForm& t) {
        t.NameEdit()->setText(QString::fromUtf8("Договор 7"));
        ASSERT_TRUE(t.SaveCurrent());
      };
      form->TemplatesAction();
      // Beside the database, and owner-only where the file's mode says so.
      EXPECT_TRUE(QFileInfo::exists(Path("InfoProgram.Rxd-templates")));
#if !defined(_WIN32)
      const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                              QFileDevice::ReadOther | QFileDevice::WriteOther;
      EXPECT_FALSE(QFileInfo(Path("InfoProgram.Rxd-templates")).permissions() & others);
#endif
      // Replaces the saving script, so the second TemplatesAction opens the window again and
      // applies what the first one stored.
      form->templatesRunner = [](TemplatesForm& t) {
        ASSERT_EQ(t.Templates().size(), 1u);
        t.List()->setCurrentRow(0);
        ASSERT_TRUE(t.ApplyChosen());
      };
      form->TemplatesAction();
    } else {
      form->SampleAction();
    }
    ASSERT_TRUE(form->EditMode());
    // Both ways must land on record 2, the first empty one, between the two filled records.
    ASSERT_EQ(form->CurrentRecord(), 2);
    EXPECT_EQ(form->findChild<QLineEdit*>(QStringLiteral("IPdns1"))->text(), "sample.server");
    EXPECT_EQ(form->findChild<QLineEdit*>(QStringLiteral("ObjectName"))->text(), "");
    // These values belong to the device and are not taken from the sample, so the user has to type
    // them. Code 77 is free: the records present hold 1 and 40.
    for (const auto& [name, text] :
         {std::pair{"CodeUO", "77"}, {"CardPCN", "5"}, {"PinSim1", "1111"}, {"PinSim2", "2222"}})
      form->findChild<QLineEdit*>(QString::fromLatin1(name))->setText(QString::fromLatin1(text));
    form->SaveInfoBtnClick();
    ASSERT_FALSE(form->EditMode()) << boxes.Last().text.toStdString();
    const QByteArray file = FileBytes();
    const std::uint8_t* made = After(file, 2);
    ExpectSettingsOnly(made, sample);
    EXPECT_EQ(GetI32(made, CodeUO), 77);
    EXPECT_EQ(ReadText(made, PinSim1), "1111");
    EXPECT_EQ(ReadText(made, EditDate), Now());
    // The sample itself stays as it was.
    EXPECT_EQ(std::memcmp(After(file, 3), sample.data(), kSlotSize), 0);
    boxes = ScriptedBoxes();
  }
}

TEST_F(BulkWindowTest, TemplateGivesEveryBulkValue) {
  Slot sample = FilledRecord(40);
  InSlot(sample.data()).Text(IPdns1, "tpl.server").U16(PortServ2, 6222).U8(DelaySec, 45);
  Records records = Filled(10);
  // Slot 19 is record 20, outside the changed range 1 to 10, and its code 40 does not clash with
  // codes 0 to 9.
  records.push_back({19, sample});
  Open(records);
  // Written after the main window has started, so the bulk window must find the template when it
  // opens.
  TemplateFile(PlatformStoreIo(), Path("InfoProgram.Rxd-templates").toStdString())
      .Write({RecordTemplate{"t", SettingsOf(sample.data()), {}, {}}});
  Bulk(Range(1, 10), [&](BulkChangeForm& bulk) {
    ASSERT_EQ(bulk.Templates().size(), 1u);
    bulk.UseTemplate(0);
    ASSERT_TRUE(bulk.Preview());
    bulk.Write();
  });
  const QByteArray file = FileBytes();
  for (int record = 1; record <= 10; ++record) {
    const std::uint8_t* r = After(file, record);
    // One text, one 16-bit and one 8-bit value stand for the settings, each set in the sample on
    // purpose.
    EXPECT_EQ(ReadText(r, IPdns1), "tpl.server");
    EXPECT_EQ(GetU16(r, PortServ2), 6222);
    EXPECT_EQ(GetU8(r, DelaySec), 45);
    // What is the device's own stays.
    EXPECT_EQ(GetI32(r, CodeUO), record - 1);
    EXPECT_EQ(ReadText(r, ObjectName), "object " + std::to_string(record - 1));
  }
}

}  // namespace
