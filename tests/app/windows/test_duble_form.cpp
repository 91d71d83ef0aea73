// The alarm duplication dialog: read-only display, pre-fill sources, the checks of its OK
// button in their order, and what a confirmed dialog stores.
#include <QApplication>
#include <QLineEdit>
#include <QTimer>
#include <memory>
#include <optional>
#include <vector>

#include "dialog_fixture.h"
#include "windows/duble_form.h"

using namespace q7;
using namespace q7::core;
using namespace q7::app;
using namespace q7::test;

namespace {

// The index into this table is the edit number used by all tests here: 0 to 3 are the octets of
// the first address, 4 is its port, and 5 to 9 repeat this for the second address. Texts,
// DupFields and the message tables follow the same order, so moving a name means moving its entry
// in each of them.
const char* const kEditNames[10] = {"IPPart1Serv3", "IPPart2Serv3", "IPPart3Serv3", "IPPart4Serv3",
                                    "PortServ3",    "IPPart1Serv4", "IPPart2Serv4", "IPPart3Serv4",
                                    "IPPart4Serv4", "PortServ4"};

const QString kRefused = QStringLiteral("Отказ сохранения информации");
const QString kConfigRefused = QStringLiteral("Отказ создания конфигурации");
const QString kIncomplete = QStringLiteral(
    "Заполните IP адрес, порт для каждой SIM карты УОО Q7 и отметьте хотя бы один тип сработок");
const QString kNotNumber = QStringLiteral(
    "Вы ввели недопустимый символ в одно из полей. Проверьте значения IP адресов и портов!");
const QString kFirst3 = QStringLiteral(
    "Неверно указаны значения 1-го IP адреса программы-монитора для дублирования тревог от SIM1. "
    "Значение не может начинаться с нуля или быть более 255.");
const QString kOther3 = QStringLiteral(
    "Неверно указаны значения 1-го IP адреса программы-монитора для дублирования тревог от SIM1. "
    "Значение не может быть более 255.");
const QString kPort3 = QStringLiteral(
    "Неверно указаны значения 1-го UDP порта программы-монитора для дублирования тревог от SIM1. "
    "Допустимый диапазон от 6000 до 65000.");
const QString kFirst4 = QStringLiteral(
    "Неверно указаны значения 2-го IP адреса программы-монитора для дублирования тревог от SIM2. "
    "Значение не может начинаться с нуля или быть более 255.");
const QString kOther4 = QStringLiteral(
    "Неверно указаны значения 2-го IP адреса программы-монитора для дублирования тревог от SIM2. "
    "Значение не может быть более 255.");
const QString kPort4 = QStringLiteral(
    "Неверно указаны значения 2-го UDP порта программы-монитора для дублирования тревог от SIM2. "
    "Допустимый диапазон от 6000 до 65000.");

// A negative octet is told the range it must lie in.
const QString kNegative3 = QStringLiteral(
    "Неверно указаны значения 1-го IP адреса программы-монитора для дублирования тревог от SIM1. "
    "Значение должно быть в диапазоне %1 .. 255.");
const QString kNegative4 = QStringLiteral(
    "Неверно указаны значения 2-го IP адреса программы-монитора для дублирования тревог от SIM2. "
    "Значение должно быть в диапазоне %1 .. 255.");
// Entries 0 and 5 put 1 into the template as the lower bound, because a first octet of 0 is
// refused; the other octets put 0. The port entries reuse the ordinary range text, since a port of
// -1 gets the same message as 5999. The templates must stay above this array: objects of one
// source file are initialised in the order of their definitions.
const QString kNegativeText[10] = {
    kNegative3.arg(1), kNegative3.arg(0), kNegative3.arg(0), kNegative3.arg(0), kPort3,
    kNegative4.arg(1), kNegative4.arg(0), kNegative4.arg(0), kNegative4.arg(0), kPort4};

// Range message and caption of each edit, in checking order.
const QString* const kRangeText[10] = {&kFirst3, &kOther3, &kOther3, &kOther3, &kPort3,
                                       &kFirst4, &kOther4, &kOther4, &kOther4, &kPort4};
// Ports, at 4 and 9, are refused under another caption than octets, so the caption has to be
// looked up by edit number just like the text.
const QString* const kRangeCaption[10] = {&kRefused,       &kRefused,      &kRefused, &kRefused,
                                          &kConfigRefused, &kRefused,      &kRefused, &kRefused,
                                          &kRefused,       &kConfigRefused};

using Texts = std::array<QString, 10>;

// Helpers around the dialog that belongs to the main window. A typical test runs Start, EditOn,
// Open, Type and a click on Ok(), then compares Record(1) and Defaults() through DupFields. The
// tests go on using Dlg() after the dialog is hidden, to read its result or show it again, so
// closing it must not destroy it.
class DubleFormTest : public DialogFixture {
 protected:
  TDubleForm* Dlg() const { return form->DubleForm(); }
  QLineEdit* Edit(int i) const { return In<QLineEdit>(Dlg(), kEditNames[i]); }
  QCheckBox* Box(const char* name) const { return In<QCheckBox>(Dlg(), name); }
  QPushButton* Ok() const { return In<QPushButton>(Dlg(), "BtnOk"); }

