#include "RowStore.h"

#include <new>
#include <utility>

#include "BrainCore_u.h"
#include "ParallelFor.h"

namespace {

// Rows grow by a phrase's length a phrase: room to spare lets a kept row serve again.
void Resize(TRowStore::TRow& row, size_t records) {
  row.clear();
  if (row.capacity() < records) row.reserve(records + records / 4);
  row.resize(records);
}

}  // namespace

void TRowStore::Prepare(const std::string& codes, size_t firstRecords, unsigned workers,
                        const TFill& fill) {
  // The rows to fill, taken from the kept ones first.
  std::vector<TPrepared> rows(codes.size());
  for (size_t e = 0; e < rows.size(); ++e) {
    rows[e].Code = codes[e];
    if (FPool.empty()) continue;
    rows[e].Row.swap(FPool.back());
    FPool.pop_back();
  }
  try {
    ParallelFor(static_cast<int32_t>(rows.size()), workers, [&](int32_t e, unsigned) {
      TPrepared& prepared = rows[static_cast<size_t>(e)];
      Resize(prepared.Row, firstRecords + static_cast<size_t>(e));
      fill(prepared.Row, prepared.Code);
    });
  } catch (...) {
    for (TPrepared& prepared : rows) GiveBack(prepared.Row);
    throw;
  }
  DropPrepared();
  for (auto row = rows.rbegin(); row != rows.rend(); ++row) FPrepared.push_back(std::move(*row));
}

bool TRowStore::Take(TRow& row, size_t records, char code) {
  if (!FPrepared.empty() && FPrepared.back().Code == code &&
      FPrepared.back().Row.size() == records) {
    row.swap(FPrepared.back().Row);
    FPrepared.pop_back();
    return true;
  }
  if (!FPool.empty()) {
    row.swap(FPool.back());
    FPool.pop_back();
  }
  Resize(row, records);
  return false;
}

void TRowStore::DropPrepared() {
  for (TPrepared& prepared : FPrepared) GiveBack(prepared.Row);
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
