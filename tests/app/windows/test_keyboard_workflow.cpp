// The whole daily workflow by keyboard alone: select a record, edit and save it, search for it,
// choose a cable, program the device, delete the record. Focus moves only with Tab, buttons are
// pressed with Space, the cable list is walked with the arrows and confirmed with Enter.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QTimer>

#include "services/user_settings.h"
#include "support/d2xx_sim.h"
#include "support/main_window_fixture.h"
#include "support/patience.h"
#include "support/slot_builder.h"
#include "windows/ftdi_form.h"

using namespace q7;
using namespace q7::core;
using namespace q7::test;

namespace {

using Slot = std::array<std::uint8_t, core::kSlotSize>;

class KeyboardWorkflow : public MainWindowFixture {
 protected:
  void SetUp() override {
    app::ForgetCableSerial();
    SimulatedD2xx::Scenario s;
    s.cables = {{"FTA"}, {"FTB"}};
    sim.SetScenario(s);
    services.cable = &sim;
  }
  void TearDown() override { form.reset(); }

  static QWidget* Focus() { return QApplication::focusWidget(); }
  static void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    ASSERT_NE(Focus(), nullptr);
    QTest::keyClick(Focus(), key, modifiers);
  }
  // Tabs until the named control has the focus; fails when Tab never reaches it.
  void TabTo(const char* name) {
    // A window just activated hands its focus to its first control a moment later.
    ASSERT_TRUE(QTest::qWaitFor(
        [] { return Focus() != nullptr && Focus()->window() == QApplication::activeWindow(); },
        q7::test::kPatienceMs));
    for (int i = 0; i < 80; ++i) {
      if (Focus() != nullptr && Focus()->objectName() == QLatin1String(name)) return;
      Key(Qt::Key_Tab);
    }
    FAIL() << "Tab never reaches " << name << "; focus on "
           << (Focus() ? Focus()->objectName().toStdString() + " in " +
                             Focus()->window()->objectName().toStdString()
                       : "nothing");
  }
  void Press(const char* name) {
    TabTo(name);
    Key(Qt::Key_Space);
  }

  SimulatedD2xx sim;
};

}  // namespace

TEST_F(KeyboardWorkflow, EveryStepWorksWithoutAMouse) {
  WriteDatabase({{1, FilledRecord(1201)}});
  Start();
  form->show();
  QApplication::setActiveWindow(form.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get(), q7::test::kPatienceMs));

  // Select record 2.
  TabTo("InfoGrid");
  Key(Qt::Key_Down);
  EXPECT_EQ(form->CurrentRecord(), 2);

  // Edit its code and save.
  Press("EditBtn");
  ASSERT_TRUE(form->EditMode());
  TabTo("CodeUO");
  Key(Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(Focus(), "777");
  Press("SaveInfoBtn");
  EXPECT_FALSE(form->EditMode());
  EXPECT_EQ(boxes.Count(), 0);
  EXPECT_EQ(core::GetI32(form->Editor().Database().Record(2), core::CodeUO), 777);

  // Search for it from record 1.
  TabTo("InfoGrid");
  Key(Qt::Key_Up);
  ASSERT_EQ(form->CurrentRecord(), 1);
  TabTo("FindEdit");
  QTest::keyClicks(Focus(), "777");
  Press("FindBitBtn");
  EXPECT_EQ(form->CurrentRecord(), 2);

  // Choose the second cable: arrows in the list, Enter confirms.
  bool listed = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    app::TFTDIForm* dialog = form->FTDIForm();
    if (listed || QApplication::activeModalWidget() != dialog) return;
    // A window manager activates a dialog when it opens; offscreen, the test does.
    QApplication::setActiveWindow(dialog);
    if (!QTest::qWaitForWindowActive(dialog, q7::test::kPatienceMs)) return;
    auto* list = dialog->findChild<QListWidget*>(QStringLiteral("ListBox1"));
    listed = list != nullptr && list->count() == 2;
    TabTo("ListBox1");
    Key(Qt::Key_Down);
    Key(Qt::Key_Down);
    Key(Qt::Key_Return);
    // A failed step above must fail the test, not leave it waiting on the dialog.
    if (dialog->isVisible()) {
      ADD_FAILURE() << "Enter did not close the cable dialog";
      dialog->reject();
    }
  });
  poll.start(10);
  Press("FTDIButton");
  poll.stop();
  // A window manager activates the main window again when its dialog closes; offscreen, the
  // test does.
  QApplication::setActiveWindow(form.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get(), q7::test::kPatienceMs));
  EXPECT_TRUE(listed);
  EXPECT_TRUE(form->CableKnown());
  EXPECT_STREQ(form->CableSerial().data(), "FTB");

  // Program the device through it.
  Press("StartPrgBtn");
  ASSERT_NE(form->USBThread(), nullptr);
  while (!form->USBThread()->wait(QDeadlineTimer(5))) form->USBThread()->DeliverHandoffs();
  form->USBThread()->DeliverHandoffs();
  ASSERT_GE(boxes.Count(), 1);
  EXPECT_EQ(boxes.Last().caption, QString::fromUtf8("Программирование завершено успешно"));
  EXPECT_EQ(sim.OpenedSerial(), "FTB");

  // Delete the record (the scripted box answers Yes).
  Press("EditBtn");
  ASSERT_TRUE(form->EditMode());
  Press("ClearBtn");
  EXPECT_FALSE(form->EditMode());
  EXPECT_FALSE(core::IsUsed(form->Editor().Database().Record(2)));
}