  // Uses show() and not a modal run, so control returns at once and the test can type and click in
  // sequence. The fatal assertion leaves this helper, not the test that called it.
  void Open() {
    ASSERT_NE(Dlg(), nullptr);
    Dlg()->show();
  }
  void Close() { Dlg()->reject(); }

  Texts Shown() const {
    Texts t;
    for (int i = 0; i < 10; ++i) t[i] = Edit(i)->text();
    return t;
  }
  // Replaces the text of all ten edits, so nothing that the dialog filled in on opening remains
  // part of the input.
  void Type(const Texts& t) {
    for (int i = 0; i < 10; ++i) Edit(i)->setText(t[i]);
  }
  std::array<bool, 3> Ticks() const {
    return {Box("FireAlarmBox")->isChecked(), Box("GuardAlarmBox")->isChecked(),
            Box("PoliceAlarmBox")->isChecked()};
  }

  // The five duplication fields of a slot, as the dialog shows them, and the mask.
  static std::pair<Texts, int> DupFields(const std::uint8_t* s) {
    // The octets are single bytes at consecutive offsets. QString::number takes them as integers,
    // so a byte of 192 becomes "192" and not a character. The second address lands at 5 + i, which
    // leaves places 4 and 9 for the two ports.
    Texts t;
    for (int i = 0; i < 4; ++i) {
      t[i] = QString::number(s[core::IPServ3.offset + i]);
      t[5 + i] = QString::number(s[core::IPServ4.offset + i]);
    }
    t[4] = QString::number(core::GetU16(s, core::PortServ3));
    t[9] = QString::number(core::GetU16(s, core::PortServ4));
    return {t, core::GetU8(s, core::DupAlarmMask)};
  }
};

// A set that passes every check and sits on the limits: the ports are exactly 6000 and 65000, and
// the octets after the first are 0. A case that replaces one entry can therefore fail for that
// entry alone.
const Texts kValid = {"10", "0", "0", "0", "6000", "20", "0", "0", "0", "65000"};
const Texts kZeros = {"0", "0", "0", "0", "0", "0", "0", "0", "0", "0"};

TEST_F(DubleFormTest, LayoutHasTheNamedControlsCaptionAndSize) {
  Start();
  ASSERT_NE(Dlg(), nullptr);
  EXPECT_EQ(Dlg()->windowTitle(),
            QStringLiteral("Параметры дублирования тревог на резервный ПЦН "));
  EXPECT_EQ(Dlg()->size(), QSize(469, 299));
  EXPECT_EQ(Dlg()->parentWidget(), form.get());
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(kEditNames[i]);
    // Three characters are enough for 255 and five for 65000, the largest values that OK accepts.
    EXPECT_EQ(Edit(i)->maxLength(), i == 4 || i == 9 ? 5 : 3);
    EXPECT_FALSE(Edit(i)->toolTip().isEmpty());
    EXPECT_FALSE(Edit(i)->accessibleName().isEmpty());
  }
  EXPECT_EQ(Ok()->text(), QStringLiteral("Установить"));
  EXPECT_TRUE(Ok()->isDefault());
  EXPECT_EQ(In<QPushButton>(Dlg(), "BtnCancel")->text(), QStringLiteral("Отмена"));
  EXPECT_EQ(In<QGroupBox>(Dlg(), "AlarmGroup")->title(),
            QStringLiteral("Передавать на резервный ПЦН следующие типы тревог:"));
  EXPECT_EQ(Box("FireAlarmBox")->text(), QStringLiteral("Сработки пожарных шлейфов"));
  EXPECT_EQ(Box("GuardAlarmBox")->text(), QStringLiteral("Сработки охранных шлейфов"));
  EXPECT_EQ(Box("PoliceAlarmBox")->text(), QStringLiteral("Сработки тревожных шлейфов"));
}

