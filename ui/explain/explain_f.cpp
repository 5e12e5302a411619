/*
 * Builds a window that explains one forecast: a table of the forecast symbols on the left and
 * three tab pages on the right, fed from the explanation the window owns. The constructor makes
 * the pages before it chooses a symbol, because ShowItem writes to their widgets without checking
 * that they exist. ShowItem keeps the chosen item in FItem, refills the two tables and the chart,
 * and picks the matching rule and phrase. The pages steer one another through SelectRule and
 * SelectPhrase, which set the current entry of a combo box; the handler of that box then redraws
 * its picture.
 */
#include "ui/explain/explain_f.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>
#include <vector>

#include "commands/Listings.h"
#include "text/Encoding.h"
#include "ui/explain/ActivityProfileChart.h"
#include "ui/explain/AlignmentPicture.h"
#include "ui/explain/ContributionChart.h"
#include "ui/explain/ExplanationTexts.h"
#include "ui/screenfit/ScreenFit.h"

namespace {

// The size of the window without its frame, before FitToScreen fits it to the screen; the width
// also serves as the tabs' share in the splitter.
constexpr QSize kDesignSize(1000, 700);
// The rows that the tables of the rules' parts show at least.
constexpr int kRowsAtLeast = 3;

// A column's header, and what its tooltip says of it (none when empty).
struct THeader {
  QString Text;
  QString Tip;
};

// Makes a read-only table without rows, one column per header. Rows are selected whole and one at
// a time, which lets the handlers of this window work from a single row number.
QTableWidget* NewTable(const QString& name, const std::vector<THeader>& headers, QWidget* parent) {
  auto* table = new QTableWidget(0, static_cast<int>(headers.size()), parent);
  table->setObjectName(name);
  for (int column = 0; column < table->columnCount(); ++column) {
    auto* header = new QTableWidgetItem(headers[static_cast<size_t>(column)].Text);
    header->setToolTip(headers[static_cast<size_t>(column)].Tip);
    table->setHorizontalHeaderItem(column, header);
  }
  table->verticalHeader()->hide();
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setSelectionMode(QAbstractItemView::SingleSelection);
  // Tab goes on to the next part of the window; the arrows move within the table.
  table->setTabKeyNavigation(false);
  table->setWordWrap(false);
  // One row height for the whole table, taken from the font, so that TableHeight can turn a number
  // of rows into pixels even before there are rows.
  table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 6);
  return table;
}

// The height that shows the header and Rows rows of Table, also above the scroll bar it takes
// where its columns are wider than the window (on a small screen, at a large scale).
int TableHeight(const QTableWidget& table, int rows) {
  // With a header of 24 pixels, rows of 20, a frame of 1 and a scroll bar of 14, three rows need
  // 24 + 60 + 2 + 14 = 100. Size hints are used because the table has not been laid out when this
  // is asked.
  return table.horizontalHeader()->sizeHint().height() +
         rows * table.verticalHeader()->defaultSectionSize() + 2 * table.frameWidth() +
         table.horizontalScrollBar()->sizeHint().height();
}

// Puts the texts of one row into Table, the numbers (columns First to Last) to the right.
void AddRow(QTableWidget& table, const QStringList& texts, int firstNumber,
            int lastNumber = std::numeric_limits<int>::max()) {
  // The row goes to the end, so a caller that wants to attach data finds it at rowCount() - 1.
  const int row = table.rowCount();
  table.insertRow(row);
  for (int column = 0; column < texts.size(); ++column) {
    auto* cell = new QTableWidgetItem(texts[column]);
    // Both bounds are included: 1, 1 aligns one column, while a first number of 3 without a last
    // one aligns column 3 and those after it.
    if (column >= firstNumber && column <= lastNumber)
      cell->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    table.setItem(row, column, cell);
  }
}

// Columns as wide as their texts, but none wider than a phrase of some length: a longer text is
// cut short in its cell and shown whole in its tooltip.
void FitColumns(QTableWidget& table) {
  table.resizeColumnsToContents();
  // At an average of 7 pixels a character the limit is 36 * 7 = 252: a column of 300 is cut to
  // 252, one of 200 stays as it is.
  const int widest = table.fontMetrics().averageCharWidth() * 36;
  for (int column = 0; column < table.columnCount(); ++column) {
    if (table.columnWidth(column) <= widest) continue;
    table.setColumnWidth(column, widest);
    // item() gives null for a cell without an item, so each cell must have one; AddRow makes one
    // for an empty text too, and its callers here pass as many texts as there are columns.
    for (int row = 0; row < table.rowCount(); ++row)
      table.item(row, column)->setToolTip(table.item(row, column)->text());
  }
}

