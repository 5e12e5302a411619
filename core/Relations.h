#pragma once

// The relation records that the database keeps between every two symbol occurrences and every two
// phrases: the bottom of the core, shared by the database, the row store and the link index.

// The relation of two entries; one record per unordered pair, an entry with itself included.
struct TEntryRelation {
  double LetterPairWeight = 0.0;
  double Weight = 0.0;
  bool IsPrimary = false;
  bool InPrimaryCross = false;
  bool IsLinked = false;
  bool IsTail = false;
  bool IsTopLetterPair = false;
};

// The relation of two phrases; one record per unordered pair, a phrase with itself included.
struct TClauseRelation {
  double Activity = 0.0;
  bool Active = false;
  bool NextActive = false;
};
