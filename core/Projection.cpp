// The projection: how the database learns. A new phrase is aligned with every stored phrase (itself
// included), and the outcome is written into the relation records of every pair of entries.

#include <algorithm>
#include <unordered_map>

#include "BrainCore_u.h"
#include "CheckedInt.h"
#include "LinkIndex.h"
#include "MyFunc.h"
#include "ParallelFor.h"
#include "ProjectionMatrix.h"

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
// the previous row at the previous column: each cell costs constant time.
template <bool Forward, class Visit>
void SweepRectangleMaxima(int32_t rows, int32_t cols, Visit visit) {
  std::vector<int32_t> previous(static_cast<size_t>(cols), 0);
  std::vector<int32_t> current(static_cast<size_t>(cols), 0);
  for (int32_t r = 0; r < rows; ++r) {
    const int32_t i = Forward ? r : rows - 1 - r;
    int32_t rowMax = 0;
    for (int32_t c = 0; c < cols; ++c) {
      const int32_t j = Forward ? c : cols - 1 - c;
      rowMax = std::max(rowMax,
                        visit(i, j, (r > 0 && c > 0) ? previous[static_cast<size_t>(c - 1)] : 0));
      current[static_cast<size_t>(c)] = std::max(previous[static_cast<size_t>(c)], rowMax);
    }
    previous.swap(current);
  }
}

// Fills Field of every cell with the largest Value(cell) over its strict rectangle.
template <bool Forward, class Value>
void FillRectangleMaxima(TProjectionMatrix& matrix, int32_t TProjectionCell::*field, Value value) {
  SweepRectangleMaxima<Forward>(matrix.Rows(), matrix.Cols(),
                                [&](int32_t i, int32_t j, int32_t largest) {
                                  TProjectionCell& cell = matrix(i, j);
                                  cell.*field = largest;
                                  return value(cell);
                                });
}

int32_t MatchValue(const TProjectionCell& cell, int32_t weight) {
  return cell.Match ? weight : 0;
}

}  // namespace

void ComputeChains(TProjectionMatrix& matrix) {
  const auto chain = [](int32_t TProjectionCell::*field) {
    return [field](const TProjectionCell& cell) {
      return CheckedAdd(cell.*field, MatchValue(cell, 1));
    };
  };
  FillRectangleMaxima<true>(matrix, &TProjectionCell::Before, chain(&TProjectionCell::Before));
  FillRectangleMaxima<false>(matrix, &TProjectionCell::After, chain(&TProjectionCell::After));
  for (int32_t i = 0; i < matrix.Rows(); ++i)
    for (int32_t j = 0; j < matrix.Cols(); ++j) {
      TProjectionCell& cell = matrix(i, j);
      cell.Through = CheckedAdd(cell.Before, cell.After);
    }
  const auto weighted = [](int32_t TProjectionCell::*field) {
    return [field](const TProjectionCell& cell) {
      return CheckedAdd(CheckedAdd(cell.*field, MatchValue(cell, kMatchWeight)), cell.Through);
    };
  };
  FillRectangleMaxima<true>(matrix, &TProjectionCell::WeightedBefore,
                            weighted(&TProjectionCell::WeightedBefore));
  FillRectangleMaxima<false>(matrix, &TProjectionCell::WeightedAfter,
                             weighted(&TProjectionCell::WeightedAfter));
  for (int32_t i = 0; i < matrix.Rows(); ++i)
    for (int32_t j = 0; j < matrix.Cols(); ++j) {
      TProjectionCell& cell = matrix(i, j);
      cell.Score = CheckedAdd(CheckedAdd(cell.WeightedBefore, cell.WeightedAfter),
                              MatchValue(cell, kMatchWeight));
    }
}

// ---------------------------------------------------------------------------------------------
// One stored phrase against the new phrase

namespace {

// The relation records of a stored phrase's entries (rows) with the new phrase's entries
// (columns). When the stored phrase is the new phrase itself, cells (i, j) and (j, i) share one
// record.
class TPairRecords {
 public:
  TPairRecords(const TClause& rows, const TClause& cols)
      : FCols(static_cast<size_t>(cols.EntryCount())) {
    for (TEntry* entry : rows.Entries()) FRowEntries.push_back(entry);
    for (TEntry* entry : cols.Entries()) FColEntries.push_back(entry);
    FRecords.reserve(FRowEntries.size() * FCols);
    for (TEntry* row : FRowEntries)
      for (TEntry* col : FColEntries)
        FRecords.push_back(row->TaskIndex() <= col->TaskIndex() ? &col->Relation(row->TaskIndex())
                                                                : &row->Relation(col->TaskIndex()));
  }
  TEntryRelation& operator()(int32_t i, int32_t j) const {
    return *FRecords[static_cast<size_t>(i) * FCols + static_cast<size_t>(j)];
  }
  TEntry* RowEntry(int32_t i) const { return FRowEntries[static_cast<size_t>(i)]; }
  TEntry* ColEntry(int32_t j) const { return FColEntries[static_cast<size_t>(j)]; }

