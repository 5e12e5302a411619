// The main window's settings: the state of its controls and its bounds kept in settings.ini.

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <algorithm>

#include "ui/Cp1251Validator.h"
#include "text/IniFile.h"
#include "ui/main_f.h"

namespace {

// INI sections and keys here are used by both loading and saving, so changing one makes values
// stored under the old name unreadable.
const QString kMainSection = QStringLiteral("MAIN");
const QString kControlSectionPrefix = QStringLiteral("Control.");
// The phrase history: "Count" phrases under the keys "Phrase1" (the oldest) and on.
const QString kHistorySection = QStringLiteral("PhraseHistory");
const QString kHistoryCount = QStringLiteral("Count");

// Keys count from 1, so the phrase at index 0 of the history is stored as "Phrase1".
QString HistoryKey(qsizetype number) {
  return QStringLiteral("Phrase%1").arg(number);
}
// Stored bounds are cut to this size first: far beyond any screen, and small enough that no
// arithmetic on them overflows.
constexpr int kFarBeyondAnyScreen = 1 << 20;

}  // namespace

// The name is appended as it is, so FWorkDir has to end with its own separator.
QString TMainForm::SettingsFileName() const {
  return FWorkDir + QStringLiteral("settings.ini");
}

// Null for a name that belongs to none of the three buttons; LoadSettings then leaves the current
// action selected.
QPushButton* TMainForm::OperationButtonNamed(const QString& name) const {
  for (QPushButton* button : {AddTextButton, ShowExpectationsButton, ContinueButton})
    if (button->objectName() == name) return button;
  return nullptr;
}

// Each read falls back on the current state, so a missing key changes nothing. A read error does
// not stop the loading either: whatever File holds is applied, and the error is reported at the
// end.
void TMainForm::LoadSettings() {
  const TIniFile::TReadResult read = TIniFile::Load(SettingsFileName());
  const TIniFile& settings = read.File;
  if (QPushButton* button = OperationButtonNamed(settings.ReadString(
          kMainSection, QStringLiteral("ActionButton"), FActionButton->objectName())))
    SelectAction(button);
  const std::optional<QString> controlProblem = LoadControlState(settings);
  LoadPhraseHistory(settings);
  const QRect bounds = geometry();
  // A stored Left of 2000000000 becomes 1048576. Negative values pass, since a window may stand
  // left of or above the main screen; a width or height too small is raised to the minimum by
  // FitInside.
  const auto readBound = [&settings](const QString& key, int current) {
    return std::clamp(settings.ReadInteger(kMainSection, key, current), -kFarBeyondAnyScreen,
                      kFarBeyondAnyScreen);
  };
  const QRect stored(readBound(QStringLiteral("Left"), bounds.x()),
                     readBound(QStringLiteral("Top"), bounds.y()),
                     readBound(QStringLiteral("Width"), bounds.width()),
                     readBound(QStringLiteral("Height"), bounds.height()));
  SetBoundsInsideScreen(stored);
  // Without a known frame the fit above rested on margins estimated from the style. The stored
  // bounds are kept as they were read, not as fitted, so that a later fit does not start from the
  // estimate.
  if (!HasKnownFrame()) FBoundsToRefit = stored;
  // Only noted here: the window keeps the normal bounds just set.
  FMaximizeOnActivate = settings.ReadBool(kMainSection, QStringLiteral("Maxmized"), isMaximized());
  FocusPhraseField();

  // Problems are gathered and shown in one box, after every setting has been applied.
  QStringList problems;
  if (read.Error) problems << *read.Error;
  if (controlProblem) problems << *controlProblem;
  if (!problems.isEmpty())
    ShowMessage(QStringLiteral("При чтении настроек из файла произошла ошибка:\n") +
                problems.join(u'\n'));
}

