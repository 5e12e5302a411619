/*
 * Turns symbols, phrases and weights into display text; PhraseTitle builds on PhraseLabel, which
 * writes each symbol through SymbolLabel.
 */
#include "ui/explain/ExplanationTexts.h"

#include "text/Encoding.h"

QString SymbolLabel(char code) {
  if (code == ' ') return QStringLiteral("␣");
  if (code == StartSymbol) return QStringLiteral("▸");
  // Without the cast, a signed char from 0x80 up would be negative and pass for a control
  // character.
  if (static_cast<unsigned char>(code) < 0x20 || code == '\x7F') return QStringLiteral("◆");
  return FromCp1251(std::string_view(&code, 1));
}

QString PhraseLabel(const std::string& text) {
  QString label;
  // Skips a start symbol only in first place.
  for (size_t i = text.empty() || text[0] != StartSymbol ? 0 : 1; i < text.size(); ++i)
    label += SymbolLabel(text[i]);
  return label;
}

QString PhraseTitle(const TExplanation& explanation, int32_t phrase) {
  const TExplanation::TPhrase& stored = explanation.Phrases.at(static_cast<size_t>(phrase));
  const QString text = PhraseLabel(stored.Text);
  if (phrase == explanation.QuestionPhrase()) return QStringLiteral("вопрос: %1").arg(text);
  return QStringLiteral("%1 %2: %3")
      .arg(stored.Grade == 0 ? QStringLiteral("факт") : QStringLiteral("правило"))
      .arg(phrase)
      .arg(text);
}

QString RealText(double value) {
  return QString::number(value, 'f', 4);
}
