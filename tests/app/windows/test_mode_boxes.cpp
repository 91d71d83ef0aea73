// The two mode boxes that switch the options on: the buttons they enable and the loop captions
// that the delay box shows, with the record's values kept when a box is cleared.
#include <QCheckBox>

#include "dialog_fixture.h"
#include "windows/duble_form.h"
#include "windows/waiting_form.h"

using namespace q7;
using namespace q7::core;
using namespace q7::app;
using namespace q7::test;

namespace {

using Captions = std::array<QString, core::kLoopCount>;
const Captions kPlain{"1-й шлейф", "2-й шлейф", "3-й шлейф", "4-й шлейф", "5-й шлейф", "6-й шлейф"};

class ModeBoxesTest : public DialogFixture {};

// Follows one record through three clicks of the same box. The second click has to leave the
// stored values alone, because the third builds the captions from them again.
TEST_F(ModeBoxesTest, DelayBoxMarksCaptionsFromTheRecordAndClearingRestoresPlainOnes) {
  // Delay values in the record, but the delay itself switched off.
  WriteDatabase({{0, DelaySlot(true, 15, 0x24, false)}});
  Start();
  EXPECT_EQ(LoopCaptions(), kPlain);
  EXPECT_FALSE(W<QPushButton>("wParamButton")->isEnabled());
  EditOn();
  QCheckBox* box = W<QCheckBox>("CheckMode7");
  // The mask 0x24 has bits 2 and 5 set, which mark loops 3 and 6. Loop 1 takes the delay text
  // instead, with the record's 15 seconds.
  const Captions marked{"1-й шлейф (ЗАДЕРЖКА: 15 сек.)",
                        "2-й шлейф",
                        "3-й шлейф (ПРОХОДНОЙ)",
                        "4-й шлейф",
                        "5-й шлейф",
                        "6-й шлейф (ПРОХОДНОЙ)"};

  box->click();
  EXPECT_EQ(LoopCaptions(), marked);
  EXPECT_TRUE(W<QPushButton>("wParamButton")->isEnabled());

  box->click();
  EXPECT_EQ(LoopCaptions(), kPlain);
  EXPECT_FALSE(W<QPushButton>("wParamButton")->isEnabled());
  EXPECT_EQ(core::GetU8(Record(1), core::DelaySec), 15);
  EXPECT_EQ(core::GetU8(Record(1), core::PassMask), 0x24);

  box->click();
  EXPECT_EQ(LoopCaptions(), marked);
  EXPECT_TRUE(W<QPushButton>("wParamButton")->isEnabled());
}

// The caption shows the record's own delay (0 on a new record) while the dialog offers the
// defaults slot's delay.
TEST_F(ModeBoxesTest, NewRecordCaptionShowsItsOwnDelayWhileTheDialogShowsTheDefault) {
  // Just the defaults slot gets a delay, so the 0 in the caption and the 40 in the dialog can't
  // come from the same place.
  Slot defaults{};
  core::SetU8(defaults.data(), core::DelaySec, 40);
  WriteDatabase({{core::kDefaultsSlot, defaults}});
  Start();
  EditOn();
  W<QCheckBox>("CheckMode7")->click();
  EXPECT_EQ(LoopCaptions()[0], QStringLiteral("1-й шлейф (ЗАДЕРЖКА: 0 сек.)"));
  form->WaitingForm()->show();
  EXPECT_EQ(In<QLineEdit>(form->WaitingForm(), "SecValueEdit")->text(), QStringLiteral("40"));
  form->WaitingForm()->reject();
}

TEST_F(ModeBoxesTest, DuplicationBoxEnablesItsButtonAndKeepsTheRecordWhenCleared) {
  WriteDatabase({{0, FilledDupSlot({10, 1, 2, 3}, 7000, {20, 4, 5, 6}, 8000, 0x05)}});
  Start();
  // A copy of the whole slot, so the comparison at the end catches a change in any byte, not just
  // in the duplication fields.
  const Slot before = Copy(Record(1));
  EXPECT_FALSE(W<QPushButton>("dParamButton")->isEnabled());
  EditOn();
  QCheckBox* box = W<QCheckBox>("CheckMode0");
  box->click();
  EXPECT_TRUE(W<QPushButton>("dParamButton")->isEnabled());
  box->click();
  EXPECT_FALSE(W<QPushButton>("dParamButton")->isEnabled());
  EXPECT_EQ(Copy(Record(1)), before);
}

TEST_F(ModeBoxesTest, AfterARollbackBothDialogsOpenReadOnly) {
  WriteDatabase({{0, DelaySlot(true, 10, 0, true)}});
  Start();
  EditOn();
  // The answer is queued before the click, since the question is asked and answered while click()
  // is still running.
  boxes.Answer(BoxResult::kYes);
  W<QPushButton>("EditBtn")->click();
  ASSERT_TRUE(form->Editor().FieldsReadOnly());
  // The two forms have different pointer types, and a braced list in a range-for needs one common
  // type, hence the casts to QDialog*.
  for (QDialog* dlg :
       {static_cast<QDialog*>(form->DubleForm()), static_cast<QDialog*>(form->WaitingForm())}) {
    SCOPED_TRACE(dlg->objectName().toStdString());
    dlg->show();
    EXPECT_FALSE(In<QPushButton>(dlg, "BtnOk")->isEnabled());
    for (QLineEdit* e : dlg->findChildren<QLineEdit*>()) EXPECT_TRUE(e->isReadOnly());
    for (QCheckBox* b : dlg->findChildren<QCheckBox*>()) EXPECT_FALSE(b->isEnabled());
    dlg->reject();
  }
}

TEST_F(ModeBoxesTest, BoxesOnAMissingImageChangeOnlyTheWindow) {
  Start();
  EditOn();
  // With the image released there is no record to take a delay from, so the caption falls back to
  // 0 seconds.
  form->Editor().Database().Release();
  W<QCheckBox>("CheckMode7")->click();
  EXPECT_EQ(LoopCaptions()[0], QStringLiteral("1-й шлейф (ЗАДЕРЖКА: 0 сек.)"));
  W<QCheckBox>("CheckMode7")->click();
  EXPECT_EQ(LoopCaptions(), kPlain);
  // The mask 0x06 would mark loops 2 and 3, but the delay box is cleared by now, so the captions
  // must stay plain.
  form->SetDelayParams(30, 0x06);
  form->SetDupParams(DupParams{});
  EXPECT_EQ(LoopCaptions(), kPlain);
}

}  // namespace
