// The entry/exit delay dialog: read-only display, what it shows for new and filled records, the
// checks of its OK button, and what a confirmed dialog stores and shows in the loop captions.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <memory>
#include <optional>
#include <vector>

#include "dialog_fixture.h"
#include "windows/waiting_form.h"

using namespace q7;
using namespace q7::core;
using namespace q7::app;
using namespace q7::test;

namespace {

// Caption of the boxes for kNotNumber and kEmpty. A number outside the range comes with kRange
// under a different caption, so DelayChecks compares caption and text together.
const QString kRetry = QStringLiteral("Повторите ввод");
const QString kNotNumber = QStringLiteral(
    "Вы ввели недопустимый символ в поле временной задержки. Необходимо указать "
    "кол-во секунд в диапазоне: 0 .. 120.");
const QString kRange = QStringLiteral(
    "Неверно указаны значение задержки на вход/выход для 1-го шлейфа. Диапазон "
    "значений: 0 .. 120 секунд.");
const QString kEmpty = QStringLiteral(
    "Укажите задержку на вход/выход для 1-го шлейфа: кол-во секунд в диапазоне: 0 .. 120.");

using Ticks = std::array<bool, 5>;  // CheckBox2..CheckBox6
using Captions = std::array<QString, core::kLoopCount>;

// Drives the dialog through its named controls as a user would, then compares record 1, the
// defaults slot and the loop captions. A test calls Start() first, since the dialog belongs to the
// main window, and EditOn() where it needs to change values. DelaySec holds the seconds. PassMask
// holds one bit per loop, bit n-1 for loop n: loops 2 and 3 give 0x02 + 0x04 = 0x06.
class WaitingFormTest : public DialogFixture {
 protected:
  // Asked of the form on each call rather than kept, so no pointer to the dialog outlives
  // form.reset().
  TWaitingForm* Dlg() const { return form->WaitingForm(); }
  QLineEdit* Sec() const { return In<QLineEdit>(Dlg(), "SecValueEdit"); }
  // Takes the loop number, 2 to 6, which is also the number in the control's name. The Latin-1
  // temporary lives until the whole return expression is done, so the name stays valid during the
  // lookup.
  QCheckBox* Pass(int loop) const {
    return In<QCheckBox>(Dlg(), QStringLiteral("CheckBox%1").arg(loop).toLatin1().constData());
  }
  QPushButton* Ok() const { return In<QPushButton>(Dlg(), "BtnOk"); }

