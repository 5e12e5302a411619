// The projection: how the database learns. A new phrase is aligned with every stored phrase (itself
// included), and the outcome is written into the relation records of every pair of entries.

#include <algorithm>
#include <limits>

#include "core/BrainCore_u.h"
#include "core/CheckedInt.h"
#include "core/LinkIndex.h"
#include "util/MyFunc.h"
#include "util/ParallelFor.h"
#include "core/ProjectionMatrix.h"

// ---------------------------------------------------------------------------------------------
// Matrix and chains

void TProjectionMatrix::Reset(int32_t rows, int32_t cols) {
  FRows = rows;
  FCols = cols;
  FCells.assign(static_cast<size_t>(rows) * static_cast<size_t>(cols), TProjectionCell{});
}

namespace {

// Visits every cell (i, j) of a Rows x Cols matrix from the top left (Forward) or from the bottom
// right, calling Visit(i, j, m) with m the largest value that Visit returned for the cells
// strictly above and to the left (Forward) or strictly below and to the right, or 0 when there
// is none; Visit returns the cell's own value. The running maximum of row i at column j covers
// the closed rectangle up to (i, j), so the strict rectangle of (i, j) is the running maximum of
// the previous row at the previous column: each cell costs constant time. Scratch holds the two
// rows of running maxima.
template <bool Forward, class Visit>
void SweepRectangleMaxima(int32_t rows, int32_t cols, std::vector<int32_t>& scratch, Visit visit) {
  scratch.assign(2 * static_cast<size_t>(cols), 0);
  int32_t* previous = scratch.data();
  int32_t* current = previous + cols;
  for (int32_t r = 0; r < rows; ++r) {
    const int32_t i = Forward ? r : rows - 1 - r;
    int32_t rowMax = 0;
    for (int32_t c = 0; c < cols; ++c) {
      const int32_t j = Forward ? c : cols - 1 - c;
      rowMax = std::max(rowMax, visit(i, j, (r > 0 && c > 0) ? previous[c - 1] : 0));
      current[c] = std::max(previous[c], rowMax);
    }
    std::swap(previous, current);
  }
}

int32_t MatchValue(const TProjectionCell& cell, int32_t weight) {
  return cell.Match ? weight : 0;
}

}  // namespace

void ComputeChains(TProjectionMatrix& matrix) {
  const int32_t rows = matrix.Rows();
  const int32_t cols = matrix.Cols();
  std::vector<int32_t>& scratch = matrix.SweepRows();
  // Each sweep finishes what the cells' values so far allow: Through once After is known, the
  // score once WeightedAfter is.
  SweepRectangleMaxima<true>(rows, cols, scratch, [&](int32_t i, int32_t j, int32_t largest) {
    TProjectionCell& cell = matrix(i, j);
    cell.Before = largest;
    return CheckedAdd(cell.Before, MatchValue(cell, 1));
  });
  SweepRectangleMaxima<false>(rows, cols, scratch, [&](int32_t i, int32_t j, int32_t largest) {
    TProjectionCell& cell = matrix(i, j);
    cell.After = largest;
    cell.Through = CheckedAdd(cell.Before, cell.After);
    return CheckedAdd(cell.After, MatchValue(cell, 1));
  });
  SweepRectangleMaxima<true>(rows, cols, scratch, [&](int32_t i, int32_t j, int32_t largest) {
    TProjectionCell& cell = matrix(i, j);
    cell.WeightedBefore = largest;
    return CheckedAdd(CheckedAdd(cell.WeightedBefore, MatchValue(cell, kMatchWeight)),
                      cell.Through);
  });
  SweepRectangleMaxima<false>(rows, cols, scratch, [&](int32_t i, int32_t j, int32_t largest) {
    TProjectionCell& cell = matrix(i, j);
    cell.WeightedAfter = largest;
    cell.Score = CheckedAdd(CheckedAdd(cell.WeightedBefore, cell.WeightedAfter),
                            MatchValue(cell, kMatchWeight));
    return CheckedAdd(CheckedAdd(cell.WeightedAfter, MatchValue(cell, kMatchWeight)), cell.Through);
  });
}

// ---------------------------------------------------------------------------------------------
// Letters by slot

TLetterSlots::TLetterSlots(const TTask& task) {
  constexpr uint16_t kNone = std::numeric_limits<uint16_t>::max();
  FSlotOfCode.fill(kNone);
  for (int32_t l = 0; l < task.LetterCount(); ++l) {
    const TLetter* letter = task.GetLetter(l);
    if (letter->EntryCount() == 0) continue;
    uint16_t& slot = FSlotOfCode[static_cast<uint8_t>(letter->Code())];
    CheckOrHalt(slot == kNone, "TTask.ProjectNewClause => Two letters of one code");
    slot = static_cast<uint16_t>(FLetters.size());
    FLetters.push_back(letter);
  }
}

