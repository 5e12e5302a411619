// The window on screens of several sizes and scales. Each run takes its screen and scale from its
// environment (the tests' CMakeLists runs these tests on laptop and desktop screens at 100%, 150%
// and 200%), so every expectation here is stated against the screen at hand.

#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <algorithm>
#include <climits>
#include <vector>

#include "ui/explain/ActivityProfileChart.h"
#include "ui/explain/explain_f.h"
#include "tests/window_fixture.h"

namespace {

using namespace Qt::Literals::StringLiterals;

// Measures the main window and the explanation window against the screen the run is given, instead
// of against fixed numbers. The fixture adds geometry helpers to TWindowTest, and the tests derive
// their limits from Available() and Frame(). A typical test writes settings if it needs them,
// calls Start(), resizes or maximises the window, waits, and then measures. The wait matters
// because a window system may apply a new size or state later than the call that asks for it, so
// measuring at once could see the old layout.
const QSize kDesignSize(853, 775);

// Form comes from the base class. Available() and WriteStoredBounds() also work before Start();
// the other helpers that look at the window dereference Form and need it started.
class TScreenTest : public TWindowTest {
 protected:
  // Before Start() there is no Form, so the primary screen answers. The tests with stored bounds
  // depend on this, as they must write the settings before the window exists.
  QRect Available() const {
    return (Form ? Form->screen() : QGuiApplication::primaryScreen())->availableGeometry();
  }

  // The whole window, its frame included, lies on the screen.
  void ExpectOnScreen() const {
    EXPECT_TRUE(Available().contains(Form->frameGeometry()))
        << "window " << Describe(Form->frameGeometry()) << ", screen " << Describe(Available());
  }

  // Control is shown whole, once its column has scrolled to it where it scrolls.
  void ExpectReachable(const char* name) const {
    // Scrolls the left column as a side effect, so the column may stand elsewhere after the call.
    // Controls outside the column are measured where they are.
    QWidget& control = Control<QWidget>(name);
    QScrollArea& column = Control<QScrollArea>("LeftScrollArea");
    if (column.isAncestorOf(&control)) {
      const QPoint centre = control.mapTo(column.widget(), control.rect().center());
      // The margins are half the control's size plus one, counted from its centre, so the whole
      // control is asked for and not just a point. A control 101 wide gets 51 on each side, which
      // covers odd sizes in spite of the integer division.
      column.ensureVisible(centre.x(), centre.y(), control.width() / 2 + 1,
                           control.height() / 2 + 1);
    }
    // The visible region is in the control's own coordinates and is clipped by its parents, so it
    // equals rect() only if no edge is cut off. A hidden control has an empty region and fails
    // too.
    EXPECT_EQ(control.visibleRegion().boundingRect(), control.rect()) << name;
    EXPECT_TRUE(Form->rect().contains(QRect(control.mapTo(Form.get(), QPoint()), control.size())))
        << name;
  }

  // Thickness of the window's frame on each side, all zero where the platform draws none.
  // QRect::right() and bottom() lie one pixel inside the true edge, but both rectangles share that
  // offset and the subtraction cancels it.
  QMargins Frame() const {
    const QRect outer = Form->frameGeometry();
    const QRect inner = Form->geometry();
    return QMargins(inner.left() - outer.left(), inner.top() - outer.top(),
                    outer.right() - inner.right(), outer.bottom() - inner.bottom());
  }

  // Call it before Start(), which is when the bounds are read. The numbers are written as they
  // are, with no check, so that a test can store impossible ones.
  void WriteStoredBounds(int left, int top, int width, int height) const {
    WriteFile(u"settings.ini"_s, QStringLiteral("[MAIN]\nLeft=%1\nTop=%2\nWidth=%3\nHeight=%4\n")
                                     .arg(left)
                                     .arg(top)
                                     .arg(width)
                                     .arg(height)
                                     .toUtf8());
  }

  // The window as small as it goes (its minimum grows by the left column's scroll bar once that
  // shows).
  void ShrinkToTheMinimum() const {
    // Qt raises the requested 1x1 to the minimum size. The wait reads minimumSize() anew each time
    // because the minimum can grow while the window shrinks; a value saved beforehand could be out
    // of date.
    Form->resize(1, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Form->size() == Form->minimumSize(); }));
  }

  // Text for failure messages: QRect(10, 20, 400, 300) gives "10,20 400x300".
  static std::string Describe(const QRect& rect) {
    return QStringLiteral("%1,%2 %3x%4")
        .arg(rect.x())
        .arg(rect.y())
        .arg(rect.width())
        .arg(rect.height())
        .toStdString();
  }
};