TEST_F(DubleFormTest, WithEditingOffShowsStoredValuesReadOnly) {
  // Index 0 is record 1. The mask 0x05 has bits 0 and 2 set, which are the fire and police boxes;
  // bit 1, the guard box, stays clear. That gives the ticks true, false, true expected below.
  WriteDatabase({{0, FilledDupSlot({10, 1, 2, 3}, 7000, {20, 4, 5, 6}, 8000, 0x05)}});
  Start();
  const QByteArray fileBefore = FileBytes();
  const Slot recordBefore = Copy(Record(1));
  const Slot defaultsBefore = Copy(Defaults());
  Open();

  EXPECT_EQ(Shown(), (Texts{"10", "1", "2", "3", "7000", "20", "4", "5", "6", "8000"}));
  EXPECT_EQ(Ticks(), (std::array<bool, 3>{true, false, true}));
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(Edit(i)->isReadOnly()) << kEditNames[i];
  EXPECT_FALSE(In<QGroupBox>(Dlg(), "AlarmGroup")->isEnabled());
  EXPECT_FALSE(Ok()->isEnabled());

  // The box itself is not switched off, but its group is, and a child of a disabled widget is
  // disabled too. click() on a disabled button does nothing, so the tick must not appear.
  Box("GuardAlarmBox")->click();
  EXPECT_FALSE(Box("GuardAlarmBox")->isChecked());
  PressKey(Dlg(), Qt::Key_Return);  // the default button is disabled: Enter does nothing
  EXPECT_TRUE(Dlg()->isVisible());
  EXPECT_EQ(boxes.Count(), 0);

  // Even when reached, OK only closes the dialog while editing is off.
  Dlg()->BtnOkClick();
  EXPECT_FALSE(Dlg()->isVisible());
  EXPECT_EQ(Copy(Record(1)), recordBefore);
  EXPECT_EQ(Copy(Defaults()), defaultsBefore);
  EXPECT_EQ(FileBytes(), fileBefore);
  EXPECT_EQ(boxes.Count(), 0);
}

