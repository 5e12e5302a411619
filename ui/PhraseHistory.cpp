/*
 * Keeps a bounded list and a position between 0 and the list's size, where the size means no walk
 * is under way; each change of the list puts the position back there.
 */
#include "ui/PhraseHistory.h"

#include <algorithm>

void TPhraseHistory::SetPhrases(const QStringList& phrases) {
  FPhrases = phrases.mid(std::max<qsizetype>(0, phrases.size() - kCapacity));
  FPosition = FPhrases.size();
}

void TPhraseHistory::Add(const QString& phrase) {
  if (!phrase.isEmpty() && (FPhrases.isEmpty() || FPhrases.back() != phrase))
    FPhrases.push_back(phrase);
  // One removal is enough, since a call adds at most one phrase.
  if (FPhrases.size() > kCapacity) FPhrases.removeFirst();
  FPosition = FPhrases.size();
}

std::optional<QString> TPhraseHistory::Older(const QString& typed) {
  if (FPosition == 0) return std::nullopt;
  // Only the first step back saves the text; later steps ignore typed, so the saved text survives
  // until the walk comes forward again.
  if (FPosition == FPhrases.size()) FTyped = typed;
  return FPhrases[--FPosition];
}

std::optional<QString> TPhraseHistory::Newer() {
  if (FPosition == FPhrases.size()) return std::nullopt;
  ++FPosition;
  return FPosition == FPhrases.size() ? FTyped : FPhrases[FPosition];
}