uint16_t TLetterSlots::Of(const TLetter* letter) const {
  return FSlotOfCode[static_cast<uint8_t>(letter->Code())];
}

// ---------------------------------------------------------------------------------------------
// One stored phrase against the new phrase

namespace {

// The new phrase's entries as the columns of every projection: their letters and letter slots,
// where their relation rows begin, and the letter-pair weights their letters' older occurrences
// pass on (the link index's maxima of the letter, none when it has no links).
struct TColumns {
  int32_t First = 0;  // the TaskIndex of the first entry
  std::vector<const TLetter*> Letters;
  std::vector<uint16_t> Slots;
  std::vector<TEntryRelation*> Rows;
  std::vector<const std::vector<double>*> Inherited;

  int32_t Count() const { return static_cast<int32_t>(Letters.size()); }
  // Of the records of column J with Rows entries from FirstRow on, how many lead: those whose
  // letter-pair weights start from what the link index passes on (InheritedWeight); the others
  // start from 0.
  int32_t InheritedRows(int32_t j, int32_t firstRow, int32_t rows) const {
    const std::vector<double>* inherited = Inherited[static_cast<size_t>(j)];
    if (!inherited) return 0;
    return std::clamp<int32_t>(static_cast<int32_t>(inherited->size()) - firstRow, 0, rows);
  }
  // The weight the record of column J with the entry of TaskIndex K starts from: 0, raised to the
  // link index's (as KeepMax, without a branch).
  double InheritedWeight(int32_t j, int32_t k) const {
    return std::max(0.0, (*Inherited[static_cast<size_t>(j)])[static_cast<size_t>(k)]);
  }
};

// A thread's scratch for its projections, kept from phrase to phrase, and what it found that is
// not kept by phrase: the largest weight of its secondary pairs per pair of letter slots, and its
// counts for the outcome.
struct TScratch {
  TProjectionMatrix Matrix;
  std::vector<const TLetter*> RowLetters;
  std::vector<uint16_t> RowSlots;
  std::vector<double> Scaled;  // by cell: Score / N
  std::vector<double> Weights;
  std::vector<double> RowMax;
  std::vector<double> ColMax;
  std::vector<uint8_t> Linked;  // by cell
  std::vector<uint8_t> PrimaryRow;
  std::vector<uint8_t> PrimaryCol;
  std::vector<int32_t> FirstPrimaryColAbove;  // by row: the first column of a primary pair above
  std::vector<int32_t> LastPrimaryColBelow;   // by row: the last column of a primary pair below
  std::vector<double> LetterPairMax;          // slots x slots, symmetric
  int32_t SlotCount = 0;
  std::vector<int32_t> ColumnLinks;
  std::vector<int32_t> ColumnPrimaries;
  std::vector<int32_t> ColumnTops;
  std::vector<uint8_t> LinkedSlots;
  uint64_t OverflowLinks = 0;

  TScratch(int32_t slots, int32_t columns)
      : LetterPairMax(static_cast<size_t>(slots) * static_cast<size_t>(slots), 0.0),
        SlotCount(slots),
        ColumnLinks(static_cast<size_t>(columns), 0),
        ColumnPrimaries(static_cast<size_t>(columns), 0),
        ColumnTops(static_cast<size_t>(columns), 0),
        LinkedSlots(static_cast<size_t>(slots), 0) {}

  void RaiseLetterPair(uint16_t a, uint16_t b, double weight) {
    KeepMax(LetterPairMax[static_cast<size_t>(a) * static_cast<size_t>(SlotCount) + b], weight);
    KeepMax(LetterPairMax[static_cast<size_t>(b) * static_cast<size_t>(SlotCount) + a], weight);
  }
  // The letters and slots of the entries of Phrase.
  void TakeRows(const TClause& phrase, const TLetterSlots& slots) {
    RowLetters.clear();
    RowSlots.clear();
    for (const TEntry* entry : phrase.Entries()) {
      RowLetters.push_back(entry->Letter());
      RowSlots.push_back(slots.Of(entry->Letter()));
    }
  }
};

// The relation records of a stored phrase's entries (rows) with the new phrase's entries
// (columns). When the stored phrase is the new phrase itself, cells (i, j) and (j, i) share one
// record.
class TPairRecords {
 public:
  TPairRecords(const TClause& rows, const TClause& cols)
      : FCols(static_cast<size_t>(cols.EntryCount())) {
    FRecords.reserve(static_cast<size_t>(rows.EntryCount()) * FCols);
    for (TEntry* row : rows.Entries())
      for (TEntry* col : cols.Entries())
        FRecords.push_back(row->TaskIndex() <= col->TaskIndex() ? &col->Relation(row->TaskIndex())
                                                                : &row->Relation(col->TaskIndex()));
  }
  TEntryRelation& operator()(int32_t i, int32_t j) const {
    return *FRecords[static_cast<size_t>(i) * FCols + static_cast<size_t>(j)];
  }

