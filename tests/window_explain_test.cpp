// The window "Объяснение прогноза" as a user reaches it: the button and its key, what it shows of
// each symbol, its charts and pictures, and a failed or broken-off explanation.

#include <QApplication>
#include <QComboBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolTip>

#include "ui/explain/ActivityProfileChart.h"
#include "ui/explain/AlignmentPicture.h"
#include "ui/explain/ContributionChart.h"
#include "ui/explain/explain_f.h"
#include "tests/window_fixture.h"

namespace {

using namespace Qt::Literals::StringLiterals;

// Drives the main window as a user would and reads the explanation windows it opens through their
// named child widgets. A test starts the window, puts phrases straight into its task, asks a
// question by button or key, and compares tables, boxes, hover texts and log lines with the values
// expected for those phrases. Phrases are numbered from 0 in the order they are added, and many
// expectations name them by that number, so the order of the AddClause calls matters. Start has to
// come first, because the task and the controls belong to the window it creates.
class TWindowExplainTest : public TWindowTest {
 protected:
  // The database of facts that lead two rules to a symbol only a fact holds.
  void StoreFactsAndRules() {
    // The facts get the numbers 0 to 2 and the rules below 3 and 4; expected texts such as "через
    // факт 2: sXzYt" and "правило 3: wbqae" rest on this order.
    for (const char* fact : {"sazbt", "sczdt", "sXzYt"})
      Form->Context().Task().AddClause(fact, 0, false);
    for (const char* rule : {"wbqae", "wdqce"}) Form->Context().Task().AddClause(rule, 1, false);
  }

  // Explains Question with a click on the button; the explanation window it opened, or none.
  TExplainForm* Explain(const QString& question) {
    Control<QLineEdit>("ClauseEdit").setText(question);
    QTest::mouseClick(&Control<QPushButton>("ExplainButton"), Qt::LeftButton);
    // The click has been handled when mouseClick returns, so the window can be looked up at once.
    // If none opened, an earlier window that still exists is returned, so null is a sure sign of
    // failure only in a test that opened none before.
    return LatestExplanation();
  }

  TExplainForm* LatestExplanation() const {
    // Qt keeps children in the order they were added, so the last one is the newest. A closed
    // window is still found until it has been deleted.
    const QList<TExplainForm*> forms = Form->findChildren<TExplainForm*>();
    return forms.isEmpty() ? nullptr : forms.back();
  }

  static QStringList Column(const QTableWidget& table, int column) {
    QStringList texts;
    // item gives null for a cell that was never filled, so each row must have an item in this
    // column.
    for (int row = 0; row < table.rowCount(); ++row) texts << table.item(row, column)->text();
    return texts;
  }

  template <class T>
  static T& Part(const QWidget& form, const char* name) {
    T* part = form.findChild<T*>(QString::fromLatin1(name));
    // Throwing lets callers use the reference unchecked; GoogleTest reports the exception as a
    // failure of the running test.
    if (!part) throw std::runtime_error(std::string("no part ") + name);
    return *part;
  }

  // The tooltip that hovering Point of Widget shows.
  static QString HoverText(QWidget& widget, QPoint point) {
    // A tooltip hides with a delay, so one left from an earlier hover could be taken for the new
    // one. After the wait, a visible tip comes from the event sent here.
    QToolTip::hideText();
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }));
    QHelpEvent hover(QEvent::ToolTip, point, widget.mapToGlobal(point));
    QApplication::sendEvent(&widget, &hover);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
  }
};

