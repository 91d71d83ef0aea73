// The keys of a desktop program in the main window: Ctrl+S saves while editing, Escape asks the
// rollback's question, Enter in the search line searches, Ctrl+F goes to the search line. Each
// key does exactly what its button does (the same run, once by the button and once by the key,
// ends the same), does nothing where its button could not be pressed, and is named in the
// button's hint. The keys the window had keep working.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTest>
#include <functional>

#include "support/main_window_fixture.h"
#include "support/patience.h"
#include "support/slot_builder.h"

using namespace q7;
using namespace q7::app;
using namespace q7::test;

namespace {

// Everything a key or its button may change.
struct Outcome {
  QStringList boxes;  // caption: text
  bool editMode = false;
  int currentRecord = 0;
  QString codeShown;
  QString focus;
  QByteArray file;
  bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& o, std::ostream* os) {
  *os << "boxes [" << o.boxes.join(" | ").toStdString() << "] editMode " << o.editMode << " record "
      << o.currentRecord << " code '" << o.codeShown.toStdString() << "' focus "
      << o.focus.toStdString();
}

class WindowKeys : public MainWindowFixture {
 protected:
  void TearDown() override { form.reset(); }

  // A fresh window over records 1 (code 101) and 3 (code 303), shown and active.
  void Fresh() {
    form.reset();
    boxes.Clear();
    WriteDatabase({{0, FilledRecord(101)}, {2, FilledRecord(303)}});
    Start();
    form->show();
    QApplication::setActiveWindow(form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get(), kPatienceMs));
  }

  static void Key(QWidget* to, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    QTest::keyClick(to, key, modifiers);
  }

  Outcome Take() const {
    Outcome o;
    for (const BoxCall& call : boxes.Calls()) o.boxes << call.caption + ": " + call.text;
    o.editMode = form->EditMode();
    o.currentRecord = form->CurrentRecord();
    o.codeShown = W<QLineEdit>("CodeUO")->text();
    QWidget* focus = QApplication::focusWidget();
    o.focus = focus != nullptr ? focus->objectName() : QString();
    o.file = FileBytes();
    return o;
  }

  // The same steps, the act once by the button and once by the key.
  struct Case {
    const char* what;
    std::function<void()> before;  // with the window fresh and active
    const char* button;
    std::function<void()> key;
    // How it ends, beyond "as the button": true for what happens (checked on the key's outcome).
    std::function<void(const Outcome&)> check;
  };
  void RunByButtonAndKey(const Case& c) {
    Fresh();
    c.before();
    W<QPushButton>(c.button)->click();
    const Outcome byButton = Take();
    Fresh();
    c.before();
    c.key();
    const Outcome byKey = Take();
    EXPECT_EQ(byKey, byButton) << c.what;
    c.check(byKey);
  }

  void EditRecord3(const char* code) {
    form->SelectRow(3);
    form->EditBtnClick();
    ASSERT_TRUE(form->EditMode());
    auto* edit = W<QLineEdit>("CodeUO");
    edit->setFocus();
    edit->setText(QString::fromLatin1(code));
  }
};

}  // namespace