// The scroll area takes over the content, whatever parent it had. The content keeps its own size
// and is scrolled, unless the caller switches on setWidgetResizable as the contribution chart's
// page does.
QScrollArea* NewScroller(QWidget* content, const QString& name, QWidget* parent) {
  auto* scroller = new QScrollArea(parent);
  scroller->setObjectName(name);
  scroller->setWidget(content);
  scroller->setBackgroundRole(QPalette::Base);
  return scroller;
}

QLabel* NewLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  // A long question then takes more lines instead of raising the least width of the window, which
  // FitToScreen reads.
  label->setWordWrap(true);
  return label;
}

// "a (место 4)": a leading entry of a rule.
QString LeadingText(const TExplanation& explanation, int32_t rule, int32_t position) {
  // The position counts from 0 and is shown as it is. at() throws for a rule or position out of
  // range, also for a negative one, which the cast turns into a huge number.
  const std::string& text = explanation.Phrases.at(static_cast<size_t>(rule)).Text;
  return QStringLiteral("%1 (место %2)")
      .arg(SymbolLabel(text.at(static_cast<size_t>(position))))
      .arg(position);
}

}  // namespace

// The explanation must not be null, as the question is read from it at once. FItem points into it,
// so it has to stay unchanged for as long as the window lives; being const and owned here, it
// does.
TExplainForm::TExplainForm(std::unique_ptr<const TExplanation> explanation, QWidget* parent)
    : QWidget(parent, Qt::Window), FExplanation(std::move(explanation)) {
  setObjectName(QStringLiteral("ExplainForm"));
  setWindowTitle(QStringLiteral("Объяснение прогноза"));
  // Closing deletes the object, so it must be created with new, and a pointer kept elsewhere is
  // dead after that.
  setAttribute(Qt::WA_DeleteOnClose);

  auto* layout = new QVBoxLayout(this);
  auto* question = NewLabel(
      QStringLiteral("Прогноз окончания для: %1").arg(PhraseLabel(FExplanation->Question)), this);
  question->setObjectName(QStringLiteral("QuestionLabel"));
  question->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(question);

  auto* splitter = new QSplitter(Qt::Horizontal, this);
  splitter->setObjectName(QStringLiteral("ExplainSplitter"));
  splitter->setChildrenCollapsible(false);
  ItemsTable = NewTable(
      QStringLiteral("ItemsTable"),
      {{QStringLiteral("Символ"), {}}, {QStringLiteral("Вес"), {}}, {QStringLiteral("Откуда"), {}}},
      splitter);
  Tabs = new QTabWidget(splitter);
  Tabs->setObjectName(QStringLiteral("ExplainTabs"));
  Tabs->addTab(BuildContributions(), QStringLiteral("Вклад правил"));
  Tabs->addTab(BuildProfile(), QStringLiteral("Профиль правила"));
  Tabs->addTab(BuildAlignment(), QStringLiteral("Выравнивание"));
  // A wider window gives its extra width to the tabs; the symbol table keeps its own.
  splitter->setStretchFactor(0, 0);
  splitter->setStretchFactor(1, 1);
  layout->addWidget(splitter, 1);

  FillItems();
  // The signal also comes when just the column changes, so ShowItem may run again for the row
  // already shown; it rebuilds its tables from nothing and can bear that.
  connect(ItemsTable, &QTableWidget::currentCellChanged, this,
          [this](int row, int, int, int) { ShowItem(row); });
  // An empty forecast has no row to choose and would give no signal, so ShowItem is called
  // directly to put up its message.
  if (ItemsTable->rowCount() > 0) {
    SelectItem(0);
  } else {
    ShowItem(-1);
  }
  // The left side gets its columns, its frame and a vertical scroll bar, so the widths set by
  // FillItems must be known by now. The two sizes need not add up to the window's width: the
  // splitter shares out the difference.
  splitter->setSizes({ItemsTable->horizontalHeader()->length() + 2 * ItemsTable->frameWidth() +
                          ItemsTable->verticalScrollBar()->sizeHint().width(),
                      kDesignSize.width()});
  // The parts of every rule in view where they fit, the paths below them.
  constexpr int kRowsInView = 8;
  // One rule still gets room for 2 rows, five get 5, and thirty get 8 and scroll.
  const int rows = std::clamp(static_cast<int>(FExplanation->Rules.size()), 2, kRowsInView);
  // The sizes go to the splitter's children in the order they were added: rules table, chart,
  // paths.
  ContributionSplitter->setSizes({TableHeight(*RulesTable, rows),
                                  ContributionChart->HeightFor(rows),
                                  TableHeight(*PathsTable, kRowsInView)});
  // Comes last because the least size of the window depends on everything added above.
  FitToScreen();
}