TEST_F(TWindowExplainTest, TheButtonLogsTheForecastAndOpensTheWindowWithTheSymbolsBestFirst) {
  Start();
  StoreFactsAndRules();
  TExplainForm* form = Explain(u"wYq"_s);
  ASSERT_NE(form, nullptr);
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(form->windowTitle(), u"Объяснение прогноза"_s);

  const QStringList log = LogLines();
  // Finds the last line equal to the whole text; the assertion stops a result of -1 before start +
  // 1 serves as an index.
  const qsizetype start = log.lastIndexOf(u"Прогноз окончания для: wYq"_s);
  ASSERT_GE(start, 0) << log.join(u'\n').toStdString();
  EXPECT_EQ(log[start + 1], u"Ожидания"_s);
  EXPECT_TRUE(log.contains(u"        X |   12.0000 (MAX)"_s));
  EXPECT_EQ(log[log.size() - 2], u"Объяснение прогноза открыто в отдельном окне"_s);
  EXPECT_TRUE(log.back().startsWith(kFooterStart));

  const QTableWidget& items = Part<QTableWidget>(*form, "ItemsTable");
  ASSERT_GE(items.rowCount(), 2);
  EXPECT_EQ(Column(items, 0).mid(0, 2), (QStringList{u"X"_s, u"e"_s}));
  EXPECT_EQ(Column(items, 1).mid(0, 2), (QStringList{u"12.0000"_s, u"10.0000"_s}));
  // X stands in none of the rules, so the fact that holds it is named: number 2, sXzYt.
  EXPECT_EQ(items.item(0, 2)->text(), u"факт 2"_s);
  EXPECT_EQ(Part<QLabel>(*form, "QuestionLabel").text(), u"Прогноз окончания для: wYq"_s);
}

TEST_F(TWindowExplainTest, ASymbolShowsItsRulesPartsTheWaysTheyCameAndTheFactsThatCarriedThem) {
  Start();
  StoreFactsAndRules();
  TExplainForm* form = Explain(u"wYq"_s);
  ASSERT_NE(form, nullptr);
  const QTableWidget& rules = Part<QTableWidget>(*form, "RulesTable");
  const QTableWidget& paths = Part<QTableWidget>(*form, "PathsTable");

  // The sums a part was divided from are headed in Russian, their fields named in the tooltips.
  struct THeader {
    const QTableWidget& Table;
    int Column;
    const char16_t* Text;
    const char16_t* Field;
  };
  for (const THeader& header :
       {THeader{rules, 4, u"Сумма", u"Sum"}, THeader{rules, 5, u"Сумма весов", u"WeightSum"},
        THeader{paths, 6, u"В сумму", u"Sum"}, THeader{paths, 7, u"В сумму весов", u"WeightSum"}}) {
    const QTableWidgetItem* item = header.Table.horizontalHeaderItem(header.Column);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), QString::fromUtf16(header.Text));
    // The colon makes the field name match as a whole, so a longer name that merely begins with
    // "Sum" would fail.
    EXPECT_TRUE(item->toolTip().startsWith(QString::fromUtf16(header.Field) + u':'))
        << item->toolTip().toStdString();
  }

  // X: 6 from each rule, through the fact sXzYt.
  EXPECT_EQ(Column(rules, 0), (QStringList{u"правило 3: wbqae"_s, u"правило 4: wdqce"_s}));
  // Column 1 is the rule's part, column 2 its direct share and column 3 the share that came
  // through facts: 0 + 6 = 6 for each rule. The two parts add up to the 12.0000 of X in the items
  // table.
  EXPECT_EQ(Column(rules, 1), (QStringList{u"6.0000"_s, u"6.0000"_s}));
  EXPECT_EQ(Column(rules, 2), (QStringList{u"0.0000"_s, u"0.0000"_s}));
  EXPECT_EQ(Column(rules, 3), (QStringList{u"6.0000"_s, u"6.0000"_s}));
  EXPECT_EQ(Column(paths, 1), (QStringList{u"через факт 2: sXzYt"_s, u"через факт 2: sXzYt"_s}));
  // Places count from 1: a is the fourth symbol of wbqae and c the fourth of wdqce. The table
  // holds the ways of both rules together.
  EXPECT_EQ(Column(paths, 2), (QStringList{u"a (место 4)"_s, u"c (место 4)"_s}));
  EXPECT_EQ(Column(paths, 4), (QStringList{u"1.0000"_s, u"1.0000"_s}));

  // e: 5 from each rule, by the direct way.
  form->SelectItem(1);
  // The same tables are refilled for the new symbol, so the references taken above stay good. The
  // split is now 5 + 0 = 5 for each rule, and 5 + 5 = 10 is the weight of e.
  EXPECT_EQ(Column(rules, 1), (QStringList{u"5.0000"_s, u"5.0000"_s}));
  EXPECT_EQ(Column(rules, 2), (QStringList{u"5.0000"_s, u"5.0000"_s}));
  EXPECT_EQ(Column(rules, 3), (QStringList{u"0.0000"_s, u"0.0000"_s}));
  for (const QString& path : Column(paths, 1)) EXPECT_EQ(path, u"напрямую"_s);
  EXPECT_TRUE(Part<QLabel>(*form, "ItemLabel").text().startsWith(u"e: вес 10.0000"_s));
  // Both rules give e the same 5, and the box stands on the first of them. Its data is the
  // phrase's number, not its row in the box.
  EXPECT_EQ(Part<QComboBox>(*form, "PhraseBox").currentData().toInt(), 3)
      << "the alignment with the phrase that gave the weight";

  // A bar of the chart chooses its rule for the profile and the alignment.
  TContributionChart& chart = Part<TContributionChart>(*form, "ContributionChart");
  const QComboBox& ruleBox = Part<QComboBox>(*form, "RuleBox");
  const QComboBox& phraseBox = Part<QComboBox>(*form, "PhraseBox");
  QPoint secondRow;
  // Goes down the middle of the chart to the first pixel that belongs to rule 4. A y of 0 means
  // "not found yet", which the assertion below turns into a failure.
  for (int y = 0; y < chart.height() && !secondRow.y(); ++y)
    if (chart.RuleAt(QPoint(chart.width() / 2, y)) == 4) secondRow = QPoint(chart.width() / 2, y);
  ASSERT_GT(secondRow.y(), 0) << "the chart has a row for rule 4";
  EXPECT_TRUE(HoverText(chart, secondRow).contains(u"правило 4: wdqce"_s));
  QTest::mouseClick(&chart, Qt::LeftButton, Qt::NoModifier, secondRow);
  EXPECT_EQ(rules.currentRow(), 1);
  EXPECT_EQ(ruleBox.currentData().toInt(), 4);
  EXPECT_EQ(phraseBox.currentData().toInt(), 4);
}