TEST_F(DubleFormTest, FreshDatabaseShowsZerosAndOkAsksForCompleteInput) {
  Start();
  EditOn();
  W<QCheckBox>("CheckMode0")->click();
  EXPECT_TRUE(W<QPushButton>("dParamButton")->isEnabled());
  Open();

  EXPECT_EQ(Shown(), kZeros);
  EXPECT_EQ(Ticks(), (std::array<bool, 3>{false, false, false}));
  for (int i = 0; i < 10; ++i) EXPECT_FALSE(Edit(i)->isReadOnly());
  EXPECT_TRUE(In<QGroupBox>(Dlg(), "AlarmGroup")->isEnabled());
  EXPECT_TRUE(Ok()->isEnabled());

  // No edit is blank here, as each holds a 0; what the input lacks is a ticked alarm type. Once a
  // box is ticked, a first octet of 0 gets the range message instead, as RangeAndConversionChecks
  // shows, so completeness is tested before the ranges.
  Ok()->click();
  ASSERT_EQ(boxes.Count(), 1);
  EXPECT_EQ(boxes.Last().text, kIncomplete);
  EXPECT_EQ(boxes.Last().caption, kRefused);
  EXPECT_EQ(boxes.Last().icon, BoxIcon::kWarning);
  EXPECT_EQ(boxes.Last().buttons, BoxButtons::kOk);
  EXPECT_TRUE(Dlg()->isVisible());
  EXPECT_EQ(Copy(Record(1)), Slot{});
  EXPECT_EQ(Copy(Defaults()), Slot{});
}

TEST_F(DubleFormTest, AnEmptyEditIsIncompleteInputBeforeAnyOtherCheck) {
  Start();
  EditOn();
  Open();
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(kEditNames[i]);
    boxes.Clear();
    Texts t = kValid;
    t[0] = "300";  // a range failure that must not be reached
    // Written after the 300 on purpose. For i = 0 the blank replaces it and the round tests the
    // blank alone; in the other nine rounds both errors are present and the box must still name
    // the incomplete input.
    t[i] = "";
    Type(t);
    Box("GuardAlarmBox")->setChecked(true);
    EXPECT_TRUE(Dlg()->DupInputIncomplete());
    Ok()->click();
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes.Last().text, kIncomplete);
    EXPECT_TRUE(Dlg()->isVisible());
  }
  Type(kValid);
  EXPECT_FALSE(Dlg()->DupInputIncomplete());
  EXPECT_EQ(Copy(Record(1)), Slot{});
}

TEST_F(DubleFormTest, OkStoresIntoRecordAndDefaultsInMemoryOnly) {
  Start();
  const QByteArray fileBefore = FileBytes();
  EditOn();
  Open();
  Type({"192", "168", "0", "255", "6000", "10", "20", "30", "40", "65000"});
  Box("GuardAlarmBox")->setChecked(true);
  Box("PoliceAlarmBox")->setChecked(true);
  Ok()->click();

  EXPECT_EQ(boxes.Count(), 0);
  EXPECT_FALSE(Dlg()->isVisible());
  // The guard box counts 2 and the police box 4, so the mask is 6. The same values are expected in
  // the defaults, which is where the dialog later finds them for records without an address of
  // their own.
  const std::pair<Texts, int> expected{
      Texts{"192", "168", "0", "255", "6000", "10", "20", "30", "40", "65000"}, 6};
  EXPECT_EQ(DupFields(Record(1)), expected);
  EXPECT_EQ(DupFields(Defaults()), expected);
  // Only the five fields change: not Used, not ModeBits, nothing else.
  Slot rest = Copy(Record(1));
  // Blanks the span from the first byte of IPServ3 to the end of DupAlarmMask in a copy. The
  // database was fresh, so whatever is left must be zero. This relies on the five fields forming
  // one run in the slot; a field placed between them would be blanked along with them.
  std::fill(rest.begin() + core::IPServ3.offset, rest.begin() + core::DupAlarmMask.end(), 0);
  EXPECT_EQ(rest, Slot{});
  EXPECT_EQ(FileBytes(), fileBefore);

  // Closing without save leaves the file as it was.
  form.reset();
  EXPECT_EQ(FileBytes(), fileBefore);
}