// Creates the page's widgets and their handlers but fills nothing in; the contents come with
// ShowItem.
QWidget* TExplainForm::BuildContributions() {
  // The page scrolls where the window is too low for the few rows its tables keep.
  auto* scroller = new QScrollArea(this);
  scroller->setObjectName(QStringLiteral("ContributionPage"));
  scroller->setFrameShape(QFrame::NoFrame);
  // The page grows with the window but stops shrinking at its minimum size, and from there on the
  // scroll bars appear.
  scroller->setWidgetResizable(true);
  auto* page = new QWidget(scroller);
  scroller->setWidget(page);
  auto* layout = new QVBoxLayout(page);
  ItemLabel = NewLabel(QString(), page);
  ItemLabel->setObjectName(QStringLiteral("ItemLabel"));
  layout->addWidget(ItemLabel);
  ContributionSplitter = new QSplitter(Qt::Vertical, page);
  ContributionSplitter->setObjectName(QStringLiteral("ContributionSplitter"));
  QSplitter* splitter = ContributionSplitter;
  splitter->setChildrenCollapsible(false);
  RulesTable =
      NewTable(QStringLiteral("RulesTable"),
               {{QStringLiteral("Правило"), {}},
                {QStringLiteral("Вклад"), QStringLiteral("Вклад правила: Сумма / Сумма весов")},
                {QStringLiteral("Напрямую"), {}},
                {QStringLiteral("Через факты"), {}},
                {QStringLiteral("Сумма"), QStringLiteral("Sum: сумма добавлений ведущих символов")},
                {QStringLiteral("Сумма весов"), QStringLiteral("WeightSum: сумма их весов")}},
               splitter);
  // The splitter is its parent just until NewScroller moves it into the scroll area, so the
  // splitter ends up with three parts, not four.
  ContributionChart = new TContributionChart(splitter);
  ContributionChart->setObjectName(QStringLiteral("ContributionChart"));
  auto* chartScroller =
      NewScroller(ContributionChart, QStringLiteral("ContributionScroller"), splitter);
  chartScroller->setWidgetResizable(true);
  // Keeps the bars of one rule in view, with the frame above and below them.
  chartScroller->setMinimumHeight(ContributionChart->HeightFor(1) +
                                  2 * chartScroller->frameWidth());
  auto* paths = new QWidget(splitter);
  auto* pathsLayout = new QVBoxLayout(paths);
  pathsLayout->setContentsMargins(0, 0, 0, 0);
  pathsLayout->addWidget(NewLabel(
      QStringLiteral("Откуда пришёл вклад: ведущие символы правила, напрямую или через факт"),
      paths));
  PathsTable = NewTable(
      QStringLiteral("PathsTable"),
      {{QStringLiteral("Правило"), {}},
       {QStringLiteral("Путь"), {}},
       {QStringLiteral("Ведущий"), {}},
       {QStringLiteral("Активность"), {}},
       {QStringLiteral("Акт. факта"), QStringLiteral("Активность факта")},
       {QStringLiteral("f"), {}},
       {QStringLiteral("В сумму"), QStringLiteral("Sum: что добавлено в сумму")},
       {QStringLiteral("В сумму весов"), QStringLiteral("WeightSum: что добавлено в сумму весов")}},
      paths);
  pathsLayout->addWidget(PathsTable);
  layout->addWidget(splitter, 1);
  // However low the window, each keeps a few rows; the page scrolls instead.
  RulesTable->setMinimumHeight(TableHeight(*RulesTable, kRowsAtLeast));
  PathsTable->setMinimumHeight(TableHeight(*PathsTable, kRowsAtLeast));

  // ShowItem adds one row per part in the order of FItem->Rules, so the row number is the index of
  // the part. A row of -1 comes when the table loses its current cell, for example on being
  // emptied.
  connect(RulesTable, &QTableWidget::currentCellChanged, this, [this](int row, int, int, int) {
    if (!FItem || row < 0) return;
    const int32_t rule = FItem->Rules.at(static_cast<size_t>(row)).Rule;
    // A rule is known by the index of its phrase, so one number serves both the profile and the
    // alignment.
    SelectRule(rule);
    SelectPhrase(rule);
  });
  // A click on a bar is turned into a choice in the table: the third part of the item is row 2.
  // The handler above then does the rest, the same way as for a click on the row.
  connect(ContributionChart, &TContributionChart::RuleClicked, this, [this](int32_t rule) {
    const auto part =
        std::find_if(FItem->Rules.begin(), FItem->Rules.end(),
                     [&](const TExplanation::TRulePart& p) { return p.Rule == rule; });
    RulesTable->setCurrentCell(static_cast<int>(part - FItem->Rules.begin()), 0);
  });
  connect(PathsTable, &QTableWidget::currentCellChanged, this, [this](int row, int, int, int) {
    if (row < 0) return;
    // ShowItem stores the rule with column 0 and, for a way through a fact, the fact with column
    // 1. A direct way has nothing stored there, which isValid() tells.
    const QVariant rule = PathsTable->item(row, 0)->data(Qt::UserRole);
    const QVariant fact = PathsTable->item(row, 1)->data(Qt::UserRole);
    SelectRule(rule.toInt());
    if (fact.isValid() && fact.toInt() != FExplanation->QuestionPhrase())
      SelectPhrase(fact.toInt());
  });
  return scroller;
}