TEST_F(TWindowExplainTest, TheProfileMarksTheLeadingEntriesAndTheAlignmentShowsEachRecord) {
  Start();
  StoreFactsAndRules();
  TExplainForm* form = Explain(u"wYq"_s);
  ASSERT_NE(form, nullptr);
  QTabWidget& tabs = Part<QTabWidget>(*form, "ExplainTabs");

  // The page is made current before the wait, so that the chart has its real size when its pixels
  // are scanned.
  tabs.setCurrentIndex(1);
  TActivityProfileChart& profile = Part<TActivityProfileChart>(*form, "ProfileChart");
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
  std::optional<int> lastEntry;
  QString peak;
  // Goes across at half height and takes each entry once: pixels without an entry and further
  // pixels of the same entry are skipped. x + 2 puts the hover point inside the column rather than
  // on its edge. At the end lastEntry is the last entry met, 5 for the five symbols of wbqae.
  for (int x = 0; x < profile.width(); ++x) {
    const std::optional<int> entry = profile.EntryAt(QPoint(x, profile.height() / 2));
    if (!entry || entry == lastEntry) continue;
    lastEntry = entry;
    if (*entry == 4) peak = HoverText(profile, QPoint(x + 2, profile.height() / 2));
  }
  EXPECT_EQ(lastEntry, 5) << "one column per entry of wbqae";
  EXPECT_EQ(peak, u"a (место 4)\nприсутствие 0.0000\nактивность 6.0000\nведущий"_s);

  tabs.setCurrentIndex(2);
  EXPECT_EQ(Part<QComboBox>(*form, "PhraseBox").currentData().toInt(), 2) << "X's fact sXzYt";
  TAlignmentPicture& picture = Part<TAlignmentPicture>(*form, "AlignmentPicture");
  // sXzYt against wYq: Y with Y is a primary pair.
  std::optional<QPoint> yWithY;
  // CellAt gives the place in the phrase first and the place in the question second: Y is fourth
  // in sXzYt and second in wYq, hence (4, 2). Both loops test yWithY, so the search ends at the
  // first pixel of the cell, and + 2 steps inside it.
  for (int y = 0; y < picture.height() && !yWithY; ++y)
    for (int x = 0; x < picture.width() && !yWithY; ++x)
      if (picture.CellAt(QPoint(x, y)) == std::pair(4, 2)) yWithY = QPoint(x + 2, y + 2);
  ASSERT_TRUE(yWithY);
  const QString record = HoverText(picture, *yWithY);
  EXPECT_TRUE(record.startsWith(u"Y (место 4 фразы) и Y (место 2 вопроса)\nВес (Weight): "_s))
      << record.toStdString();
  EXPECT_TRUE(record.contains(u"Основная пара (IsPrimary): да"_s)) << record.toStdString();
  EXPECT_TRUE(HoverText(picture, QPoint(1, 1)).isEmpty()) << "no cell there";
}