 private:
  size_t FCols;
  std::vector<TEntry*> FRowEntries;
  std::vector<TEntry*> FColEntries;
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

// For each cell: whether some record with IsPrimary lies strictly above and to the left of it
// (Forward), or strictly below and to the right.
template <bool Forward>
std::vector<bool> PrimaryInRectangle(const TPairRecords& records, int32_t rows, int32_t cols) {
  std::vector<bool> found(static_cast<size_t>(rows) * static_cast<size_t>(cols), false);
  SweepRectangleMaxima<Forward>(rows, cols, [&](int32_t i, int32_t j, int32_t any) {
    found[static_cast<size_t>(i) * static_cast<size_t>(cols) + static_cast<size_t>(j)] = any != 0;
    return records(i, j).IsPrimary ? 1 : 0;
  });
  return found;
}

}  // namespace

double WeightNormaliser(int32_t rows, int32_t cols) {
  return std::max(PerfectScore(rows), PerfectScore(cols));
}

void TTask::ProjectPair(TClause* stored, TClause* added, TProjectionMatrix& matrix,
                        std::vector<TSecondaryLink>& secondaryLinks) {
  const TPairRecords records(*stored, *added);
  const int32_t rows = stored->EntryCount();
  const int32_t cols = added->EntryCount();
  const double normaliser = WeightNormaliser(rows, cols);
  matrix.Reset(rows, cols);

  int32_t count = 0;  // the primary matches of the last pass
  for (;;) {
    // Matches, chains and scores.
    for (int32_t i = 0; i < rows; ++i) {
      const TLetter* rowLetter = records.RowEntry(i)->Letter();
      for (int32_t j = 0; j < cols; ++j) {
        TProjectionCell& cell = matrix(i, j);
        cell.Match = !cell.Frozen && rowLetter == records.ColEntry(j)->Letter() &&
                     rowLetter->Code() != QuestionSymbol;
      }
    }
    ComputeChains(matrix);
    double bestScore = 0.0;
    for (int32_t i = 0; i < rows; ++i)
      for (int32_t j = 0; j < cols; ++j) KeepMax(bestScore, matrix(i, j).Score);
    if (SweepConflicts(matrix, bestScore)) continue;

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
    count = 0;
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
    const std::vector<bool> above = PrimaryInRectangle<true>(records, rows, cols);
    const std::vector<bool> below = PrimaryInRectangle<false>(records, rows, cols);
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

  // Between a phrase and itself a record is rescaled twice, from both of its cells; nothing reads
  // how its weight came about.
  const bool itself = stored == added;
  for (int32_t i = 0; i < rows; ++i)
    for (int32_t j = 0; j < cols; ++j) {
      const TEntryRelation& record = records(i, j);
      if (record.InPrimaryCross || !record.IsLinked) continue;
      const TProjectionCell& cell = matrix(i, j);
      secondaryLinks.push_back({records.RowEntry(i)->Letter(), records.ColEntry(j)->Letter(),
                                record.Weight, records.RowEntry(i)->TaskIndex(),
                                records.ColEntry(j)->TaskIndex(), cell.Score,
                                CheckedAdd(cell.Through, cell.Match ? 1 : 0), itself ? 0 : count});
    }
}

// ---------------------------------------------------------------------------------------------
// The new phrase against the whole database

namespace {

// Threads for projecting a phrase of Symbols entries onto a database of Entries entries: the
// projections onto different stored phrases write disjoint records, so they can run side by
// side once they are worth a thread's start.
unsigned ProjectionWorkers(int32_t entries, int32_t symbols, unsigned limit) {
  constexpr int64_t kCellsPerWorker = 1 << 12;
  const int64_t cells = static_cast<int64_t>(entries) * symbols;
  return static_cast<unsigned>(std::clamp<int64_t>(cells / kCellsPerWorker, 1, limit));
}

}  // namespace

std::vector<TSecondaryLink> TTask::ProjectNewClause(TClause* clause, bool asQuestion) {
  const int32_t count = ClauseCount();
  const unsigned workers = ProjectionWorkers(EntryCount(), clause->EntryCount(), FWorkerLimit);
  std::vector<TProjectionMatrix> matrices(workers);
  std::vector<std::vector<TSecondaryLink>> secondaryLinks(workers);
  std::vector<TClause*> stored(static_cast<size_t>(count));
  for (int32_t p = 0; p < count; ++p) stored[static_cast<size_t>(p)] = GetClause(p);

  // A forecast's question may be broken off while it is aligned: nothing of the stored phrases
  // has changed then.
  ParallelFor(count, workers, [&](int32_t p, unsigned worker) {
    if (asQuestion) ThrowIfInterrupted();
    TClause* phrase = stored[static_cast<size_t>(p)];
    ProjectPair(phrase, clause, matrices[worker], secondaryLinks[worker]);
    if (asQuestion && phrase->Grade() != 0) MarkTailPairs(phrase, clause);
  });
  // Raising letter-pair weights takes the largest weight per letter pair, so the links may come
  // in any order.
  for (size_t worker = 1; worker < workers; ++worker)
    secondaryLinks[0].insert(secondaryLinks[0].end(), secondaryLinks[worker].begin(),
                             secondaryLinks[worker].end());
  RaiseLetterPairWeights(clause, secondaryLinks[0]);
  ParallelFor(count, workers, [&](int32_t p, unsigned) {
    if (asQuestion) ThrowIfInterrupted();
    MarkTopLetterPairs(stored[static_cast<size_t>(p)], clause);
  });
  return std::move(secondaryLinks[0]);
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

// Every secondary pair raises the letter-pair weight of all occurrence pairs of its two letters.
// Only the pairs with an entry in the new phrase are ever read again (by the top letter pairs
// below and by the next occurrences' inheritance, which reads their own rows), so only those are
// raised, each once by the largest weight of its letter pair: raising by a maximum gives the same
// values in any order.
void TTask::RaiseLetterPairWeights(TClause* added,
                                   const std::vector<TSecondaryLink>& secondaryLinks) {
  if (secondaryLinks.empty()) return;
  const int32_t letters = LetterCount();
  std::unordered_map<const TLetter*, int32_t> slotOf;
  for (int32_t s = 0; s < letters; ++s) slotOf.emplace(GetLetter(s), s);
  // Symmetric: the record of entries x and y is raised by links of (x's letter, y's letter) and
  // of (y's letter, x's letter) alike.
  std::vector<double> largest(static_cast<size_t>(letters) * static_cast<size_t>(letters), 0.0);
  const auto at = [letters](int32_t a, int32_t b) {
    return static_cast<size_t>(a) * static_cast<size_t>(letters) + static_cast<size_t>(b);
  };
  for (const TSecondaryLink& link : secondaryLinks) {
    const int32_t a = slotOf.at(link.RowLetter);
    const int32_t b = slotOf.at(link.ColLetter);
    KeepMax(largest[at(a, b)], link.Weight);
    KeepMax(largest[at(b, a)], link.Weight);
  }
  std::vector<int32_t> slotOfEntry(static_cast<size_t>(EntryCount()));
  for (int32_t s = 0; s < letters; ++s)
    for (const TEntry* occurrence : GetLetter(s)->Entries())
      slotOfEntry[static_cast<size_t>(occurrence->TaskIndex())] = s;

  // Each row on its own, in parts of a few thousand records.
  constexpr int32_t kPart = 1 << 12;
  const int32_t parts = (EntryCount() + kPart - 1) / kPart;
  const int32_t entries = added->EntryCount();
  ParallelFor(entries * parts, ProjectionWorkers(EntryCount(), entries, FWorkerLimit),
              [&](int32_t task, unsigned) {
                TEntry* entry = added->GetEntry(task / parts);
                const int32_t begin = task % parts * kPart;
                const int32_t end = std::min(begin + kPart, entry->TaskIndex() + 1);
                const int32_t own = slotOfEntry[static_cast<size_t>(entry->TaskIndex())];
                for (int32_t k = begin; k < end; ++k) {
                  const double weight = largest[at(slotOfEntry[static_cast<size_t>(k)], own)];
                  TEntryRelation& record = entry->FRelations[static_cast<size_t>(k)];
                  if (weight > record.LetterPairWeight) record.LetterPairWeight = weight;
                }
              });
}

void TTask::MarkTopLetterPairs(TClause* stored, TClause* added) {
  const TPairRecords records(*stored, *added);
  const int32_t rows = stored->EntryCount();
  const int32_t cols = added->EntryCount();
  double top = 0.0;
  for (int32_t i = 0; i < rows; ++i)
    for (int32_t j = 0; j < cols; ++j) KeepMax(top, records(i, j).LetterPairWeight);
  if (top == 0.0) return;
  for (int32_t i = 0; i < rows; ++i)
    for (int32_t j = 0; j < cols; ++j) {
      TEntryRelation& record = records(i, j);
      if (record.LetterPairWeight != 0.0) record.IsTopLetterPair = record.LetterPairWeight == top;
    }
}