TEST_F(TScreenTest, TheFirstStartOpensWholeOnTheScreenAtTheDesignSizeWhereItFits) {
  Start();
  ExpectOnScreen();
  const QMargins frame = Frame();
  const QSize room = Available().size().shrunkBy(frame);
  // The order of the two limits matters: the design size is first cut to the room inside the
  // frame, then raised to the minimum, so the minimum wins if they conflict. With 1366x700 of room
  // the result is 853x700, provided the minimum height is no more than 700.
  EXPECT_EQ(Form->size(), kDesignSize.boundedTo(room).expandedTo(Form->minimumSize()));
  if (room.width() >= kDesignSize.width() && room.height() >= kDesignSize.height()) {
    EXPECT_LE((Form->frameGeometry().center() - Available().center()).manhattanLength(), 4)
        << "centred, up to the width of the frame";
  }
}

// On a screen of at least 1080 pixels at 150% (720 high), the first start shows the whole left
// column, the operations at its end, without scrolling, also below the title bar of a window
// manager.
TEST_F(TScreenTest, TheFirstStartShowsTheOperationsWithoutScrollingFrom720PixelsUp) {
  constexpr int kTitleBar = 32;
  if (Available().height() < 720) GTEST_SKIP() << "a lower screen may scroll";
  Start();
  // Leaves room for a title bar even where the platform draws none. On a screen 720 high the
  // window gets at most 688; std::min keeps a window that is already lower from growing.
  Form->resize(Form->width(), std::min(Form->height(), Available().height() - kTitleBar));
  ASSERT_TRUE(QTest::qWaitFor([&] { return Form->height() <= Available().height() - kTitleBar; }));
  const QScrollArea& column = Control<QScrollArea>("LeftScrollArea");
  EXPECT_EQ(column.verticalScrollBar()->maximum(), 0) << "nothing of the column is hidden";
  for (const char* name : {"AddTextButton", "ShowExpectationsButton", "ExplainButton",
                           "SentoriaButton", "TestButton"}) {
    const QWidget& button = Control<QWidget>(name);
    EXPECT_EQ(button.visibleRegion().boundingRect(), button.rect()) << name;
  }
}

// A taller window gives its height to the log; the statistics panel keeps its four lines.
TEST_F(TScreenTest, ATallerWindowGivesItsHeightToTheLog) {
  Start();
  const QWidget& panel = Control<QWidget>("AboutDBMemo");
  const QWidget& log = Control<QWidget>("LogMemo");
  // Starts from the minimum height so that the 300 pixels added below are all surplus. Both
  // heights are recorded only after the wait, once the window has reached that size.
  Form->resize(Form->width(), Form->minimumHeight());
  ASSERT_TRUE(QTest::qWaitFor([&] { return Form->height() == Form->minimumHeight(); }));
  const int panelHeight = panel.height();
  const int logHeight = log.height();
  Form->resize(Form->width(), Form->minimumHeight() + 300);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Form->height() == Form->minimumHeight() + 300; }));
  EXPECT_EQ(panel.height(), panelHeight);
  // An exact sum: if another part of the window took even one of the 300 pixels, the log would
  // fall short.
  EXPECT_EQ(log.height(), logHeight + 300);
  const QFontMetrics metrics(panel.font());
  EXPECT_GE(panel.height(), 4 * metrics.lineSpacing()) << "the empty first line and three counts";
}