TEST_F(TWindowExplainTest, TheProfileOpensOnTheRuleThatGivesTheChosenSymbolItsLargestPart) {
  Start();
  TTask& task = Form->Context().Task();
  // The rules are added first here, so their numbers are 0 and 1, the values the rule box is
  // checked against.
  task.AddClause("xabc", 1, false);
  task.AddClause("zzabd", 1, false);
  task.AddClause("ab", 0, false);
  TExplainForm* form = Explain(u"zzab"_s);
  ASSERT_NE(form, nullptr);
  const QTableWidget& items = Part<QTableWidget>(*form, "ItemsTable");
  const QTableWidget& rules = Part<QTableWidget>(*form, "RulesTable");
  const QComboBox& ruleBox = Part<QComboBox>(*form, "RuleBox");
  // d: nothing from the rule xabc, 6 from zzabd; c: 5 from xabc alone.
  ASSERT_EQ(Column(items, 0).mid(0, 2), (QStringList{u"d"_s, u"c"_s}));
  // A rule that gives nothing keeps its row, so the first row is not the right choice for d: the
  // box has to pass over xabc and stand on zzabd, number 1. For c it goes back to number 0.
  EXPECT_EQ(Column(rules, 1), (QStringList{u"0.0000"_s, u"6.0000"_s}));
  EXPECT_EQ(ruleBox.currentData().toInt(), 1);
  form->SelectItem(1);
  EXPECT_EQ(Column(rules, 1), (QStringList{u"5.0000"_s, u"0.0000"_s}));
  EXPECT_EQ(ruleBox.currentData().toInt(), 0);
}

TEST_F(TWindowExplainTest, TheLegendOfTheAlignmentStaysInViewWhereThePictureScrolls) {
  Start();
  TTask& task = Form->Context().Task();
  // 61 symbols make the picture taller than its scroll area; without scrolling, the checks of the
  // legend would show nothing.
  task.AddClause(std::string(60, 'a') + "b", 0, false);
  task.AddClause("ab", 1, false);
  TExplainForm* form = Explain(u"a"_s);
  ASSERT_NE(form, nullptr);
  Part<QTabWidget>(*form, "ExplainTabs").setCurrentIndex(2);
  Part<QComboBox>(*form, "PhraseBox").setCurrentIndex(0);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
  const auto& scroller = Part<QScrollArea>(*form, "AlignmentScroller");
  ASSERT_GT(scroller.verticalScrollBar()->maximum(), 0) << "the picture of the long fact scrolls";
  const auto& legend = Part<QWidget>(*form, "AlignmentLegend");
  EXPECT_FALSE(scroller.isAncestorOf(&legend));
  // visibleRegion leaves out what a parent clips, so a region as large as the legend means that
  // all of it shows.
  EXPECT_EQ(legend.visibleRegion().boundingRect(), legend.rect()) << "whole";
  EXPECT_GE(legend.height(), legend.heightForWidth(legend.width())) << "no row of it cut off";
  // As narrow as it may get, its entries take more rows.
  EXPECT_GT(legend.heightForWidth(legend.minimumSizeHint().width()),
            legend.heightForWidth(legend.sizeHint().width()));
}

