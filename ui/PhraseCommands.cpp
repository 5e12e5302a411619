/*
 * Carries out commands on phrases: a trailing sign is split off a typed phrase as its grade and
 * the rest is handed to the task, while log lines go through the context.
 */
#include "PhraseCommands.h"

#include "Cp1251Literal.h"

// Only one sign is removed: "abc++" gives the text "abc+" with grade 1, and "-" alone gives an
// empty text with grade -1.
TGradedPhrase SplitGrade(const std::string& typed) {
  if (typed.empty()) return {typed, 0};
  switch (typed.back()) {
    case '+':
      return {typed.substr(0, typed.size() - 1), 1};
    case '-':
      return {typed.substr(0, typed.size() - 1), -1};
    default:
      return {typed, 0};
  }
}

std::string WithGradeNote(const TGradedPhrase& phrase) {
  static const std::string note = Cp1251("    (Оценка: ");
  if (phrase.Grade == 0) return phrase.Text;
  return phrase.Text + note + (phrase.Grade > 0 ? "+1" : "-1") + ")";
}

void AddPhrase(TCommandContext& context, const std::string& text, bool echo) {
  const TGradedPhrase phrase = SplitGrade(text);
  // Echo governs only the log line and the closing step; the phrase is added either way.
  if (echo) context.Log(Cp1251("Добавление фразы: ") + WithGradeNote(phrase));
  context.Task().AddClause(phrase.Text, phrase.Grade, false);
  if (echo) context.EndOperation();
}

void ClearTaskCommand(TCommandContext& context) {
  context.ResetTask();
  context.UpdateDBInfo();
  context.Log(Cp1251("БД очищена"));
  context.EndOperation();
}

void ContinuePhrase(TCommandContext& context, const std::string& /*text*/, bool /*flag*/,
                    std::string& /*result*/) {
  context.Host().ShowMessage(QStringLiteral("Sentoria"));
}
