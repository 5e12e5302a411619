#pragma once

#include <array>
#include <cstdint>
#include <vector>

class TLetter;
class TTask;

// One cell of the projection matrix of a stored phrase (rows) against a new phrase (columns).
struct TProjectionCell {
  int32_t Before = 0;          // longest chain of matches strictly above and to the left
  int32_t After = 0;           // longest chain of matches strictly below and to the right
  int32_t WeightedBefore = 0;  // best weighted chain strictly above and to the left
  int32_t WeightedAfter = 0;   // best weighted chain strictly below and to the right
  int32_t Through = 0;         // Before + After
  int32_t Score = 0;           // WeightedBefore + WeightedAfter, plus 100 for a match
  bool Match = false;
  bool Frozen = false;    // the match was removed for good by the conflict sweep
  bool Excluded = false;  // the cell may not become a secondary pair
};

// The weight of a match in the weighted chains and in the score.
constexpr int32_t kMatchWeight = 100;

class TProjectionMatrix {
 public:
  // Resizes to Rows x Cols cells, all cleared.
  void Reset(int32_t rows, int32_t cols);
  int32_t Rows() const { return FRows; }
  int32_t Cols() const { return FCols; }
  TProjectionCell& operator()(int32_t i, int32_t j) {
    return FCells[static_cast<size_t>(i) * static_cast<size_t>(FCols) + static_cast<size_t>(j)];
  }
  const TProjectionCell& operator()(int32_t i, int32_t j) const {
    return FCells[static_cast<size_t>(i) * static_cast<size_t>(FCols) + static_cast<size_t>(j)];
  }
  // Room for the running maxima of the chains, kept from pass to pass.
  std::vector<int32_t>& SweepRows() { return FSweepRows; }

 private:
  int32_t FRows = 0;
  int32_t FCols = 0;
  std::vector<TProjectionCell> FCells;
  std::vector<int32_t> FSweepRows;
};

// Computes Before, After, Through, WeightedBefore, WeightedAfter and Score of every cell from the
// cells' Match flags. Each chain is the maximum over a whole rectangle; running maxima of the
// rectangles give each cell in constant time, so a pass costs rows x cols.
void ComputeChains(TProjectionMatrix& matrix);

// The letters that have occurrences, numbered from 0 for tables by letter. Letters are found by
// code, and the one other letter of a code, the forecast's question symbol, has occurrences only
// where no earlier letter of its code has any: among the letters with occurrences a code names
// one letter.
class TLetterSlots {
 public:
  explicit TLetterSlots(const TTask& task);
  uint16_t Of(const TLetter* letter) const;
  int32_t Count() const { return static_cast<int32_t>(FLetters.size()); }
  const TLetter* Letter(uint16_t slot) const { return FLetters[slot]; }

 private:
  std::array<uint16_t, 256> FSlotOfCode{};
  std::vector<const TLetter*> FLetters;
};

// Two entries by TaskIndex: one of a stored phrase (the row) and one of the new phrase (the
// column).
struct TEntryPair {
  int32_t Row;
  int32_t Col;
};

// A secondary pair between a stored phrase and the new phrase: its entries (by TaskIndex), its
// Weight, how that weight was worked out (a packed TWeightRecipe, or ~0u when the figures do not
// fit one), and the slots of its entries' letters.
struct TSecondaryLink {
  double Weight;
  int32_t Row;
  int32_t Col;
  uint32_t Recipe;
  uint16_t RowSlot;
  uint16_t ColSlot;
};

// What projecting a phrase that is to be stored found between it and the stored phrases, for the
// link index: by stored phrase, in order, its secondary pairs, its primary pairs of two rules'
// entries of one letter, and its top letter pairs of a rule's entry with a fact's; each list in
// row order (by the stored entry, then by the new one), and the room the link index has made for
// them. The pairs of the new phrase with itself are not among them.
struct TProjectionOutcome {
  // What one thread found, for the phrases it took.
  struct TPart {
    std::vector<TSecondaryLink> Links;
    std::vector<TEntryPair> Primaries;
    std::vector<TEntryPair> Tops;
    uint64_t RoomBytes = 0;  // what the link index's lists grew by for the phrases it took
  };
  // A part of one thread's list.
  struct TRange {
    uint32_t Part = 0;
    uint32_t Begin = 0;
    uint32_t End = 0;
  };
  struct TStored {
    TRange Links;
    TRange Primaries;
    TRange Tops;
  };

  explicit TProjectionOutcome(const TTask& task) : Slots(task) {}

  TLetterSlots Slots;
  std::vector<TPart> Parts;
  std::vector<TStored> Stored;  // by stored phrase
  // By entry of the new phrase: the secondary, primary and top pairs above in which it is.
  std::vector<int32_t> ColumnLinks;
  std::vector<int32_t> ColumnPrimaries;
  std::vector<int32_t> ColumnTops;
  std::vector<uint8_t> LinkedSlots;  // by letter slot: 1 when a link above has an entry of it
  uint64_t OverflowLinks = 0;        // the links above without a packed recipe
};