QWidget* TExplainForm::BuildProfile() {
  auto* page = new QWidget(this);
  auto* layout = new QVBoxLayout(page);
  RuleBox = new QComboBox(page);
  RuleBox->setObjectName(QStringLiteral("RuleBox"));
  layout->addWidget(RuleBox);
  ProfileChart = new TActivityProfileChart(page);
  ProfileChart->setObjectName(QStringLiteral("ProfileChart"));
  layout->addWidget(ProfileChart, 1);
  layout->addWidget(NewLabel(
      QStringLiteral("Активность символа правила наибольшая там, где кончается его начало, "
                     "присутствующее в вопросе. Ведущие символы (наибольшая активность среди "
                     "символов правила с той же буквой) передают её дальше."),
      page));
  // Connected before the box is filled: the first addItem to an empty box makes that entry
  // current, and so the first rule is drawn without a further call.
  connect(RuleBox, &QComboBox::currentIndexChanged, this, [this](int index) {
    ProfileChart->SetRule(*FExplanation,
                          index < 0 ? nullptr : &FExplanation->Rules[static_cast<size_t>(index)]);
  });
  // An entry's place is the index in Rules, its data the index of the phrase. With rules at
  // phrases 2 and 5, SelectRule(5) finds entry 1, and the handler draws Rules[1].
  for (const TExplanation::TRule& rule : FExplanation->Rules)
    RuleBox->addItem(PhraseTitle(*FExplanation, rule.Phrase), rule.Phrase);
  return page;
}

QWidget* TExplainForm::BuildAlignment() {
  auto* page = new QWidget(this);
  auto* layout = new QVBoxLayout(page);
  PhraseBox = new QComboBox(page);
  PhraseBox->setObjectName(QStringLiteral("PhraseBox"));
  layout->addWidget(PhraseBox);
  AlignmentPicture = new TAlignmentPicture(page);
  AlignmentPicture->setObjectName(QStringLiteral("AlignmentPicture"));
  layout->addWidget(NewScroller(AlignmentPicture, QStringLiteral("AlignmentScroller"), page), 1);
  auto* legend = new TAlignmentLegend(page);
  legend->setObjectName(QStringLiteral("AlignmentLegend"));
  layout->addWidget(legend);
  // The largest weight is read after SetPhrase, so that the legend follows the phrase now in the
  // picture.
  connect(PhraseBox, &QComboBox::currentIndexChanged, this, [this, legend](int index) {
    if (index < 0) return;
    AlignmentPicture->SetPhrase(*FExplanation, index);
    legend->SetLargestWeight(AlignmentPicture->LargestWeight());
  });
  // Here place and data are the same number, so the handler can pass its index on as the phrase.
  // As with the rules, adding the first entry draws it.
  for (int32_t p = 0; p < static_cast<int32_t>(FExplanation->Alignments.size()); ++p)
    PhraseBox->addItem(PhraseTitle(*FExplanation, p), p);
  return page;
}