TEST_F(DubleFormTest, ConfirmedValuesReachTheFileWithTheNextSave) {
  Start();
  EditOn();
  // The dialog's OK does not touch ModeBits. The duplication bit checked at the end of the test
  // comes from this box and enters the slot with the save.
  W<QCheckBox>("CheckMode0")->click();
  Open();
  Type(kValid);
  Box("FireAlarmBox")->setChecked(true);
  Ok()->click();
  ASSERT_EQ(boxes.Count(), 0);
  // The save checks the whole record, so the fields outside the dialog need acceptable values too,
  // or it would be refused and editing would stay on.
  TypeValidRecord();
  W<QPushButton>("SaveInfoBtn")->click();
  ASSERT_FALSE(form->Editor().EditMode()) << (boxes.Count() ? boxes.Last().text.toStdString() : "");

  const QByteArray file = FileBytes();
  ASSERT_EQ(file.size(), static_cast<qsizetype>(core::kImageSize));
  const auto* saved = reinterpret_cast<const std::uint8_t*>(file.constData());
  // Record 1 starts at byte 0 of the file and the defaults at kDefaultsOffset. The size is
  // asserted first so that both reads stay inside the array. The mask is 1 because the fire box
  // alone was ticked.
  EXPECT_EQ(DupFields(saved), std::make_pair(kValid, 1));
  EXPECT_EQ(DupFields(saved + core::kDefaultsOffset), std::make_pair(kValid, 1));
  EXPECT_EQ(core::GetU8(saved, core::ModeBits) & core::kModeDuplication, core::kModeDuplication);
}

TEST_F(DubleFormTest, CancelAndEscapeStoreNothingAndTypedTextIsNotShownAgain) {
  WriteDatabase({{0, FilledDupSlot({10, 1, 2, 3}, 7000, {20, 4, 5, 6}, 8000, 0x02)}});
  Start();
  const Slot before = Copy(Record(1));
  EditOn();
  for (int way = 0; way < 2; ++way) {
    SCOPED_TRACE(way == 0 ? "BtnCancel" : "Escape");
    Open();
    Type({"11", "11", "11", "11", "6001", "22", "22", "22", "22", "6002"});
    Box("FireAlarmBox")->setChecked(true);
    if (way == 0)
      In<QPushButton>(Dlg(), "BtnCancel")->click();
    else
      PressKey(Dlg(), Qt::Key_Escape);
    EXPECT_FALSE(Dlg()->isVisible());
    EXPECT_EQ(Dlg()->result(), QDialog::Rejected);
    EXPECT_EQ(Copy(Record(1)), before);
    Open();
    EXPECT_EQ(Shown(), (Texts{"10", "1", "2", "3", "7000", "20", "4", "5", "6", "8000"}));
    EXPECT_EQ(Ticks(), (std::array<bool, 3>{false, true, false}));
    Close();
  }
  EXPECT_EQ(boxes.Count(), 0);
}