 private:
  size_t FCols;
  std::vector<TEntryRelation*> FRecords;  // row-major; the rows of entries never move
};

// The score of a perfect alignment of a phrase of Length entries.
int32_t PerfectScore(int32_t length) {
  return CheckedAdd(CheckedMul(length - 1, length - 1), CheckedMul(kMatchWeight, length));
}

// Freezes conflicting best matches; true when it froze any.
bool SweepConflicts(TProjectionMatrix& matrix, double bestScore) {
  const auto isBest = [&](const TProjectionCell& cell) {
    return cell.Match && static_cast<double>(cell.Score) == bestScore;
  };
  const auto freeze = [](TProjectionCell& cell) {
    cell.Frozen = true;
    cell.Match = false;
  };
  bool changed = false;
  for (int32_t j = 0; j < matrix.Cols(); ++j) {
    int32_t top = 0;
    while (top < matrix.Rows() && !isBest(matrix(top, j))) ++top;
    if (top == matrix.Rows()) continue;
    for (int32_t k = top + 1; k < matrix.Rows(); ++k) {
      if (!isBest(matrix(k, j))) continue;
      freeze(matrix(k, j));
      changed = true;
    }
    for (int32_t l = 0; l < j; ++l) {
      if (!isBest(matrix(top, l))) continue;
      freeze(matrix(top, l));
      changed = true;
    }
  }
  return changed;
}

// The matrix of Rows' letters against Cols' letters through the passes of matches, chains, scores
// and the conflict sweep, until a sweep freezes nothing. What comes after (the records' weights
// and flags, the branch filter) never changes a cell's Match, chains or score, so a start-over
// from there gives this matrix again.
void Align(TProjectionMatrix& matrix, const std::vector<const TLetter*>& rowLetters,
           const std::vector<const TLetter*>& colLetters) {
  const int32_t rows = matrix.Rows();
  const int32_t cols = matrix.Cols();
  for (;;) {
    for (int32_t i = 0; i < rows; ++i) {
      const TLetter* rowLetter = rowLetters[static_cast<size_t>(i)];
      const bool matches = rowLetter->Code() != QuestionSymbol;
      for (int32_t j = 0; j < cols; ++j) {
        TProjectionCell& cell = matrix(i, j);
        cell.Match = !cell.Frozen && matches && rowLetter == colLetters[static_cast<size_t>(j)];
      }
    }
    ComputeChains(matrix);
    double bestScore = 0.0;
    for (int32_t i = 0; i < rows; ++i)
      for (int32_t j = 0; j < cols; ++j) KeepMax(bestScore, matrix(i, j).Score);
    if (!SweepConflicts(matrix, bestScore)) return;
  }
}

// For each cell: whether some record with IsPrimary lies strictly above and to the left of it
// (Forward), or strictly below and to the right.
template <bool Forward>
std::vector<bool> PrimaryInRectangle(const TPairRecords& records, int32_t rows, int32_t cols,
                                     std::vector<int32_t>& scratch) {
  std::vector<bool> found(static_cast<size_t>(rows) * static_cast<size_t>(cols), false);
  SweepRectangleMaxima<Forward>(rows, cols, scratch, [&](int32_t i, int32_t j, int32_t any) {
    found[static_cast<size_t>(i) * static_cast<size_t>(cols) + static_cast<size_t>(j)] = any != 0;
    return records(i, j).IsPrimary ? 1 : 0;
  });
  return found;
}

// The projection of the new phrase onto itself. Cells (i, j) and (j, i) share a record, so the
// steps write the records in their stated order, the later write standing; each start-over after
// the branch filter begins at the weights, the matrix staying as it is.
void ProjectOntoItself(TClause* clause, const TColumns& columns, TScratch& scratch) {
  const TPairRecords records(*clause, *clause);
  const int32_t rows = clause->EntryCount();
  const int32_t cols = rows;
  const double normaliser = WeightNormaliser(rows, cols);
  TProjectionMatrix& matrix = scratch.Matrix;
  matrix.Reset(rows, cols);
  Align(matrix, columns.Letters, columns.Letters);

  for (;;) {
    // Weights.
    double best = 0.0;
    for (int32_t i = 0; i < rows; ++i)
      for (int32_t j = 0; j < cols; ++j) {
        TEntryRelation& record = records(i, j);
        record.Weight = matrix(i, j).Score / normaliser;
        record.IsPrimary = record.InPrimaryCross = record.IsLinked = record.IsTail = false;
        record.IsTopLetterPair = false;
        KeepMax(best, record.Weight);
      }

    // Primary pairs and their crosses. Marking a cross depends only on the records' weights,
    // which this step does not change, so each row and column is marked once.
    std::vector<bool> primaryRow(static_cast<size_t>(rows), false);
    std::vector<bool> primaryCol(static_cast<size_t>(cols), false);
    for (int32_t i = 0; i < rows; ++i)
      for (int32_t j = 0; j < cols; ++j)
        if (records(i, j).Weight == best) {
          primaryRow[static_cast<size_t>(i)] = true;
          primaryCol[static_cast<size_t>(j)] = true;
        }
    const auto markCross = [&](TEntryRelation& record) {
      record.InPrimaryCross = true;
      record.IsPrimary = record.Weight == best;
      record.IsLinked = record.IsPrimary;
    };
    for (int32_t i = 0; i < rows; ++i)
      if (primaryRow[static_cast<size_t>(i)])
        for (int32_t k = 0; k < cols; ++k) markCross(records(i, k));
    for (int32_t j = 0; j < cols; ++j)
      if (primaryCol[static_cast<size_t>(j)])
        for (int32_t k = 0; k < rows; ++k) markCross(records(k, j));

    // Count and rescale.
    int32_t count = 0;
    for (int32_t i = 0; i < rows; ++i)
      for (int32_t j = 0; j < cols; ++j)
        if (records(i, j).Weight == best && matrix(i, j).Match) count = CheckedAdd(count, 1);
    for (int32_t i = 0; i < rows; ++i)
      for (int32_t j = 0; j < cols; ++j) {
        const TProjectionCell& cell = matrix(i, j);
        const double length = static_cast<double>(cell.Through) + (cell.Match ? 1.0 : 0.0);
        TEntryRelation& record = records(i, j);
        record.Weight = record.Weight * length / count;
      }

    // Secondary candidates: the best of their own row and column, outside the crosses. Only
    // IsLinked changes here, so the row and column maxima hold for the whole step.
    std::vector<double> rowMax(static_cast<size_t>(rows), 0.0);
    std::vector<double> colMax(static_cast<size_t>(cols), 0.0);
    for (int32_t i = 0; i < rows; ++i)
      for (int32_t j = 0; j < cols; ++j) {
        const double weight = records(i, j).Weight;
        KeepMax(rowMax[static_cast<size_t>(i)], weight);
        KeepMax(colMax[static_cast<size_t>(j)], weight);
      }
    for (int32_t i = 0; i < rows; ++i)
      for (int32_t j = 0; j < cols; ++j) {
        TEntryRelation& record = records(i, j);
        if (record.InPrimaryCross || matrix(i, j).Excluded) continue;
        double largest = 0.0;
        KeepMax(largest, rowMax[static_cast<size_t>(i)]);
        KeepMax(largest, colMax[static_cast<size_t>(j)]);
        record.IsLinked = record.Weight == largest;
      }

    // Branch filter: a secondary pair must lie between two primary pairs.
    std::vector<int32_t>& sweep = matrix.SweepRows();
    const std::vector<bool> above = PrimaryInRectangle<true>(records, rows, cols, sweep);
    const std::vector<bool> below = PrimaryInRectangle<false>(records, rows, cols, sweep);
    bool excluded = false;
    for (int32_t i = 0; i < rows; ++i)
      for (int32_t j = 0; j < cols; ++j) {
        const TEntryRelation& record = records(i, j);
        const size_t at =
            static_cast<size_t>(i) * static_cast<size_t>(cols) + static_cast<size_t>(j);
        if (record.IsLinked && !record.IsPrimary && !(above[at] && below[at])) {
          matrix(i, j).Excluded = true;
          excluded = true;
        }
      }
    if (!excluded) break;
  }

  for (int32_t j = 0; j < cols; ++j) {
    const int32_t inherited = columns.InheritedRows(j, columns.First, j + 1);
    for (int32_t i = 0; i <= j; ++i)
      records(i, j).LetterPairWeight =
          i < inherited ? columns.InheritedWeight(j, columns.First + i) : 0.0;
  }
  for (int32_t i = 0; i < rows; ++i)
    for (int32_t j = 0; j < cols; ++j) {
      const TEntryRelation& record = records(i, j);
      if (record.InPrimaryCross || !record.IsLinked) continue;
      scratch.RaiseLetterPair(columns.Slots[static_cast<size_t>(i)],
                              columns.Slots[static_cast<size_t>(j)], record.Weight);
    }
}

// Where the part found for one phrase begins in a thread's list.
template <class T>
TProjectionOutcome::TRange RangeFrom(uint32_t part, const std::vector<T>& list) {
  const auto at = static_cast<uint32_t>(list.size());
  return {part, at, at};
}

// The projection of the new phrase onto a stored phrase other than itself. There every cell has
// a record of its own, so the records' values follow from the aligned matrix directly and each
// record is written once: the weights and crosses as the steps give them, and the secondary pairs
// filtered at once. A start-over after the branch filter would give the same matrix, weights and
// candidates again but for the cells it excluded, none of which can be a candidate then, and no
// cell left linked fails the filter: it ends with the linked pairs that passed the first time.
// With Keep, the secondary pairs and the primary pairs of rules' entries of one letter are added
// to Kept, in row order.
void ProjectOntoStored(const TClause& stored, const TColumns& columns, TScratch& scratch,
                       const TLetterSlots& slots, bool bothRules, uint32_t part,
                       TProjectionOutcome::TPart* keep, TProjectionOutcome::TStored* kept) {
  const int32_t rows = stored.EntryCount();
  const int32_t cols = columns.Count();
  const int32_t firstRow = stored.GetEntry(0)->TaskIndex();
  const double normaliser = WeightNormaliser(rows, cols);
  const size_t cells = static_cast<size_t>(rows) * static_cast<size_t>(cols);
  const auto at = [cols](int32_t i, int32_t j) {
    return static_cast<size_t>(i) * static_cast<size_t>(cols) + static_cast<size_t>(j);
  };
  TProjectionMatrix& matrix = scratch.Matrix;
  matrix.Reset(rows, cols);
  scratch.TakeRows(stored, slots);
  Align(matrix, scratch.RowLetters, columns.Letters);

  // Weights as the score gives them, the best of them, and the primary pairs' rows and columns.
  std::vector<double>& scaled = scratch.Scaled;
  scaled.resize(cells);
  // (In locals of their own, which the compiler keeps out of memory.)
  const double best = [&] {
    double largest = 0.0;
    for (int32_t i = 0; i < rows; ++i)
      for (int32_t j = 0; j < cols; ++j) {
        const double weight = matrix(i, j).Score / normaliser;
        scaled[at(i, j)] = weight;
        KeepMax(largest, weight);
      }
    return largest;
  }();
  scratch.PrimaryRow.assign(static_cast<size_t>(rows), 0);
  scratch.PrimaryCol.assign(static_cast<size_t>(cols), 0);
  const int32_t count = [&] {
    int32_t primaryMatches = 0;
    for (int32_t i = 0; i < rows; ++i)
      for (int32_t j = 0; j < cols; ++j) {
        if (scaled[at(i, j)] != best) continue;
        scratch.PrimaryRow[static_cast<size_t>(i)] = 1;
        scratch.PrimaryCol[static_cast<size_t>(j)] = 1;
        if (matrix(i, j).Match) primaryMatches = CheckedAdd(primaryMatches, 1);
      }
    return primaryMatches;
  }();

  // Rescaled by the chain through the cell, and each row's and column's largest weight. (Maxima
  // here and below as std::max, which keeps the first of equal values as KeepMax does, without a
  // branch.)
  std::vector<double>& weights = scratch.Weights;
  weights.resize(cells);
  scratch.RowMax.assign(static_cast<size_t>(rows), 0.0);
  scratch.ColMax.assign(static_cast<size_t>(cols), 0.0);
  for (int32_t i = 0; i < rows; ++i) {
    double rowMax = 0.0;
    for (int32_t j = 0; j < cols; ++j) {
      const TProjectionCell& cell = matrix(i, j);
      const double length = static_cast<double>(cell.Through) + (cell.Match ? 1.0 : 0.0);
      const double weight = scaled[at(i, j)] * length / count;
      weights[at(i, j)] = weight;
      rowMax = std::max(rowMax, weight);
      double& colMax = scratch.ColMax[static_cast<size_t>(j)];
      colMax = std::max(colMax, weight);
    }
    scratch.RowMax[static_cast<size_t>(i)] = rowMax;
  }

  // Per row, the columns of the primary pairs strictly above and strictly below: a cell lies
  // between two primary pairs when one of the first is left of it and one of the second right.
  scratch.FirstPrimaryColAbove.assign(static_cast<size_t>(rows), cols);
  scratch.LastPrimaryColBelow.assign(static_cast<size_t>(rows), -1);
  for (int32_t i = 1; i < rows; ++i) {
    int32_t first = scratch.FirstPrimaryColAbove[static_cast<size_t>(i - 1)];
    for (int32_t j = 0; j < first; ++j)
      if (scaled[at(i - 1, j)] == best) first = j;
    scratch.FirstPrimaryColAbove[static_cast<size_t>(i)] = first;
  }
  for (int32_t i = rows - 2; i >= 0; --i) {
    int32_t last = scratch.LastPrimaryColBelow[static_cast<size_t>(i + 1)];
    for (int32_t j = cols - 1; j > last; --j)
      if (scaled[at(i + 1, j)] == best) last = j;
    scratch.LastPrimaryColBelow[static_cast<size_t>(i)] = last;
  }
  // The linked cells: the primary pairs in the crosses, the secondary pairs outside them.
  std::vector<uint8_t>& linked = scratch.Linked;
  linked.resize(cells);
  for (int32_t i = 0; i < rows; ++i) {
    const bool primaryRow = scratch.PrimaryRow[static_cast<size_t>(i)];
    const double rowMax = scratch.RowMax[static_cast<size_t>(i)];
    const int32_t firstAbove = scratch.FirstPrimaryColAbove[static_cast<size_t>(i)];
    const int32_t lastBelow = scratch.LastPrimaryColBelow[static_cast<size_t>(i)];
    for (int32_t j = 0; j < cols; ++j) {
      const bool cross = primaryRow || scratch.PrimaryCol[static_cast<size_t>(j)];
      const double weight = weights[at(i, j)];
      linked[at(i, j)] = cross
                             ? scaled[at(i, j)] == best
                             : weight == std::max(rowMax, scratch.ColMax[static_cast<size_t>(j)]) &&
                                   firstAbove < j && lastBelow > j;
    }
  }

  // The records, column by column: a column's records lie one after another in its entry's row.
  // Their letter-pair weights start from what the column's letter passes on.
  for (int32_t j = 0; j < cols; ++j) {
    TEntryRelation* record = columns.Rows[static_cast<size_t>(j)] + firstRow;
    const bool primaryCol = scratch.PrimaryCol[static_cast<size_t>(j)];
    const int32_t inherited = columns.InheritedRows(j, firstRow, rows);
    for (int32_t i = 0; i < rows; ++i, ++record) {
      record->LetterPairWeight = i < inherited ? columns.InheritedWeight(j, firstRow + i) : 0.0;
      record->Weight = weights[at(i, j)];
      record->IsPrimary = scaled[at(i, j)] == best;
      record->InPrimaryCross = primaryCol || scratch.PrimaryRow[static_cast<size_t>(i)];
      record->IsLinked = linked[at(i, j)];
      record->IsTail = false;
      record->IsTopLetterPair = false;
    }
  }

  if (keep) {
    kept->Links = RangeFrom(part, keep->Links);
    kept->Primaries = RangeFrom(part, keep->Primaries);
  }
  for (int32_t i = 0; i < rows; ++i) {
    if (scratch.PrimaryRow[static_cast<size_t>(i)]) {
      if (!keep || !bothRules) continue;
      const TLetter* rowLetter = scratch.RowLetters[static_cast<size_t>(i)];
      for (int32_t j = 0; j < cols; ++j)
        if (scaled[at(i, j)] == best && rowLetter == columns.Letters[static_cast<size_t>(j)]) {
          keep->Primaries.push_back({firstRow + i, columns.First + j});
          ++scratch.ColumnPrimaries[static_cast<size_t>(j)];
        }
      continue;
    }
    const uint16_t rowSlot = scratch.RowSlots[static_cast<size_t>(i)];
    for (int32_t j = 0; j < cols; ++j) {
      if (!linked[at(i, j)]) continue;
      const double weight = weights[at(i, j)];
      const uint16_t colSlot = columns.Slots[static_cast<size_t>(j)];
      scratch.RaiseLetterPair(rowSlot, colSlot, weight);
      if (!keep) continue;
      const TProjectionCell& cell = matrix(i, j);
      const uint32_t recipe =
          PackedWeightRecipe({cell.Score, CheckedAdd(cell.Through, cell.Match ? 1 : 0), count});
      keep->Links.push_back({weight, firstRow + i, columns.First + j, recipe, rowSlot, colSlot});
      ++scratch.ColumnLinks[static_cast<size_t>(j)];
      scratch.LinkedSlots[rowSlot] = scratch.LinkedSlots[colSlot] = 1;
      if (recipe == ~0u) ++scratch.OverflowLinks;
    }
  }
  if (keep) {
    kept->Links.End = static_cast<uint32_t>(keep->Links.size());
    kept->Primaries.End = static_cast<uint32_t>(keep->Primaries.size());
  }
}

// Every secondary pair raises the letter-pair weight of all occurrence pairs of its two letters.
// Only the pairs with an entry in the new phrase are ever read again (by the top letter pairs and
// by later occurrences' inheritance, which reads the link index), so only those are raised, each
// once by the largest weight of its letter pair (Table's): raising by a maximum gives the same
// values in any order. Then the records with the largest non-zero letter-pair weight of the two
// phrases are the top letter pairs; with Keep, those are added to it in row order. Rows is the
// stored phrase, or the new phrase itself (Itself), whose records with itself are those of each
// column's row up to the column's own entry.
void RaiseAndMarkTopLetterPairs(const TClause& rows, bool itself, const TColumns& columns,
                                const TScratch& table, TScratch& scratch, const TLetterSlots& slots,
                                uint32_t part, TProjectionOutcome::TPart* keep,
                                TProjectionOutcome::TStored* kept) {
  const int32_t rowCount = rows.EntryCount();
  const int32_t cols = columns.Count();
  const int32_t firstRow = rows.GetEntry(0)->TaskIndex();
  if (!itself) scratch.TakeRows(rows, slots);
  const std::vector<uint16_t>& rowSlots = itself ? columns.Slots : scratch.RowSlots;
  const auto rowsOf = [&](int32_t j) { return itself ? j + 1 : rowCount; };
  const double top = [&] {
    double largest = 0.0;
    for (int32_t j = 0; j < cols; ++j) {
      TEntryRelation* column = columns.Rows[static_cast<size_t>(j)] + firstRow;
      const double* raised =
          &table.LetterPairMax[static_cast<size_t>(columns.Slots[static_cast<size_t>(j)]) *
                               static_cast<size_t>(table.SlotCount)];
      for (int32_t i = 0; i < rowsOf(j); ++i) {
        // (As KeepMax, without a branch.)
        double& weight = column[i].LetterPairWeight;
        weight = std::max(weight, raised[rowSlots[static_cast<size_t>(i)]]);
        largest = std::max(largest, weight);
      }
    }
    return largest;
  }();
  for (int32_t j = 0; j < cols; ++j) {
    TEntryRelation* column = columns.Rows[static_cast<size_t>(j)] + firstRow;
    for (int32_t i = 0; i < rowsOf(j); ++i)
      column[i].IsTopLetterPair =
          column[i].LetterPairWeight != 0.0 && column[i].LetterPairWeight == top;
  }
  if (!keep) return;
  kept->Tops = RangeFrom(part, keep->Tops);
  if (top != 0.0)
    for (int32_t i = 0; i < rowCount; ++i)
      for (int32_t j = 0; j < cols; ++j)
        if (columns.Rows[static_cast<size_t>(j)][firstRow + i].IsTopLetterPair) {
          keep->Tops.push_back({firstRow + i, columns.First + j});
          ++scratch.ColumnTops[static_cast<size_t>(j)];
        }
  kept->Tops.End = static_cast<uint32_t>(keep->Tops.size());
}

// Threads for projecting a phrase of Symbols entries onto a database of Entries entries: the
// projections onto different stored phrases write disjoint records, so they can run side by
// side once they are worth a thread's start.
unsigned ProjectionWorkers(int32_t entries, int32_t symbols, unsigned limit) {
  constexpr int64_t kCellsPerWorker = 1 << 12;
  const int64_t cells = static_cast<int64_t>(entries) * symbols;
  return static_cast<unsigned>(std::clamp<int64_t>(cells / kCellsPerWorker, 1, limit));
}

}  // namespace