// Each control has its own section, named after its object name, and its type decides which key is
// read. Returns a description of a refused text, or nothing when all was taken.
std::optional<QString> TMainForm::LoadControlState(const TIniFile& settings) {
  std::optional<QString> problem;
  for (QWidget* control : FPersistedControls) {
    const QString section = kControlSectionPrefix + control->objectName();
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
      const QString text = settings.ReadString(section, QStringLiteral("Text"), edit->text());
      // Only the phrase field is checked: PhraseText converts its text to Windows-1251, where
      // other characters would be lost. The remaining fields, such as file paths, may hold any
      // character.
      const std::optional<QString> refused =
          edit == ClauseEdit ? FirstCharOutsideCp1251(text) : std::nullopt;
      if (refused) {
        problem =
            QStringLiteral("%1: символа «%2» нет в кодировке Windows-1251").arg(section, *refused);
        // The refused text is dropped, the field keeps what it had, and the other controls are
        // still loaded.
        continue;
      }
      edit->setText(text);
      if (edit->isReadOnly()) edit->end(false);
    } else if (auto* box = qobject_cast<QCheckBox*>(control)) {
      box->setChecked(settings.ReadBool(section, QStringLiteral("Checked"), box->isChecked()));
    } else if (auto* button = qobject_cast<QToolButton*>(control)) {
      // Only a latching button can stay down.
      if (button->isCheckable())
        button->setChecked(settings.ReadBool(section, QStringLiteral("Down"), button->isChecked()));
    }
  }
  return problem;
}

// Writes the keys that LoadSettings reads. A failure to save is shown to the user and otherwise
// ignored.
void TMainForm::SaveSettings() {
  // Whatever else the file holds stays in it.
  TIniFile settings = TIniFile::Load(SettingsFileName()).File;
  SaveControlState(settings);
  SavePhraseHistory(settings);
  settings.WriteString(kMainSection, QStringLiteral("ActionButton"), FActionButton->objectName());
  settings.WriteBool(kMainSection, QStringLiteral("Maxmized"), isMaximized());
  // While maximized, geometry() is the maximized size; the bounds to return to are what must be
  // stored, beside the separate flag.
  const QRect bounds = isMaximized() ? normalGeometry() : geometry();
  settings.WriteInteger(kMainSection, QStringLiteral("Left"), bounds.x());
  settings.WriteInteger(kMainSection, QStringLiteral("Top"), bounds.y());
  settings.WriteInteger(kMainSection, QStringLiteral("Width"), bounds.width());
  settings.WriteInteger(kMainSection, QStringLiteral("Height"), bounds.height());
  if (const std::optional<QString> failure = settings.Save(SettingsFileName()))
    ShowMessage(QStringLiteral("При сохранении настроек в файл произошла ошибка:\n") + *failure);
}

// Sections and keys must match LoadControlState. A tool button that does not latch is written too,
// as not down, and loading passes over it.
void TMainForm::SaveControlState(TIniFile& settings) const {
  for (const QWidget* control : FPersistedControls) {
    const QString section = kControlSectionPrefix + control->objectName();
    if (const auto* edit = qobject_cast<const QLineEdit*>(control))
      settings.WriteString(section, QStringLiteral("Text"), edit->text());
    else if (const auto* box = qobject_cast<const QCheckBox*>(control))
      settings.WriteBool(section, QStringLiteral("Checked"), box->isChecked());
    else if (const auto* button = qobject_cast<const QToolButton*>(control))
      settings.WriteBool(section, QStringLiteral("Down"), button->isChecked());
  }
}

void TMainForm::LoadPhraseHistory(const TIniFile& settings) {
  // The phrases stand oldest first: a file that holds more than the history keeps (edited by
  // hand) gives its newest ones.
  const int32_t count = std::max(settings.ReadInteger(kHistorySection, kHistoryCount, 0), 0);
  // If the capacity were 20, a count of 25 would start at 6 and read phrases 6 to 25; a count of 8
  // gives -11, raised to 1. With a count of 0 the loop does not run.
  const int32_t oldest =
      std::max<int32_t>(1, count - static_cast<int32_t>(TPhraseHistory::kCapacity) + 1);
  QStringList phrases;
  for (int32_t number = oldest; number <= count; ++number) {
    const QString phrase = settings.ReadString(kHistorySection, HistoryKey(number), QString());
    // Missing keys read as empty and are skipped like phrases outside the code page, so fewer than
    // count phrases may result; their order stays.
    if (!phrase.isEmpty() && !FirstCharOutsideCp1251(phrase)) phrases << phrase;
  }
  FPhraseHistory.SetPhrases(phrases);
}

// When the history has become shorter, higher-numbered keys may remain in the file. They do no
// harm, because loading stops at Count.
void TMainForm::SavePhraseHistory(TIniFile& settings) const {
  const QStringList& phrases = FPhraseHistory.Phrases();
  settings.WriteInteger(kHistorySection, kHistoryCount, static_cast<int32_t>(phrases.size()));
  for (qsizetype i = 0; i < phrases.size(); ++i)
    settings.WriteString(kHistorySection, HistoryKey(i + 1), phrases[i]);
}
