#include "core/RowStore.h"

#include <algorithm>
#include <new>
#include <utility>

#include "core/Relations.h"
#include "util/ParallelFor.h"

namespace {

// Rows grow by a phrase's length a phrase: room to spare lets a kept row serve again.
void Reserve(TRowStore::TRow& row, size_t records) {
  if (row.capacity() < records) row.reserve(records + records / 4);
}

}  // namespace

void TRowStore::Prepare(size_t count, size_t firstRecords, unsigned workers) {
  // The rows to make, taken from the kept ones first; only the records beyond a kept row's are
  // work worth threads.
  std::vector<TRow> rows(count);
  size_t fresh = 0;
  for (size_t e = 0; e < count; ++e) {
    if (!FPool.empty()) {
      rows[e].swap(FPool.back());
      FPool.pop_back();
    }
    fresh += firstRecords + e - std::min(firstRecords + e, rows[e].size());
  }
  constexpr size_t kRecordsPerWorker = 1 << 14;
  workers = static_cast<unsigned>(std::clamp<size_t>(fresh / kRecordsPerWorker, 1, workers));
  try {
    ParallelFor(static_cast<int32_t>(rows.size()), workers, [&](int32_t e, unsigned) {
      TRow& row = rows[static_cast<size_t>(e)];
      const size_t records = firstRecords + static_cast<size_t>(e);
      Reserve(row, records);
      row.resize(records);
    });
  } catch (...) {
    for (TRow& row : rows) GiveBack(row);
    throw;
  }
  DropPrepared();
  for (auto row = rows.rbegin(); row != rows.rend(); ++row) FPrepared.push_back(std::move(*row));
}

bool TRowStore::Take(TRow& row, size_t records) {
  if (!FPrepared.empty() && FPrepared.back().size() == records) {
    row.swap(FPrepared.back());
    FPrepared.pop_back();
    return true;
  }
  if (!FPool.empty()) {
    row.swap(FPool.back());
    FPool.pop_back();
  }
  row.clear();
  Reserve(row, records);
  row.resize(records);
  return false;
}

void TRowStore::DropPrepared() {
  for (TRow& row : FPrepared) GiveBack(row);
  FPrepared.clear();
}

void TRowStore::GiveBack(TRow& row) {
  if (FPool.size() < FPoolLimit && row.capacity() > 0) {
    try {
      FPool.emplace_back();
      FPool.back().swap(row);
    } catch (const std::bad_alloc&) {
      // Without room to keep it the row is simply freed.
    }
  }
  TRow().swap(row);
}