double WeightNormaliser(int32_t rows, int32_t cols) {
  return std::max(PerfectScore(rows), PerfectScore(cols));
}

// ---------------------------------------------------------------------------------------------
// The new phrase against the whole database

TProjectionOutcome TTask::ProjectNewClause(TClause* clause, bool asQuestion) {
  const int32_t count = ClauseCount();
  const unsigned workers = ProjectionWorkers(EntryCount(), clause->EntryCount(), FWorkerLimit);
  TProjectionOutcome outcome(*this);
  const TLetterSlots& slots = outcome.Slots;
  TColumns columns;
  columns.First = clause->GetEntry(0)->FTaskIndex;
  for (TEntry* entry : clause->Entries()) {
    columns.Letters.push_back(entry->FLetter);
    columns.Slots.push_back(slots.Of(entry->FLetter));
    columns.Rows.push_back(entry->FRelations.data());
    columns.Inherited.push_back(FLinks->SecondaryMaxima(entry->FLetter));
  }
  std::vector<TScratch> scratch(workers, TScratch(slots.Count(), columns.Count()));
  // A phrase to be stored keeps what the link index takes of its pairs with the stored phrases.
  const bool keep = !asQuestion;
  if (keep) {
    outcome.Parts.resize(workers);
    outcome.Stored.resize(static_cast<size_t>(count - 1));
  }
  std::vector<TClause*> stored(static_cast<size_t>(count));
  for (int32_t p = 0; p < count; ++p) stored[static_cast<size_t>(p)] = GetClause(p);
  const bool isRule = clause->Grade() != 0;

  // A forecast's question may be broken off while it is aligned: nothing of the stored phrases
  // has changed then.
  ParallelFor(count, workers, [&](int32_t p, unsigned worker) {
    if (asQuestion) ThrowIfInterrupted();
    TClause* phrase = stored[static_cast<size_t>(p)];
    if (phrase == clause) {
      ProjectOntoItself(clause, columns, scratch[worker]);
    } else {
      ProjectOntoStored(*phrase, columns, scratch[worker], slots, isRule && phrase->Grade() != 0,
                        worker, keep ? &outcome.Parts[worker] : nullptr,
                        keep ? &outcome.Stored[static_cast<size_t>(p)] : nullptr);
    }
    if (asQuestion && phrase->Grade() != 0) MarkTailPairs(phrase, clause);
  });
  for (size_t worker = 1; worker < workers; ++worker)
    for (size_t s = 0; s < scratch[0].LetterPairMax.size(); ++s)
      KeepMax(scratch[0].LetterPairMax[s], scratch[worker].LetterPairMax[s]);
  // The phrases projected last first, while more of their records are still in the caches.
  const auto raise = [&](int32_t last, unsigned worker) {
    if (asQuestion) ThrowIfInterrupted();
    const int32_t p = count - 1 - last;
    TClause* phrase = stored[static_cast<size_t>(p)];
    // The link index keeps the top letter pairs of a rule's entry with a fact's.
    const bool keepTops = keep && phrase != clause && (phrase->Grade() != 0) != isRule;
    RaiseAndMarkTopLetterPairs(*phrase, phrase == clause, columns, scratch[0], scratch[worker],
                               slots, worker, keepTops ? &outcome.Parts[worker] : nullptr,
                               keepTops ? &outcome.Stored[static_cast<size_t>(p)] : nullptr);
    // The phrase's pairs are final: the link index makes room for what it takes of them.
    if (keep && phrase != clause)
      outcome.Parts[worker].RoomBytes += ReserveStoredLinkRoom(outcome, p, isRule);
  };
  try {
    ParallelFor(count, workers, raise);
  } catch (...) {
    // The room made stays with the index.
    for (const TProjectionOutcome::TPart& part : outcome.Parts) FMemoryInUse += part.RoomBytes;
    throw;
  }

  if (keep) {
    outcome.ColumnLinks.assign(columns.Letters.size(), 0);
    outcome.ColumnPrimaries.assign(columns.Letters.size(), 0);
    outcome.ColumnTops.assign(columns.Letters.size(), 0);
    outcome.LinkedSlots.assign(static_cast<size_t>(slots.Count()), 0);
    for (const TScratch& own : scratch) {
      for (size_t j = 0; j < columns.Letters.size(); ++j) {
        outcome.ColumnLinks[j] += own.ColumnLinks[j];
        outcome.ColumnPrimaries[j] += own.ColumnPrimaries[j];
        outcome.ColumnTops[j] += own.ColumnTops[j];
      }
      for (size_t s = 0; s < own.LinkedSlots.size(); ++s)
        outcome.LinkedSlots[s] |= own.LinkedSlots[s];
      outcome.OverflowLinks += own.OverflowLinks;
    }
  }
  return outcome;
}

void TTask::MarkTailPairs(TClause* rule, TClause* question) {
  const TPairRecords records(*rule, *question);
  const int32_t rows = rule->EntryCount();
  const int32_t cols = question->EntryCount();
  // The question's last entry is the database's last entry at this point.
  if (records(rows - 1, cols - 1).InPrimaryCross) return;
  int32_t firstRow = rows;
  while (firstRow > 0 && !records(firstRow - 1, cols - 1).InPrimaryCross) --firstRow;
  int32_t firstCol = cols;
  while (firstCol > 0 && !records(rows - 1, firstCol - 1).InPrimaryCross) --firstCol;
  for (int32_t i = firstRow; i < rows; ++i)
    for (int32_t j = firstCol; j < cols; ++j) {
      TEntryRelation& record = records(i, j);
      record.IsLinked = true;
      record.IsTail = true;
    }
}