TEST_F(TScreenTest, StoredBoundsOffTheScreenOrLargerThanItAreBroughtInside) {
  const QRect available = Available();
  struct TCase {
    const char* Why;
    int Left, Top, Width, Height;
  };
  // The cases break one rule at a time: size, position, a title bar that could not be grasped, and
  // a size of zero or less. In the last one Left + Width is beyond the range of int, so the bounds
  // cannot be corrected through a plain int sum.
  const TCase cases[] = {
      {"far too wide", 10, 10, 100000, 500},
      {"far too high", 10, 10, 500, 100000},
      {"above and left of the screen", -5000, -5000, 400, 300},
      {"below and right of the screen", available.right() + 50, available.bottom() - 5, 400, 300},
      {"title bar just above the screen", available.x() + 20, available.y() - 3, 400, 300},
      {"no size", 10, 10, 0, -7},
      {"the extremes of the numbers", INT_MAX, INT_MIN, INT_MAX, INT_MAX},
  };
  for (const TCase& testCase : cases) {
    SCOPED_TRACE(testCase.Why);
    WriteStoredBounds(testCase.Left, testCase.Top, testCase.Width, testCase.Height);
    Start();
    ExpectOnScreen();
    EXPECT_GE(Form->width(), Form->minimumSize().width());
    EXPECT_GE(Form->height(), Form->minimumSize().height());
    // Closes this window so that the next pass starts a new one from the bounds it writes itself.
    Stop();
  }
}

TEST_F(TScreenTest, StoredBoundsOnTheScreenAreKept) {
  // Leaves a border for the frame: 20 pixels at the left and right, 30 above and 10 below. On a
  // screen of 1366x768 at 0,0 this is 1326x728 at 20,30. The comparison uses geometry(), so the
  // stored numbers describe the window without its frame.
  const QRect stored(Available().topLeft() + QPoint(20, 30), Available().size() - QSize(40, 40));
  WriteStoredBounds(stored.x(), stored.y(), stored.width(), stored.height());
  Start();
  EXPECT_EQ(Form->geometry(), stored);
}

TEST_F(TScreenTest, InTheSmallestWindowEveryControlCanBeReachedAndThePhraseFieldStaysUsable) {
  Start();
  ShrinkToTheMinimum();
  // The minimum itself has to fit the screen, frame included; otherwise no resizing could bring
  // the whole window into view.
  const QSize room = Available().size().shrunkBy(Frame());
  EXPECT_LE(Form->width(), room.width());
  EXPECT_LE(Form->height(), room.height());

  for (const char* name :
       {"SelectFileBTN", "SaveButton", "DoAnketaActionButton", "SaveAnketaResultsButton",
        "MaxLengthEdit", "ClearTaskButton", "TestButton", "AddTextButton", "ShowExpectationsButton",
        "SentoriaButton"})
    ExpectReachable(name);
  for (const char* name : {"ClauseEdit", "StartButton", "FixButton", "LastLineEdit", "BreakButton"})
    ExpectReachable(name);
  const QLineEdit& clause = Control<QLineEdit>("ClauseEdit");
  // The least width is measured with a sample phrase in the field's own font, so the limit grows
  // with the scale and the font instead of being a number of pixels.
  EXPECT_GE(clause.width(), clause.fontMetrics().horizontalAdvance(u"*фраза* и продолжение"_s));
}

TEST_F(TScreenTest, TheFocusedControlOfTheLeftColumnIsScrolledIntoView) {
  Start();
  ShrinkToTheMinimum();
  for (const char* name : {"AddTextButton", "SelectFileBTN", "TestButton"}) {
    QWidget& control = Control<QWidget>(name);
    // Nothing here scrolls the column by hand, unlike ExpectReachable(): the change of focus alone
    // has to do it. Each control starts from the scroll position the one before it left.
    control.setFocus(Qt::ShortcutFocusReason);
    EXPECT_EQ(control.visibleRegion().boundingRect(), control.rect()) << name;
  }
}

TEST_F(TScreenTest, AMaximisedWindowLiesOnTheScreenWithThePhraseFieldWhole) {
  Start();
  Form->showMaximized();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Form->isMaximized(); }));
  ExpectOnScreen();
  for (const char* name : {"ClauseEdit", "StartButton", "AddTextButton", "SentoriaButton"})
    ExpectReachable(name);
}

