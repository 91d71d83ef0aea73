// The main window grows: designed at 880 x 696, a larger window gives all it has beyond that to
// the record grid, in width and height (the width to the object's name), and everything else
// keeps its place (the record panel moved down as one); smaller, nothing moves and the content
// scrolls. Where the user leaves the
// window is remembered when it closes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QTableView>
#include <QTest>
#include <map>

#include "services/user_settings.h"
#include "support/main_window_fixture.h"
#include "support/patience.h"

using namespace q7;
using namespace q7::app;
using namespace q7::test;

namespace {

class WindowSize : public MainWindowFixture {
 protected:
  void SetUp() override {
    Start();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get(), kPatienceMs));
    content = W<QWidget>("Content");
    grid = W<QTableView>("InfoGrid");
    // The content's designed size, and the status line below it as the shown window has it,
    // once its layout has taken the font it is shown in (under Windows that comes after).
    QStatusBar* line = form->statusBar();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return line->height() == line->sizeHint().height(); }, kPatienceMs));
    statusLine = line->height();
    ResizeTo(QSize(880, 696));
  }

  // Waits until the content has taken `size`, the window's new size without its status line.
  void ResizeTo(const QSize& size) {
    form->resize(size + QSize(0, statusLine));
    const QSize expected = size.expandedTo(content->minimumSize());
    ASSERT_TRUE(QTest::qWaitFor([&] { return content->size() == expected; }, kPatienceMs))
        << size.width() << "x" << size.height() << ": content " << content->width() << "x"
        << content->height();
  }

  // Every control of the window, where it is on the content.
  std::map<QWidget*, QRect> Places() const {
    std::map<QWidget*, QRect> places;
    for (QWidget* w : content->findChildren<QWidget*>()) {
      if (w == grid || grid->isAncestorOf(w)) continue;
      places[w] = QRect(w->mapTo(content, QPoint(0, 0)), w->size());
    }
    return places;
  }

  QWidget* content = nullptr;
  QTableView* grid = nullptr;
  int statusLine = 0;
};

}  // namespace

// At the designed size the window is as it was laid out.
TEST_F(WindowSize, AtItsDesignedSizeEveryControlIsWhereItWasLaidOut) {
  const struct {
    const char* name;
    QRect rect;
  } designed[] = {
      {"EditBtn", {8, 6, 170, 27}},           {"ClearBtn", {744, 6, 128, 27}},
      {"InfoGrid", {8, 40, 864, 124}},        {"HintLine", {8, 168, 864, 20}},
      {"RequiredFields", {8, 192, 298, 364}}, {"CordBox", {312, 192, 304, 244}},
      {"ModeBox", {312, 440, 304, 224}},      {"ExtraFields", {624, 220, 248, 208}},
      {"StartPrgBtn", {624, 480, 80, 27}},    {"BitBtn1", {772, 586, 100, 27}},
  };
  EXPECT_EQ(content->size(), QSize(880, 696));
  for (const auto& d : designed) EXPECT_EQ(W<QWidget>(d.name)->geometry(), d.rect) << d.name;
}

TEST_F(WindowSize, EnlargedTheGridTakesTheExtraAndEverythingElseKeepsItsPlace) {
  const std::map<QWidget*, QRect> before = Places();
  const QRect gridBefore = grid->geometry();
  const int gridBottom = gridBefore.bottom();
  const QSize sizes[] = {{1280, 696}, {880, 900}, {1500, 1000}, {880, 696}};
  for (const QSize& size : sizes) {
    ResizeTo(size);
    const int wider = size.width() - 880;
    const int taller = size.height() - 696;
    EXPECT_EQ(grid->geometry(), gridBefore.adjusted(0, 0, wider, taller)) << size.width();
    // The extra width goes to the object's name, the column a long text is cut in.
    const int widths[] = {0, 62, 132, 315 + wider, 119, 133};
    for (int column = 1; column < 6; ++column)
      EXPECT_EQ(grid->columnWidth(column), widths[column]) << column << " at " << size.width();
    // The controls below the grid (the record fields, the loops and modes, programming) move
    // down together; the button bar stays; none changes its size or its place among the others.
    for (const auto& [w, was] : before) {
      const QRect now(w->mapTo(content, QPoint(0, 0)), w->size());
      const int down = was.top() > gridBottom ? taller : 0;
      EXPECT_EQ(now, was.translated(0, down))
          << w->objectName().toStdString() << " at " << size.width() << "x" << size.height();
    }
    // The window shows all of it without scrolling.
    auto* scroll = W<QScrollArea>("ScrollArea");
    EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);
  }
}

// More rows are seen in a taller grid: the extra height is the grid's to use.
TEST_F(WindowSize, ATallerWindowShowsMoreRecords) {
  const int rowsBefore = grid->rowAt(grid->viewport()->height() - 1) - grid->rowAt(0);
  ResizeTo(QSize(880, 696 + 240));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return grid->rowAt(grid->viewport()->height() - 1) - grid->rowAt(0) >= rowsBefore + 10;
      },
      kPatienceMs));
}

// Smaller than designed, nothing moves: the content scrolls.
TEST_F(WindowSize, SmallerTheContentScrollsAndNothingMoves) {
  const std::map<QWidget*, QRect> before = Places();
  const QRect gridBefore = grid->geometry();
  form->resize(700, 500);
  auto* scroll = W<QScrollArea>("ScrollArea");
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return scroll->verticalScrollBar()->maximum() > 0; }, kPatienceMs));
  EXPECT_GT(scroll->horizontalScrollBar()->maximum(), 0);
  EXPECT_EQ(grid->geometry(), gridBefore);
  for (const auto& [w, was] : before)
    EXPECT_EQ(QRect(w->mapTo(content, QPoint(0, 0)), w->size()), was)
        << w->objectName().toStdString();
}

// Where the user leaves the window is where it opens next: its place and size as a normal window,
// and whether it was maximized.
TEST_F(WindowSize, ClosingRemembersWhereTheWindowWas) {
  const QRect place(30, 40, 1000, 760);
  form->setGeometry(place);
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->geometry() == place; }, kPatienceMs));
  ASSERT_TRUE(form->close());
  EXPECT_EQ(ReadWindowPlace(), (WindowPlace{place, false}));

  // A window closed maximized opens maximized, over the place it had before.
  Start();
  const QRect normal(50, 60, 900, 700);
  form->setGeometry(normal);
  form->showMaximized();
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return form->isMaximized() && form->isVisible(); }, kPatienceMs));
  ASSERT_TRUE(form->close());
  const std::optional<WindowPlace> kept = ReadWindowPlace();
  ASSERT_TRUE(kept.has_value());
  EXPECT_TRUE(kept->maximized);
  EXPECT_EQ(kept->geometry, normal);
}