// Adds the rows in the order of Items, because ShowItem takes a row number as an index into Items.
void TExplainForm::FillItems() {
  for (const TExplanation::TItem& item : FExplanation->Items) {
    const TExplanation::TPhrase& phrase = FExplanation->Phrases[static_cast<size_t>(item.Phrase)];
    // The question is tested first, whatever its grade. Of the others, grade 0 makes a fact:
    // phrase 7 with grade 1 is shown as "правило 7".
    const QString from = item.Phrase == FExplanation->QuestionPhrase() ? QStringLiteral("вопрос")
                         : phrase.Grade == 0 ? QStringLiteral("факт %1").arg(item.Phrase)
                                             : QStringLiteral("правило %1").arg(item.Phrase);
    AddRow(*ItemsTable,
           {FromCp1251(SymbolName(static_cast<uint8_t>(item.Code))), RealText(item.Weight), from},
           1, 1);
  }
  FitColumns(*ItemsTable);
}

// Leaves the showing to the currentCellChanged handler, so a call from code and a click take the
// same path.
void TExplainForm::SelectItem(int row) {
  ItemsTable->setCurrentCell(row, 0);
}

// Searches the stored phrase indices, not the places in the box. A phrase that is no rule there
// gives -1, and the profile in view stays.
void TExplainForm::SelectRule(int32_t rule) {
  const int index = RuleBox->findData(rule);
  if (index >= 0) RuleBox->setCurrentIndex(index);
}

// A phrase without an entry leaves the alignment as it is, so callers need not check first.
void TExplainForm::SelectPhrase(int32_t phrase) {
  const int index = PhraseBox->findData(phrase);
  if (index >= 0) PhraseBox->setCurrentIndex(index);
}

