#pragma once

#include <cstdint>
#include <vector>

class TLetter;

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

 private:
  int32_t FRows = 0;
  int32_t FCols = 0;
  std::vector<TProjectionCell> FCells;
};

// Computes Before, After, Through, WeightedBefore, WeightedAfter and Score of every cell from the
// cells' Match flags. Each chain is the maximum over a whole rectangle; running maxima of the
// rectangles give each cell in constant time, so a pass costs rows x cols.
void ComputeChains(TProjectionMatrix& matrix);

// A secondary pair found by a projection: the letters of its row and column entries, and its
// weight, which raises the letter-pair weight of every occurrence pair of the two letters; its
// entries (by TaskIndex), and, between two different phrases, how its weight was worked out.
struct TSecondaryLink {
  const TLetter* RowLetter;
  const TLetter* ColLetter;
  double Weight;
  int32_t RowEntry;
  int32_t ColEntry;
  int32_t Score;
  int32_t Length;
  int32_t Count;  // 0 for a pair of a phrase with itself
};