// Which source the dialog shows: the record's own values only for a filled record with a
// non-zero first octet; otherwise the values confirmed last for any record.
TEST_F(DubleFormTest, ConfirmedValuesPrefillEmptyRecordsAndRecordsWithoutAnAddress) {
  WriteDatabase({
      {1, FilledDupSlot({0, 9, 9, 9}, 6500, {9, 9, 9, 9}, 6600, 0x07)},  // record 2: no address
      {2, FilledDupSlot({30, 0, 0, 1}, 9000, {40, 0, 0, 2}, 9100, 0x01, 101)},  // record 3: own
  });
  Start();
  EditOn();  // record 1, empty
  Open();
  const Texts confirmed{"77", "1", "2", "3", "7700", "88", "4", "5", "6", "8800"};
  Type(confirmed);
  Box("FireAlarmBox")->setChecked(true);
  Box("GuardAlarmBox")->setChecked(true);
  Ok()->click();
  ASSERT_EQ(boxes.Count(), 0);
  // What the dialog stored reaches the other records with the save.
  TypeValidRecord();
  W<QPushButton>("SaveInfoBtn")->click();
  ASSERT_FALSE(form->Editor().EditMode());

  struct Case {
    int record;
    Texts shown;
    std::array<bool, 3> ticks;
  };
  // Record 2 is filled but its first octet is 0, so it falls back to the confirmed values just
  // like the empty records 4 and 8999. Record 3 begins with 30 and keeps its own. Record 8999 is
  // the last one before the slot of the defaults.
  const std::vector<Case> cases{
      {1, confirmed, {true, true, false}},
      {2, confirmed, {true, true, false}},
      {4, confirmed, {true, true, false}},
      {8999, confirmed, {true, true, false}},
      {3, {"30", "0", "0", "1", "9000", "40", "0", "0", "2", "9100"}, {true, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    form->SelectRow(c.record);
    ASSERT_EQ(form->Editor().CurrentRecord(), c.record);
    Open();
    EXPECT_EQ(Shown(), c.shown);
    EXPECT_EQ(Ticks(), c.ticks);
    // The save above ended edit mode, so the prefilled values can be looked at here but not
    // confirmed.
    EXPECT_FALSE(Ok()->isEnabled());
    Close();
  }
}

// The ten edits are checked in order against their ranges; the first failure stops.
TEST_F(DubleFormTest, RangeAndConversionChecks) {
  Start();
  EditOn();
  struct Case {
    std::vector<std::pair<int, QString>> typed;  // edit index -> text over kValid
    std::optional<int> rangeFailure;             // edit whose range message is expected
    bool notANumber = false;
    bool negative = false;  // the range message for a negative value
  };
  // Each case changes a few entries of kValid. With neither a range failure nor notANumber set,
  // the input is expected to be accepted and stored.
  std::vector<Case> cases;
  for (int i : {0, 5}) cases.push_back({{{i, "0"}}, i});  // a first octet of 0 means "not set"
  for (int i : {1, 2, 3, 6, 7, 8}) cases.push_back({{{i, "0"}}, std::nullopt});
  for (int i : {0, 1, 2, 3, 5, 6, 7, 8}) {
    cases.push_back({{{i, "255"}}, std::nullopt});
    cases.push_back({{{i, "256"}}, i});
    cases.push_back({{{i, "-1"}}, i, false, true});
    cases.push_back({{{i, "-2147483648"}}, i, false, true});
  }
  for (int i : {4, 9}) {
    cases.push_back({{{i, "5999"}}, i});
    cases.push_back({{{i, "6000"}}, std::nullopt});
    cases.push_back({{{i, "65000"}}, std::nullopt});
    cases.push_back({{{i, "65001"}}, i});
    cases.push_back({{{i, "-1"}}, i, false, true});
  }
  for (int i = 0; i < 10; ++i) {
    // The whole text has to be a number: trailing letters are not cut off and a leading space is
    // not skipped.
    cases.push_back({{{i, "1a"}}, std::nullopt, true});
    cases.push_back({{{i, " 1"}}, std::nullopt, true});
  }
  // 99999 does not fit into 16 bits; cut down to them it would be 34463, which lies inside the
  // port range. The check must therefore see the value before it is narrowed for storage.
  cases.push_back({{{4, "99999"}}, 4});
  cases.push_back({{{0, "300"}, {9, "1a"}}, 0});  // a later edit is neither converted nor tested
  cases.push_back({{{2, "1a"}, {9, "300"}}, std::nullopt, true});
  // Listed with edit 6 first, yet the port in edit 4 is the one reported: the order of the edits
  // counts, not the order of typing.
  cases.push_back({{{6, "256"}, {4, "5999"}}, 4});

  for (const Case& c : cases) {
    Texts t = kValid;
    std::string trace;
    for (const auto& [i, text] : c.typed) {
      t[i] = text;
      trace += std::string(kEditNames[i]) + "=" + text.toStdString() + " ";
    }
    SCOPED_TRACE(trace);
    boxes.Clear();
    // Taken anew for each case, because accepted cases change record 1 and the defaults, and the
    // next refusal must leave exactly those newer values.
    const Slot recordBefore = Copy(Record(1));
    const Slot defaultsBefore = Copy(Defaults());
    Open();
    Type(t);
    Box("GuardAlarmBox")->setChecked(true);
    Ok()->click();

    if (c.notANumber || c.rangeFailure) {
      ASSERT_EQ(boxes.Count(), 1);
      if (c.notANumber) {
        EXPECT_EQ(boxes.Last().text, kNotNumber);
        EXPECT_EQ(boxes.Last().caption, QStringLiteral("Повторите ввод"));
        EXPECT_EQ(boxes.Last().icon, BoxIcon::kInformation);
      } else {
        EXPECT_EQ(boxes.Last().text,
                  c.negative ? kNegativeText[*c.rangeFailure] : *kRangeText[*c.rangeFailure]);
        EXPECT_EQ(boxes.Last().caption, *kRangeCaption[*c.rangeFailure]);
        EXPECT_EQ(boxes.Last().icon, BoxIcon::kWarning);
      }
      EXPECT_EQ(boxes.Last().buttons, BoxButtons::kOk);
      EXPECT_TRUE(Dlg()->isVisible());
      EXPECT_EQ(Copy(Record(1)), recordBefore);
      EXPECT_EQ(Copy(Defaults()), defaultsBefore);
      // A refused dialog stays visible. It has to be hidden so that Open() in the next case is a
      // real opening.
      Close();
    } else {
      EXPECT_EQ(boxes.Count(), 0);
      EXPECT_FALSE(Dlg()->isVisible());
      EXPECT_EQ(DupFields(Record(1)), std::make_pair(t, 2));
      EXPECT_EQ(DupFields(Defaults()), std::make_pair(t, 2));
    }
  }
}

// The real button path: dParamButton runs the dialog modally; Enter presses the default button.
TEST_F(DubleFormTest, ParamButtonRunsTheDialogModally) {
  Start();
  EditOn();
  W<QCheckBox>("CheckMode0")->click();
  auto seen = std::make_shared<bool>(false);
  // The click on dParamButton does not return while the dialog runs, so the typing is queued
  // beforehand and is carried out by the dialog's own event loop. Enter then ends that loop. The
  // flag is shared and not a local reference, so it outlives the test body if the timer fires
  // late.
  QTimer::singleShot(0, [this, seen] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal != Dlg()) return;
    *seen = true;
    Type({"1", "2", "3", "4", "6001", "5", "6", "7", "8", "6002"});
    Box("FireAlarmBox")->setChecked(true);
    PressKey(Dlg(), Qt::Key_Return);
  });
  W<QPushButton>("dParamButton")->click();
  // If no modal loop ran, the queued step is still waiting; this runs it now, it finds no modal
  // dialog, and the flag stays false for the assertion below.
  QCoreApplication::processEvents();
  ASSERT_TRUE(*seen);
  EXPECT_FALSE(Dlg()->isVisible());
  EXPECT_EQ(Dlg()->result(), QDialog::Accepted);
  EXPECT_EQ(DupFields(Record(1)),
            std::make_pair(Texts{"1", "2", "3", "4", "6001", "5", "6", "7", "8", "6002"}, 1));
}

// Without a database image the dialog shows zeros and its OK stores nothing anywhere.
TEST_F(DubleFormTest, MissingDatabaseImageIsNeverTouched) {
  Start();
  EditOn();
  // From here on the image is gone, so Record(1) and Defaults() are not used; the last check asks
  // the form for the parameters and expects port 0, not the typed 6000.
  form->Editor().Database().Release();
  Open();
  EXPECT_EQ(Shown(), kZeros);
  Type(kValid);
  Box("GuardAlarmBox")->setChecked(true);
  Ok()->click();
  EXPECT_EQ(boxes.Count(), 0);
  EXPECT_EQ(form->GetDupParams().port3, 0);
}

}  // namespace