void TExplainForm::ShowItem(int row) {
  // Set before the tables are emptied, since emptying them can call handlers that read FItem. A
  // row of -1 means that nothing is chosen.
  FItem = row < 0 ? nullptr : &FExplanation->Items.at(static_cast<size_t>(row));
  RulesTable->setRowCount(0);
  PathsTable->setRowCount(0);
  ContributionChart->SetItem(*FExplanation, FItem);
  if (!FItem) {
    // The message belongs to a forecast without items; when there are items but none is chosen,
    // the label is just emptied.
    ItemLabel->setText(FExplanation->Items.empty()
                           ? QStringLiteral("Прогноз пуст: ни одно правило не дало веса ни "
                                            "одному символу.")
                           : QString());
    return;
  }
  // The first arg() fills %1 and %2 in one go; each later call fills the lowest marker still left,
  // so their order must follow the numbers.
  ItemLabel->setText(
      QStringLiteral("%1: вес %2, сумма вкладов %3 правил по их порядку. Вес дало вхождение в "
                     "фразе «%4», место %5.")
          .arg(FromCp1251(SymbolName(static_cast<uint8_t>(FItem->Code))), RealText(FItem->Weight))
          .arg(FItem->Rules.size())
          .arg(PhraseTitle(*FExplanation, FItem->Phrase))
          .arg(FItem->Position));
  // The alignment of the question with the phrase that gave the weight, where it is a stored one.
  if (FItem->Phrase != FExplanation->QuestionPhrase()) SelectPhrase(FItem->Phrase);
  // The profile of the rule that gave the largest part (the first of equal ones).
  const auto largest =
      std::max_element(FItem->Rules.begin(), FItem->Rules.end(),
                       [](const TExplanation::TRulePart& a, const TExplanation::TRulePart& b) {
                         return a.Value < b.Value;
                       });
  // For an item without parts max_element returns end(), and the profile stays on the rule shown
  // before.
  if (largest != FItem->Rules.end()) SelectRule(largest->Rule);
  // A part with 2 direct ways and 3 through facts gives one row in the rules table and five in the
  // paths table, the direct ones first.
  for (const TExplanation::TRulePart& part : FItem->Rules) {
    AddRow(
        *RulesTable,
        {PhraseTitle(*FExplanation, part.Rule), RealText(part.Value), RealText(part.DirectValue()),
         RealText(part.FactsValue()), RealText(part.Sum), RealText(part.WeightSum)},
        1);
    const QString rule = PhraseTitle(*FExplanation, part.Rule);
    for (const TExplanation::TDirect& direct : part.Direct) {
      // A direct way adds its activity to the sum and 1 to the sum of weights; the two columns
      // about a fact stay empty.
      AddRow(*PathsTable,
             {rule, QStringLiteral("напрямую"),
              LeadingText(*FExplanation, part.Rule, direct.Leading), RealText(direct.Activity),
              QString(), QString(), RealText(direct.Activity), RealText(1.0)},
             3);
      PathsTable->item(PathsTable->rowCount() - 1, 0)->setData(Qt::UserRole, part.Rule);
    }
    for (const TExplanation::TThroughFact& fact : part.Facts) {
      // A way through a fact adds Amount to the sum and Factor to the sum of weights. With a
      // direct activity of 0.8, an amount of 0.2 and a factor of 0.5, the sums are 1.0 and 1.5, a
      // part of about 0.67.
      AddRow(*PathsTable,
             {rule, QStringLiteral("через %1").arg(PhraseTitle(*FExplanation, fact.Fact)),
              LeadingText(*FExplanation, part.Rule, fact.Leading), RealText(fact.Activity),
              RealText(fact.FactActivity), RealText(fact.Factor), RealText(fact.Amount),
              RealText(fact.Factor)},
             3);
      PathsTable->item(PathsTable->rowCount() - 1, 0)->setData(Qt::UserRole, part.Rule);
      PathsTable->item(PathsTable->rowCount() - 1, 1)->setData(Qt::UserRole, fact.Fact);
    }
  }
  // Done once the rows are in, because the widths are measured from the texts.
  FitColumns(*RulesTable);
  FitColumns(*PathsTable);
}

void TExplainForm::FitToScreen() {
  // This window has not been shown yet, so its own screen says little about where its parent
  // stands.
  const QScreen* target = parentWidget() ? parentWidget()->screen() : screen();
  const QRect available = target->availableGeometry();
  // The real frame does not exist before the window is shown, so it is estimated from the style. A
  // title bar of 24 and a border of 4 make the margins 28 at the top and 4 elsewhere, and 1000 x
  // 700 becomes 1008 x 732.
  const int border = style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, this);
  const int titleBar = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
  const QMargins frame(border, titleBar + border, border, border);
  const QSize minimum = minimumSizeHint().grownBy(frame);
  QRect bounds(QPoint(), kDesignSize.grownBy(frame));
  bounds.moveCenter(available.center());
  // Below and right of the explanation window opened last, by the height of a title bar, and on a
  // screen without room for that, again from its top left corner; never just on another one.
  // The windows are taken with the frame assumed here, as this one is placed.
  if (const QList<const TExplainForm*> others = OtherExplanations(); !others.isEmpty()) {
    QList<QRect> open;
    for (const TExplainForm* form : others) open.push_back(form->geometry().marginsAdded(frame));
    bounds = CascadeFrom(others.back()->geometry().marginsAdded(frame), open, frame.top(),
                         bounds.size(), available, minimum);
  }
  // The fitting counts the frame in, while setGeometry wants the area inside it, so the margins
  // come off again.
  setGeometry(FitInside(bounds, available, minimum).marginsRemoved(frame));
}

// Qt lists children in the order they were given to the parent, which makes the last one the
// newest; FitToScreen relies on that.
QList<const TExplainForm*> TExplainForm::OtherExplanations() const {
  QList<const TExplainForm*> others;
  if (!parentWidget()) return others;
  // This window is already a child of its parent while its constructor runs, so it has to be left
  // out by name. Hidden ones take no room on the screen and do not count.
  for (const TExplainForm* form :
       parentWidget()->findChildren<TExplainForm*>(Qt::FindDirectChildrenOnly))
    if (form != this && form->isVisible()) others.push_back(form);
  return others;
}