  // Uses show(), which returns at once, so the test can go on working the controls; only
  // ParamButtonRunsTheDialogModally goes through the real button. A failed ASSERT here leaves
  // Open() alone, not the calling test.
  void Open() {
    ASSERT_NE(Dlg(), nullptr);
    Dlg()->show();
  }
  void Close() { Dlg()->reject(); }
  Ticks Shown() const {
    Ticks t{};
    // Loop 2 lands at index 0 and loop 6 at index 4, the order in which the expected Ticks are
    // written.
    for (int loop = 2; loop <= 6; ++loop) t[loop - 2] = Pass(loop)->isChecked();
    return t;
  }
};

TEST_F(WaitingFormTest, LayoutHasTheNamedControlsCaptionAndSize) {
  Start();
  ASSERT_NE(Dlg(), nullptr);
  EXPECT_EQ(Dlg()->windowTitle(),
            QStringLiteral("Параметры задержки на вход/выход по 1-му шлейфу"));
  EXPECT_EQ(Dlg()->size(), QSize(452, 216));
  EXPECT_EQ(Dlg()->parentWidget(), form.get());
  EXPECT_EQ(Sec()->maxLength(), 3);
  EXPECT_EQ(In<QLabel>(Dlg(), "Label1")->buddy(), Sec());
  for (int loop = 2; loop <= 6; ++loop) {
    QLabel* label = In<QLabel>(Dlg(), QStringLiteral("Label%1").arg(loop).toLatin1().constData());
    EXPECT_EQ(label->text(),
              QStringLiteral("%1-й охранный шлейф является \"Проходным\":").arg(loop));
    EXPECT_EQ(label->buddy(), Pass(loop));
    EXPECT_TRUE(Pass(loop)->text().isEmpty());
    // The boxes carry no text of their own, so a screen reader needs the accessible name to tell
    // them apart.
    EXPECT_FALSE(Pass(loop)->accessibleName().isEmpty());
  }
  EXPECT_EQ(Ok()->text(), QStringLiteral("Установить"));
  EXPECT_TRUE(Ok()->isDefault());
  EXPECT_EQ(In<QPushButton>(Dlg(), "BtnCancel")->text(), QStringLiteral("Отмена"));
}

TEST_F(WaitingFormTest, WithEditingOffShowsStoredValuesReadOnly) {
  // 0x0A is bits 1 and 3, so loops 2 and 4 must show ticked.
  WriteDatabase({{0, DelaySlot(true, 45, 0x0A, true)}});
  Start();
  const Slot before = Copy(Record(1));
  Open();
  EXPECT_EQ(Sec()->text(), QStringLiteral("45"));
  EXPECT_EQ(Shown(), (Ticks{true, false, true, false, false}));
  EXPECT_TRUE(Sec()->isReadOnly());
  for (int loop = 2; loop <= 6; ++loop) EXPECT_FALSE(Pass(loop)->isEnabled());
  EXPECT_FALSE(Ok()->isEnabled());

  // Qt ignores click() on a disabled button, so the tick must not change.
  Pass(3)->click();
  EXPECT_FALSE(Pass(3)->isChecked());
  // Return would press the default button, but that is disabled, so the dialog stays open.
  PressKey(Dlg(), Qt::Key_Return);
  EXPECT_TRUE(Dlg()->isVisible());
  // Calling the handler directly gets past the disabled button: with editing off it closes the
  // dialog and must store nothing.
  Dlg()->BtnOkClick();
  EXPECT_FALSE(Dlg()->isVisible());
  EXPECT_EQ(Copy(Record(1)), before);
  EXPECT_EQ(boxes.Count(), 0);
}

TEST_F(WaitingFormTest, FreshDatabaseShowsZeroAndNothingTicked) {
  Start();
  EditOn();
  W<QCheckBox>("CheckMode7")->click();
  Open();
  EXPECT_EQ(Sec()->text(), QStringLiteral("0"));
  EXPECT_EQ(Shown(), Ticks{});
  EXPECT_FALSE(Sec()->isReadOnly());
  for (int loop = 2; loop <= 6; ++loop) EXPECT_TRUE(Pass(loop)->isEnabled());
  EXPECT_TRUE(Ok()->isEnabled());
}

// On a new record: the record gets delay and loops, the captions show them, the defaults get
// the delay only, and reopening before the first save shows the defaults again.
TEST_F(WaitingFormTest, OkStoresDelayAndLoopsAndMarksTheCaptions) {
  Start();
  // OK changes only the image in memory. The file is compared after OK and again after the main
  // window is destroyed, so closing without a save must not write either.
  const QByteArray fileBefore = FileBytes();
  EditOn();
  W<QCheckBox>("CheckMode7")->click();
  // Open() does not go through this button, so its enabled state needs a check of its own.
  ASSERT_TRUE(W<QPushButton>("wParamButton")->isEnabled());
  Open();
  Sec()->setText("30");
  Pass(2)->setChecked(true);
  Pass(3)->setChecked(true);
  Ok()->click();

  EXPECT_EQ(boxes.Count(), 0);
  EXPECT_FALSE(Dlg()->isVisible());
  EXPECT_EQ(LoopCaptions(),
            (Captions{"1-й шлейф (ЗАДЕРЖКА: 30 сек.)", "2-й шлейф (ПРОХОДНОЙ)",
                      "3-й шлейф (ПРОХОДНОЙ)", "4-й шлейф", "5-й шлейф", "6-й шлейф"}));
  EXPECT_EQ(core::GetU8(Record(1), core::DelaySec), 30);
  EXPECT_EQ(core::GetU8(Record(1), core::PassMask), 0x06);
  EXPECT_EQ(core::GetU8(Defaults(), core::DelaySec), 30);
  EXPECT_EQ(core::GetU8(Defaults(), core::PassMask), 0);
  // The dialog leaves DelayOn and ModeBits to save.
  EXPECT_EQ(core::GetU8(Record(1), core::DelayOn), 0);
  EXPECT_EQ(core::GetU8(Record(1), core::ModeBits), 0);
  EXPECT_EQ(FileBytes(), fileBefore);

  Open();
  // Both values now come from the defaults: the delay 30 was copied there, while their loop mask
  // stayed 0, so no box is ticked.
  EXPECT_EQ(Sec()->text(), QStringLiteral("30"));
  EXPECT_EQ(Shown(), Ticks{});
  Close();
  form.reset();
  EXPECT_EQ(FileBytes(), fileBefore);
}

// Values confirmed on a new record reach the file with its save; from then on the dialog shows
// the record's own delay and loops.
TEST_F(WaitingFormTest, AfterTheFirstSaveTheDialogShowsTheRecordsOwnValues) {
  Start();
  EditOn();
  W<QCheckBox>("CheckMode7")->click();
  Open();
  Sec()->setText("30");
  Pass(2)->setChecked(true);
  Pass(3)->setChecked(true);
  Ok()->click();
  ASSERT_EQ(boxes.Count(), 0);
  TypeValidRecord();
  W<QPushButton>("SaveInfoBtn")->click();
  // Leaving edit mode is the sign that the save went through; if it did not, the last message box
  // is printed as the reason.
  ASSERT_FALSE(form->Editor().EditMode()) << (boxes.Count() ? boxes.Last().text.toStdString() : "");

  const QByteArray file = FileBytes();
  // Must hold before the raw reads below, which reach as far as the defaults slot.
  ASSERT_EQ(file.size(), static_cast<qsizetype>(core::kImageSize));
  const auto* saved = reinterpret_cast<const std::uint8_t*>(file.constData());
  EXPECT_EQ(core::GetU8(saved, core::DelaySec), 30);
  EXPECT_EQ(core::GetU8(saved, core::PassMask), 0x06);
  EXPECT_EQ(core::GetU8(saved + core::kDefaultsOffset, core::DelaySec), 30);
  EXPECT_EQ(core::GetU8(saved + core::kDefaultsOffset, core::PassMask), 0);

  Open();
  EXPECT_EQ(Sec()->text(), QStringLiteral("30"));
  EXPECT_EQ(Shown(), (Ticks{true, true, false, false, false}));
  EXPECT_FALSE(Ok()->isEnabled());
}

TEST_F(WaitingFormTest, FilledRecordShowsItsOwnValuesNotTheDefaults) {
  Slot defaults{};
  core::SetU8(defaults.data(), core::DelaySec, 90);
  // Record 1 has loops 5 and 6 (0x30). Record 2 has a delay of 55 and all five loops (0x3E), but
  // both its flags are false, so those values must stay hidden behind the default 90. Record 3 is
  // not written at all.
  WriteDatabase({{0, DelaySlot(true, 12, 0x30, true)},
                 {1, DelaySlot(false, 55, 0x3E, false)},
                 {core::kDefaultsSlot, defaults}});
  Start();
  struct Case {
    int record;
    QString delay;
    Ticks ticks;
  };
  for (const Case& c : std::vector<Case>{
           {1, "12", {false, false, false, true, true}}, {2, "90", {}}, {3, "90", {}}}) {
    SCOPED_TRACE(c.record);
    form->SelectRow(c.record);
    ASSERT_EQ(form->Editor().CurrentRecord(), c.record);
    Open();
    EXPECT_EQ(Sec()->text(), c.delay);
    EXPECT_EQ(Shown(), c.ticks);
    Close();
  }
}

TEST_F(WaitingFormTest, DelayChecks) {
  Start();
  EditOn();
  struct Case {
    QString text;
    std::optional<int> stored;  // the stored delay, or none when refused
    QString message;
    QString caption;
    BoxIcon icon;
  };
  const QString refused = QStringLiteral("Отказ сохранения информации");
  // The cases run on one form without a reset, accepted ones first. When the refusals start, the
  // record already holds delay 7 and mask 0x08, so a refusal that cleared or overwrote them would
  // be noticed. "-1" counts as a number and gets the range message; "1a" does not.
  const std::vector<Case> cases{
      {"0", 0, {}, {}, BoxIcon::kNone},
      {"120", 120, {}, {}, BoxIcon::kNone},
      {"7", 7, {}, {}, BoxIcon::kNone},
      {"121", std::nullopt, kRange, refused, BoxIcon::kWarning},
      {"-1", std::nullopt, kRange, refused, BoxIcon::kWarning},
      {"999", std::nullopt, kRange, refused, BoxIcon::kWarning},
      {"1a", std::nullopt, kNotNumber, kRetry, BoxIcon::kInformation},
      {"a", std::nullopt, kNotNumber, kRetry, BoxIcon::kInformation},
      {"", std::nullopt, kEmpty, kRetry, BoxIcon::kInformation},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    // Makes the box count below belong to this case alone.
    boxes.Clear();
    const Slot recordBefore = Copy(Record(1));
    const Slot defaultsBefore = Copy(Defaults());
    Open();
    Sec()->setText(c.text);
    Pass(4)->setChecked(true);
    Ok()->click();
    if (c.stored) {
      EXPECT_EQ(boxes.Count(), 0);
      EXPECT_FALSE(Dlg()->isVisible());
      EXPECT_EQ(core::GetU8(Record(1), core::DelaySec), *c.stored);
      EXPECT_EQ(core::GetU8(Record(1), core::PassMask), 0x08);
      EXPECT_EQ(core::GetU8(Defaults(), core::DelaySec), *c.stored);
    } else {
      ASSERT_EQ(boxes.Count(), 1);
      EXPECT_EQ(boxes.Last().text, c.message);
      EXPECT_EQ(boxes.Last().caption, c.caption);
      EXPECT_EQ(boxes.Last().icon, c.icon);
      EXPECT_EQ(boxes.Last().buttons, BoxButtons::kOk);
      EXPECT_TRUE(Dlg()->isVisible());
      EXPECT_EQ(Copy(Record(1)), recordBefore);
      EXPECT_EQ(Copy(Defaults()), defaultsBefore);
      // A refusal leaves the dialog open, so it is closed here for the next case to open it
      // afresh.
      Close();
    }
  }
}

TEST_F(WaitingFormTest, EscapeStoresNothing) {
  WriteDatabase({{0, DelaySlot(true, 20, 0x04, true)}});
  Start();
  EditOn();
  const Slot before = Copy(Record(1));
  const Captions captionsBefore = LoopCaptions();
  Open();
  Sec()->setText("99");
  Pass(6)->setChecked(true);
  PressKey(Dlg(), Qt::Key_Escape);
  EXPECT_FALSE(Dlg()->isVisible());
  EXPECT_EQ(Copy(Record(1)), before);
  EXPECT_EQ(LoopCaptions(), captionsBefore);
  // Reopening must reload the record, delay 20 and loop 3 (0x04), and not show the abandoned 99
  // and loop 6.
  Open();
  EXPECT_EQ(Sec()->text(), QStringLiteral("20"));
  EXPECT_EQ(Shown(), (Ticks{false, true, false, false, false}));
}

TEST_F(WaitingFormTest, ParamButtonRunsTheDialogModally) {
  Start();
  EditOn();
  W<QCheckBox>("CheckMode7")->click();
  auto seen = std::make_shared<bool>(false);
  // The button's click() does not return while the modal dialog runs, so the input is queued
  // beforehand and carried out by the dialog's own event loop.
  QTimer::singleShot(0, [this, seen] {
    if (QApplication::activeModalWidget() != Dlg()) return;
    *seen = true;
    Sec()->setText("15");
    Pass(5)->setChecked(true);
    PressKey(Dlg(), Qt::Key_Return);
  });
  W<QPushButton>("wParamButton")->click();
  // Had click() returned without a modal dialog, the timer would fire here, find none and leave
  // the flag false, so the next line fails.
  QCoreApplication::processEvents();
  ASSERT_TRUE(*seen);
  EXPECT_EQ(core::GetU8(Record(1), core::DelaySec), 15);
  EXPECT_EQ(core::GetU8(Record(1), core::PassMask), 0x10);
  EXPECT_EQ(LoopCaptions()[0], QStringLiteral("1-й шлейф (ЗАДЕРЖКА: 15 сек.)"));
  EXPECT_EQ(LoopCaptions()[4], QStringLiteral("5-й шлейф (ПРОХОДНОЙ)"));
}

TEST_F(WaitingFormTest, MissingDatabaseImageIsNeverTouched) {
  Start();
  EditOn();
  // Drops the image while the window lives on. The dialog must then show 0, and OK must neither
  // store the 30 nor raise a message.
  form->Editor().Database().Release();
  Open();
  EXPECT_EQ(Sec()->text(), QStringLiteral("0"));
  Sec()->setText("30");
  Ok()->click();
  EXPECT_EQ(boxes.Count(), 0);
  EXPECT_EQ(form->GetDelayParams().delaySec, 0);
}

}  // namespace
