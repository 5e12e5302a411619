#pragma once

// The relation rows of a database's entries while they are made and after they are given up: an
// entry's row holds its records with every entry up to itself, and adding a phrase makes one row
// per new entry. Rows are kept for reuse so that adding a phrase does not fault in fresh pages.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct TEntryRelation;

// Rows made ready ahead of the entries that take them, and rows given back for later entries.
//
// - Prepare makes ready, on the workers, the rows of the entries that a phrase is about to add, in
//   order; Take then gives each entry its prepared row when the entry's letter and size are the
//   ones prepared, otherwise a row of zero records (from the kept rows when there are any).
//   DropPrepared gives back the prepared rows that no entry took; call it once the phrase's
//   entries are made, or when making them failed.
// - GiveBack keeps a row for a later entry, up to PoolLimit rows (about one phrase's worth),
//   or frees it; the row is left empty either way and never fails.
// - Release gives back the rows of the stored entries from where the last release stopped up to
//   Stored: such a row can no longer be read.
class TRowStore {
 public:
  using TRow = std::vector<TEntryRelation>;
  // Fills a row of zero records for an entry of letter Code.
  using TFill = std::function<void(TRow& row, char code)>;

  // Rows for entries of Codes, the first of which has FirstRecords records, the next one more,
  // and so on; Fill runs on Workers threads. Rows prepared before and not taken are given back.
  void Prepare(const std::string& codes, size_t firstRecords, unsigned workers, const TFill& fill);
  // A row of Records records for an entry of letter Code; true when it is the prepared one.
  bool Take(TRow& row, size_t records, char code);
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
  struct TPrepared {
    TRow Row;
    char Code;
  };
  std::vector<TRow> FPool;
  size_t FPoolLimit = 2;
  std::vector<TPrepared> FPrepared;  // the next entry's row at the back
  int32_t FReleasedBefore = 0;
};
