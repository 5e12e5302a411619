#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The phrases typed before, oldest first, the newest kCapacity of them, walked back and forth as a
// shell walks its history: a walk starts at the text being typed, which it keeps aside and gives
// back when it comes forward past the newest phrase again.
class TPhraseHistory {
 public:
  static constexpr qsizetype kCapacity = 100;

  const QStringList& Phrases() const { return FPhrases; }
  // Replaces the phrases by the newest kCapacity of Phrases and ends a walk.
  void SetPhrases(const QStringList& phrases);
  // Adds Phrase as the newest (unless it is empty or the newest already) and ends a walk.
  void Add(const QString& phrase);

  // The phrase before the one the walk stands at (Typed is the field's text, kept aside at the
  // first step), or nothing at the oldest.
  std::optional<QString> Older(const QString& typed);
  // The phrase after the one the walk stands at, the text kept aside after the newest, or nothing
  // when no walk has started.
  std::optional<QString> Newer();

 private:
  QStringList FPhrases;
  qsizetype FPosition = 0;  // FPhrases.size() when no walk has started
  QString FTyped;
};
