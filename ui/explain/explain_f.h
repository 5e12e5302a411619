#pragma once

#include <QWidget>
#include <memory>

#include "core/Explanation.h"

class QComboBox;
class QLabel;
class QSplitter;
class QTabWidget;
class QTableWidget;
class TActivityProfileChart;
class TAlignmentPicture;
class TContributionChart;

// The window "Объяснение прогноза": the forecast of one question with why each symbol got its
// weight. Choosing a symbol shows its rules' parts (a table and bars, the direct way and the way
// through facts in two colours) and every addition they were made of; choosing a rule there shows
// its activity profile, choosing a phrase the alignment of the question with it. It holds the
// explanation itself, so it stays whole whatever happens to the database meanwhile.
class TExplainForm : public QWidget {
  Q_OBJECT

 public:
  // A window of its own over Parent, freed when it is closed.
  TExplainForm(std::unique_ptr<const TExplanation> explanation, QWidget* parent);

  const TExplanation& Explanation() const { return *FExplanation; }
  // Shows the item at Row of the forecast table, the rule of phrase index Rule in the profile
  // and stored phrase Phrase in the alignment.
  void SelectItem(int row);
  void SelectRule(int32_t rule);
  void SelectPhrase(int32_t phrase);

 private:
  QWidget* BuildContributions();
  QWidget* BuildProfile();
  QWidget* BuildAlignment();
  void FillItems();
  void ShowItem(int row);
  // Places the window on its parent's screen: in the middle, or cascaded from the one opened last.
  void FitToScreen();
  // The visible explanation windows of the same parent but this one, in the order they opened.
  QList<const TExplainForm*> OtherExplanations() const;

  std::unique_ptr<const TExplanation> FExplanation;
  QTableWidget* ItemsTable = nullptr;
  QTabWidget* Tabs = nullptr;
  QLabel* ItemLabel = nullptr;
  QSplitter* ContributionSplitter = nullptr;
  QTableWidget* RulesTable = nullptr;
  TContributionChart* ContributionChart = nullptr;
  QTableWidget* PathsTable = nullptr;
  QComboBox* RuleBox = nullptr;
  TActivityProfileChart* ProfileChart = nullptr;
  QComboBox* PhraseBox = nullptr;
  TAlignmentPicture* AlignmentPicture = nullptr;
  const TExplanation::TItem* FItem = nullptr;
};