TEST_F(TScreenTest, TheExplanationWindowOpensWholeOnTheScreenWithNothingSqueezed) {
  Start();
  // The phrase typed next, "abc", is the beginning of this clause, so the explanation has a
  // continuation to show.
  Form->Context().Task().AddClause("abcdef", 1, false);
  Control<QLineEdit>("ClauseEdit").setText(u"abc"_s);
  QTest::mouseClick(&Control<QPushButton>("ExplainButton"), Qt::LeftButton);
  TExplainForm* form = Form->findChild<TExplainForm*>();
  ASSERT_NE(form, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
  EXPECT_TRUE(Available().contains(form->frameGeometry()))
      << "window " << Describe(form->frameGeometry()) << ", screen " << Describe(Available());
  EXPECT_GE(form->width(), form->minimumSizeHint().width());
  EXPECT_GE(form->height(), form->minimumSizeHint().height());

  // However low the window, and wherever the splitter between them is dragged, the tables of the
  // rules' parts keep a few rows: the page scrolls instead.
  auto* tabs = form->findChild<QTabWidget*>(u"ExplainTabs"_s);
  ASSERT_NE(tabs, nullptr);
  auto* splitter = form->findChild<QSplitter*>(u"ContributionSplitter"_s);
  ASSERT_NE(splitter, nullptr);
  // Selects the first tab itself, because the last call comes while the charts are in front. The
  // zeros push the last and then the first part of the splitter to its least size, as a hard drag
  // would; each table must still have the height of three rows.
  const auto rowsKept = [&](const char* when) {
    tabs->setCurrentIndex(0);
    for (const QList<int>& sizes :
         {splitter->sizes(), QList<int>{10000, 10000, 0}, QList<int>{0, 10000, 10000}}) {
      splitter->setSizes(sizes);
      for (const char* name : {"RulesTable", "PathsTable"}) {
        const auto* table = form->findChild<QTableView*>(QString::fromLatin1(name));
        ASSERT_NE(table, nullptr) << name;
        EXPECT_GE(table->viewport()->height(), 3 * table->verticalHeader()->defaultSectionSize())
            << name << " " << when;
      }
    }
  };
  rowsKept("as it opens");

  // The keys of the charts whole, in more rows where the window is narrow.
  tabs->setCurrentIndex(1);
  const auto* profile = form->findChild<TActivityProfileChart*>(u"ProfileChart"_s);
  ASSERT_NE(profile, nullptr);
  const auto keysWhole = [&] {
    for (const QRect& entry : profile->LegendRects())
      EXPECT_TRUE(profile->rect().contains(entry)) << "a key of the profile " << Describe(entry);
  };
  keysWhole();
  tabs->setCurrentIndex(2);
  const auto* legend = form->findChild<QWidget*>(u"AlignmentLegend"_s);
  ASSERT_NE(legend, nullptr);
  EXPECT_EQ(legend->visibleRegion().boundingRect(), legend->rect());
  // The legend wraps, so the height it needs depends on its width. Being wholly visible is not
  // enough: a legend squeezed too low would pass that check and still cut its last row.
  EXPECT_GE(legend->height(), legend->heightForWidth(legend->width()));

  form->resize(form->minimumSizeHint());
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->size() == form->minimumSizeHint(); }));
  // The tab with the legend is still in front here, so this check has to come before the switch to
  // the profile.
  EXPECT_EQ(legend->visibleRegion().boundingRect(), legend->rect()) << "in the smallest window";
  EXPECT_GE(legend->height(), legend->heightForWidth(legend->width()));
  tabs->setCurrentIndex(1);
  keysWhole();

  rowsKept("in the smallest window");
}

TEST_F(TScreenTest, ExplanationWindowsOpenedOneAfterAnotherNeverLieExactlyOnOneAnother) {
  Start();
  Form->Context().Task().AddClause("abcdef", 1, false);
  Control<QLineEdit>("ClauseEdit").setText(u"abc"_s);
  std::vector<QRect> placed;
  for (int window = 0; window < 12; ++window) {
    QTest::mouseClick(&Control<QPushButton>("ExplainButton"), Qt::LeftButton);
    const QList<TExplainForm*> forms = Form->findChildren<TExplainForm*>();
    ASSERT_EQ(forms.size(), window + 1);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(forms.back()));
    const QRect bounds = forms.back()->geometry();
    EXPECT_TRUE(Available().contains(forms.back()->frameGeometry()))
        << "window " << window << " " << Describe(forms.back()->frameGeometry());
    // Compares with every earlier window and not just the last one, so a placing that steps aside
    // a few times and then returns to its first position fails. Together with the check above,
    // twelve different places must all lie on the screen.
    EXPECT_EQ(std::count(placed.begin(), placed.end(), bounds), 0)
        << "window " << window << " " << Describe(bounds);
    placed.push_back(bounds);
  }
}

}  // namespace