TEST_F(WindowKeys, EachKeyDoesWhatItsButtonDoes) {
  const Case cases[] = {
      {"Ctrl+S saves while editing", [this] { EditRecord3("777"); }, "SaveInfoBtn",
       [] { Key(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier); },
       [this](const Outcome& o) {
         EXPECT_FALSE(o.editMode);
         EXPECT_TRUE(o.boxes.isEmpty());
         EXPECT_EQ(core::GetI32(form->Editor().Database().Record(3), core::CodeUO), 777);
       }},
      {"Ctrl+S on a save the checks refuse: the same refusal", [this] { EditRecord3(""); },
       "SaveInfoBtn", [] { Key(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier); },
       [](const Outcome& o) {
         EXPECT_TRUE(o.editMode);
         EXPECT_EQ(o.boxes.size(), 1);
       }},
      {"Escape while editing asks the rollback's question; Yes rolls back",
       [this] {
         EditRecord3("777");
         boxes.Answer(BoxResult::kYes);
       },
       "EditBtn", [] { Key(QApplication::focusWidget(), Qt::Key_Escape); },
       [](const Outcome& o) {
         ASSERT_EQ(o.boxes.size(), 1);
         EXPECT_TRUE(
             o.boxes.front().startsWith("Откат на начало редактирования: Вы действительно "
                                        "хотите прекратить редактирование"))
             << o.boxes.front().toStdString();
         EXPECT_FALSE(o.editMode);
         EXPECT_EQ(o.codeShown, "303");
       }},
      {"Escape while editing, answered No, keeps editing and what was typed",
       [this] {
         EditRecord3("777");
         boxes.Answer(BoxResult::kNo);
       },
       "EditBtn", [] { Key(QApplication::focusWidget(), Qt::Key_Escape); },
       [](const Outcome& o) {
         EXPECT_EQ(o.boxes.size(), 1);
         EXPECT_TRUE(o.editMode);
         EXPECT_EQ(o.codeShown, "777");
       }},
      {"Enter in the search line searches",
       [this] {
         auto* find = W<QLineEdit>("FindEdit");
         find->setFocus();
         find->setText("303");
       },
       "FindBitBtn", [this] { Key(W<QLineEdit>("FindEdit"), Qt::Key_Return); },
       [](const Outcome& o) {
         EXPECT_EQ(o.currentRecord, 3);
         EXPECT_EQ(o.focus, "CodeUO");  // the hit's field, as the search button leaves it
         EXPECT_TRUE(o.boxes.isEmpty());
       }},
      {"Enter of the number pad in the search line searches",
       [this] {
         auto* find = W<QLineEdit>("FindEdit");
         find->setFocus();
         find->setText("303");
       },
       "FindBitBtn", [this] { Key(W<QLineEdit>("FindEdit"), Qt::Key_Enter, Qt::KeypadModifier); },
       [](const Outcome& o) { EXPECT_EQ(o.currentRecord, 3); }},
      {"Enter in an empty search line: the same message",
       [this] { W<QLineEdit>("FindEdit")->setFocus(); }, "FindBitBtn",
       [this] { Key(W<QLineEdit>("FindEdit"), Qt::Key_Return); },
       [](const Outcome& o) {
         EXPECT_EQ(o.boxes, QStringList{"Внимание: Введите текст в поисковую строку!"});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunByButtonAndKey(c);
  }
}

// Where its button could not be pressed, a key does nothing: Escape and Ctrl+S without editing,
// Enter and Ctrl+F while editing (the search is disabled then).
TEST_F(WindowKeys, AKeyDoesNothingWhereItsButtonCannotBePressed) {
  const struct {
    const char* what;
    bool editing;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
  } cases[] = {
      {"Escape, editing off", false, Qt::Key_Escape, Qt::NoModifier},
      {"Ctrl+S, editing off", false, Qt::Key_S, Qt::ControlModifier},
      {"Ctrl+F, editing on", true, Qt::Key_F, Qt::ControlModifier},
      {"Enter, editing on", true, Qt::Key_Return, Qt::NoModifier},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    W<QLineEdit>("FindEdit")->setText("303");
    if (c.editing) EditRecord3("777");
    QWidget* focus = c.editing ? W<QWidget>("CodeUO") : W<QWidget>("InfoGrid");
    focus->setFocus();
    const Outcome before = Take();
    Key(focus, c.key, c.modifiers);
    if (c.key == Qt::Key_Return) Key(W<QLineEdit>("FindEdit"), c.key);  // disabled: no search
    EXPECT_EQ(Take(), before);
  }
}

TEST_F(WindowKeys, CtrlFPutsTheFocusInTheSearchLineWithItsTextSelected) {
  Fresh();
  auto* find = W<QLineEdit>("FindEdit");
  find->setText("303");
  for (const char* from : {"InfoGrid", "EditBtn", "CodeUO"}) {
    W<QWidget>(from)->setFocus();
    Key(QApplication::focusWidget(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(QApplication::focusWidget(), find) << from;
    EXPECT_EQ(find->selectedText(), "303") << from;
  }
  // Typed over, and Enter searches.
  QTest::keyClicks(find, "101");
  Key(find, Qt::Key_Return);
  EXPECT_EQ(form->CurrentRecord(), 1);
}

// Every such key is named in its button's hint, after the hint the button always had, by the very
// text of the key it answers to.
TEST_F(WindowKeys, EachKeyIsNamedInItsButtonsHint) {
  Fresh();
  const struct {
    const char* button;
    const char* hintBefore;  // empty: the button had none
    std::vector<const char*> keys;
  } cases[] = {
      {"SaveInfoBtn", "Сохраняет значения полей в базе данной утилиты", {"SaveKey"}},
      {"EditBtn", "Включает и отключает редактирование полей записи", {"RollbackKey"}},
      {"FindBitBtn", "", {"FindKey"}},
  };
  for (const auto& c : cases) {
    const QString hint = W<QPushButton>(c.button)->toolTip();
    EXPECT_TRUE(hint.startsWith(QString::fromUtf8(c.hintBefore))) << c.button;
    for (const char* name : c.keys) {
      auto* shortcut = form->findChild<QShortcut*>(QString::fromLatin1(name));
      ASSERT_NE(shortcut, nullptr) << name;
      const QString key = shortcut->key().toString(QKeySequence::NativeText);
      EXPECT_FALSE(key.isEmpty());
      EXPECT_TRUE(hint.contains(key))
          << c.button << ": " << hint.toStdString() << " lacks " << key.toStdString();
    }
  }
  EXPECT_EQ(form->findChild<QShortcut*>("SaveKey")->key(), QKeySequence(Qt::CTRL | Qt::Key_S));
  EXPECT_EQ(form->findChild<QShortcut*>("RollbackKey")->key(), QKeySequence(Qt::Key_Escape));
  EXPECT_EQ(form->findChild<QShortcut*>("FindKey")->key(), QKeySequence(Qt::CTRL | Qt::Key_F));
  const QString findHint = W<QPushButton>("FindBitBtn")->toolTip();
  EXPECT_TRUE(findHint.contains("Enter в поисковой строке")) << findHint.toStdString();
  // The search line keeps its own hint.
  EXPECT_EQ(W<QLineEdit>("FindEdit")->toolTip(), "Поисковая строка");
}

// The window's own key stays: Alt+З closes it, as "Закрыть" does.
TEST_F(WindowKeys, AltZeClosesTheWindowAsBefore) {
  for (const char* from : {"EditBtn", "InfoGrid", "FindEdit"}) {
    Fresh();
    W<QWidget>(from)->setFocus();
    // A Cyrillic key has no Latin text for QTest to make up: its own is given.
    QTest::sendKeyEvent(QTest::Click, QApplication::focusWidget(), Qt::Key(0x0417),
                        QString::fromUtf8("з"), Qt::AltModifier);
    // The button is seen pressed for a moment before it closes the window.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form->isVisible(); }, kPatienceMs)) << from;
  }
}