TEST_F(TWindowExplainTest, ASecondExplanationOpensBelowAndRightOfTheFirst) {
  Start();
  StoreFactsAndRules();
  TExplainForm* first = Explain(u"wYq"_s);
  TExplainForm* second = Explain(u"wY"_s);
  TExplainForm* third = Explain(u"w"_s);
  ASSERT_TRUE(first && second && third && first != second && second != third);
  const QRect available = Form->screen()->availableGeometry();
  // Each window is compared with the one opened just before it. The frame, not just the contents,
  // has to fit on the screen.
  for (const auto& [earlier, later] : {std::pair(first, second), std::pair(second, third)}) {
    EXPECT_GT(later->x(), earlier->x());
    EXPECT_GT(later->y(), earlier->y());
    EXPECT_LT(later->y() - earlier->y(), later->height() / 4) << "a cascade, not elsewhere";
    EXPECT_TRUE(available.contains(later->frameGeometry()));
  }
  second->close();
  // The closed window is deleted while events are processed, so the count falls to 2 only after a
  // wait.
  ASSERT_TRUE(QTest::qWaitFor([&] { return Form->findChildren<TExplainForm*>().size() == 2; }));
  TExplainForm* fourth = Explain(u"wYq"_s);
  // Two windows are open again, as when the third was opened. A place reckoned from their number
  // would therefore be the third's own; the fourth has to go by the window opened last.
  EXPECT_GT(fourth->y(), third->y()) << "below the one opened last";
}

TEST_F(TWindowExplainTest, ShiftF5ExplainsFromThePhraseFieldAndTheHintSaysSo) {
  Start();
  Form->Context().Task().AddClause("abcdef", 1, false);
  EXPECT_EQ(Control<QPushButton>("ExplainButton").toolTip(), u"Объяснить прогноз (Shift+F5)"_s);
  QLineEdit& clause = Control<QLineEdit>("ClauseEdit");
  clause.setText(u"abc"_s);
  clause.setFocus();
  // The key is sent to the phrase field, so the shortcut is tried where the user types.
  QTest::keyClick(&clause, Qt::Key_F5, Qt::ShiftModifier);
  TExplainForm* form = LatestExplanation();
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(Column(Part<QTableWidget>(*form, "ItemsTable"), 0),
            (QStringList{u"d"_s, u"e"_s, u"f"_s}));
  EXPECT_EQ(Control<QPushButton>("StartButton").text(), u"Продолжить фразу"_s)
      << "the action stays";
}

TEST_F(TWindowExplainTest, AFailedExplanationIsShownInAnErrorBoxAndOpensNoWindow) {
  Start();
  TTask& task = Form->Context().Task();
  task.AddClause("abcdef", 1, false);
  // The budget equals the memory already in use, so the explanation fails as soon as it needs
  // more.
  task.SetMemoryBudget(task.MemoryInUse());
  EXPECT_EQ(Explain(u"abc"_s), nullptr);
  ASSERT_EQ(Errors.size(), 1u);
  const QStringList log = LogLines();
  EXPECT_TRUE(log[log.size() - 2].startsWith(u"Ошибка: "_s)) << log.join(u'\n').toStdString();
  EXPECT_TRUE(log.back().startsWith(kFooterStart));
}

TEST_F(TWindowExplainTest, AnEmptyForecastSaysSoAndTheWindowOutlivesTheDatabase) {
  Start();
  // With a fact and no rule the forecast has nothing to give: no symbols and no rule to choose,
  // while the phrase box still offers the fact.
  Form->Context().Task().AddClause("abcdef", 0, false);
  TExplainForm* form = Explain(u"abc"_s);
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(Part<QTableWidget>(*form, "ItemsTable").rowCount(), 0);
  EXPECT_TRUE(Part<QLabel>(*form, "ItemLabel").text().startsWith(u"Прогноз пуст"_s));
  EXPECT_EQ(Part<QComboBox>(*form, "RuleBox").count(), 0);
  EXPECT_EQ(Part<QComboBox>(*form, "PhraseBox").count(), 1);
  QTest::mouseClick(&Control<QPushButton>("ClearTaskButton"), Qt::LeftButton);
  Part<QTabWidget>(*form, "ExplainTabs").setCurrentIndex(2);
  // grab paints the window at once, so the alignment page is drawn after the click on the clear
  // button.
  EXPECT_FALSE(form->grab().isNull()) << "drawn from what it holds, with the database gone";
  form->close();
  // form may dangle once the window is deleted, so the condition looks the windows up anew.
  EXPECT_TRUE(QTest::qWaitFor([&] { return LatestExplanation() == nullptr; }))
      << "freed when closed";
}

}  // namespace
