#pragma once

// The relation rows of a database's entries while they are made and after they are given up: an
// entry's row holds its records with every entry up to itself, and adding a phrase makes one row
// per new entry. Rows are kept for reuse so that adding a phrase does not fault in fresh pages.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/Relations.h"


// Rows made ready ahead of the entries that take them, and rows given back for later entries.
//
// - Prepare makes ready, on the workers, the rows of the entries that a phrase is about to add, in
//   order, for a caller that writes every record of them before anything reads one: a kept row
//   taken for it keeps its old records, and only the records beyond them are zero. Take then gives
//   each entry its prepared row when the entry's size is the one prepared, otherwise a row of zero
//   records (from the kept rows when there are any). DropPrepared gives back the prepared rows
//   that no entry took; call it once the phrase's entries are made, or when making them failed.
// - GiveBack keeps a row for a later entry, up to PoolLimit rows (about one phrase's worth),
//   or frees it; the row is left empty either way and never fails.
// - Release gives back the rows of the stored entries from where the last release stopped up to
//   Stored: such a row can no longer be read.
class TRowStore {
 public:
  using TRow = std::vector<TEntryRelation>;

  // Rows for Count entries, the first of which has FirstRecords records, the next one more, and
  // so on, made on up to Workers threads when they take fresh records. Rows prepared before and
  // not taken are given back.
  void Prepare(size_t count, size_t firstRecords, unsigned workers);
  // A row of Records records; true when it is the prepared one.
  bool Take(TRow& row, size_t records);
  void DropPrepared();
  void GiveBack(TRow& row);
  void SetPoolLimit(size_t rows) { FPoolLimit = rows; }

  // The entries before this one have no rows any more.
  int32_t ReleasedBefore() const { return FReleasedBefore; }
  // Gives back RowOf(e) for the entries e from ReleasedBefore() up to Stored; returns the records
  // they held.
  template <class RowOf>
  uint64_t Release(int32_t stored, RowOf rowOf) {
    uint64_t records = 0;
    for (; FReleasedBefore < stored; ++FReleasedBefore) {
      auto& row = rowOf(FReleasedBefore);  // of a type complete where Release is called
      records += row.size();
      GiveBack(row);
    }
    return records;
  }

 private:
  std::vector<TRow> FPool;
  size_t FPoolLimit = 2;
  std::vector<TRow> FPrepared;  // the next entry's row at the back
  int32_t FReleasedBefore = 0;
};
