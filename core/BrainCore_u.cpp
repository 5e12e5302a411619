/*
 * Keeps the phrase database: a task holds letters and clauses, and an entry is one occurrence of a
 * symbol, listed at once in the task, its clause and its letter. Constructors register an object
 * at the end of its lists and destructors take it out again, keeping FMemoryInUse in step.
 * Relations form a triangle: a row reaches from index 0 to its owner, so a pair lives in the row
 * of its later member. A phrase's estimated size is checked against the memory budget before its
 * objects are built. Broken invariants end the process through CheckOrHalt, while lack of memory
 * and interruption are thrown.
 */
#include "core/BrainCore_u.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <utility>

#include "core/LinkIndex.h"
#include "core/spread/ActivitySpreading.h"
#include "util/MyFunc.h"
#include "util/SystemMemory.h"

// ---------------------------------------------------------------------------------------------
// Guard

namespace {

void WriteToStderr(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
}

TGuardHook guardHook = &WriteToStderr;

}  // namespace

// A null hook restores the stderr writer, so guardHook can be called without a null test.
void SetGuardHook(TGuardHook hook) {
  guardHook = hook ? hook : &WriteToStderr;
}

void CheckOrHalt(bool condition, const char* message) {
  if (condition) return;
  // Checks can fail on the forecast's worker threads too: one message, then the end.
  static std::mutex reporting;
  // The lock is never released: a second thread whose check fails waits here until the process
  // ends, and its message is not reported.
  reporting.lock();
  guardHook(message);
  // _Exit need not flush open streams, so buffered output is written out first.
  std::fflush(nullptr);
  // No unwinding and no destructors: the database is inconsistent, nothing of it may be used.
  std::_Exit(1);
}

namespace {

// A figure of the budget's messages: whole MiB, or KiB rounded up below 1 MiB.
std::string MemoryFigure(uint64_t bytes) {
  // Whole MiB are rounded down, so 1.5 MiB reads "1 MiB". Below that the figure is rounded up, so
  // one byte reads "1 KiB" and not "0 KiB".
  if (bytes >= (uint64_t{1} << 20)) return std::to_string(bytes >> 20) + " MiB";
  return std::to_string((bytes + 1023) / 1024) + " KiB";
}

// The end of a budget's message: where the budget comes from, when that is told.
std::string BudgetEnd(const std::string& budgetOrigin) {
  return (budgetOrigin.empty() ? "" : " (" + budgetOrigin + ")") +
         std::string(". The database is unchanged.");
}

// Bytes as a figure before What: "the 43 MiB the process maps".
std::string TheFigure(uint64_t bytes, const std::string& what) {
  return "the " + MemoryFigure(bytes) + " " + what;
}

// Budget's origin in words (TMemoryBudget::Origin), from the limit that bounds it; empty for the
// machine's available memory.
std::string BudgetOrigin(const TMemoryHeadroom& limit, unsigned threads) {
  using TLimit = TMemoryHeadroom::TLimit;
  std::string name;
  std::string taken;
  switch (limit.Limit) {
    // With an empty origin BudgetEnd leaves out the parentheses altogether.
    case TLimit::Available:
      return {};
    case TLimit::AddressSpace:
      name = "the address-space limit";
      taken = TheFigure(limit.TakenBytes, "the process maps");
      break;
    case TLimit::Data:
      name = "the data-size limit";
      taken = TheFigure(limit.TakenBytes, "the process's data take");
      break;
    case TLimit::ControlGroup:
      name = "the memory limit of its control group";
      taken = TheFigure(limit.TakenBytes, "the group uses");
      break;
  }
  // The words "three quarters" must agree with the fraction DefaultMemoryBudget takes of the same
  // limit.
  std::string origin = "three quarters of what " + name + " of " + MemoryFigure(limit.LimitBytes) +
                       " leaves once " + taken;
  if (limit.ToComeBytes > 0)
    origin += " and " + TheFigure(limit.ToComeBytes,
                                  "the stacks of its " + std::to_string(threads) +
                                      (threads == 1 ? " thread" : " threads") + " reserve");
  return origin + " are counted";
}

}  // namespace

TMemoryBudgetError::TMemoryBudgetError(uint64_t neededBytes, uint64_t budgetBytes,
                                       const std::string& budgetOrigin)
    : TMemoryBudgetError("Not enough memory for this phrase: its relations need " +
                             MemoryFigure(neededBytes) + " more, beyond the " +
                             MemoryFigure(budgetBytes) + " the database may use" +
                             BudgetEnd(budgetOrigin),
                         neededBytes, budgetBytes) {}

// The needed size is passed as 0, because here the system refused an allocation and the caller
// gives no size for it.
TMemoryBudgetError TMemoryBudgetError::Refused(uint64_t inUseBytes, uint64_t budgetBytes,
                                               const std::string& budgetOrigin) {
  return TMemoryBudgetError(
      "Not enough memory for this phrase: the system gave no more beyond the " +
          MemoryFigure(inUseBytes) + " in use, of the " + MemoryFigure(budgetBytes) +
          " the database may use" + BudgetEnd(budgetOrigin),
      0, budgetBytes);
}

TMemoryBudgetError::TMemoryBudgetError(const std::string& message, uint64_t neededBytes,
                                       uint64_t budgetBytes)
    : std::runtime_error(message), FNeededBytes(neededBytes), FBudgetBytes(budgetBytes) {}

TInterrupted::TInterrupted() : std::runtime_error("The work was interrupted.") {}

// ---------------------------------------------------------------------------------------------
// TRealArr

TRealArr::TRealArr(int32_t count) : FItems(static_cast<size_t>(count), 0.0) {}

double TRealArr::GetItem(int32_t index) const {
  // A wrong index ends the process instead of throwing, so callers cannot recover from one.
  CheckOrHalt(index >= 0 && index <= HighIndex(), "TRealArr.GetItem => Wrong Index");
  return FItems[static_cast<size_t>(index)];
}

void TRealArr::SetItem(int32_t index, double value) {
  CheckOrHalt(index >= 0 && index <= HighIndex(), "TRealArr.SetItem => Wrong Index");
  FItems[static_cast<size_t>(index)] = value;
}

// ---------------------------------------------------------------------------------------------
// TEntriesOwner

TEntriesOwner::TEntriesOwner() : FEntries(std::make_unique<TObjectList<TEntry>>()) {}

TEntriesOwner::~TEntriesOwner() = default;

TEntry* TEntriesOwner::GetEntry(int32_t index) const {
  CheckOrHalt(index >= 0 && index < EntryCount(), "TEntriesOwner.GetEntry => Wrong Index");
  return (*FEntries)[index];
}

void TEntriesOwner::AddEntry(TEntry* entry) {
  FEntries->Add(entry);
}

// One byte per entry in list order. For a clause this includes the start symbol, which
// AddClauseOrFail puts in front when the text lacks it.
std::string TEntriesOwner::Text() const {
  std::string text;
  text.reserve(static_cast<size_t>(EntryCount()));
  for (const TEntry* entry : *FEntries) text.push_back(entry->Letter()->Code());
  return text;
}

// ---------------------------------------------------------------------------------------------
// TEntry

namespace {

// Takes Entry out of Owner's list, when the owner still has one.
void Unregister(std::unique_ptr<TObjectList<TEntry>>& list, const TEntry* entry) {
  if (list) list->Remove(entry);
}

}  // namespace

// FTaskIndex is the task's entry count before this entry joins, so it becomes the entry's position
// there. The row needs FTaskIndex + 1 records: entry 4 holds its relations with entries 0 to 4,
// the last being the one with itself.
TEntry::TEntry(TClause* clause, TLetter* letter)
    : FClause(clause), FLetter(letter), FTaskIndex(letter->Task()->EntryCount()) {
  TTask* task = letter->Task();
  // The row is allocated before the entry enters any list, so that a failed allocation leaves
  // the lists as they were.
  const bool prepared = task->FRows.Take(FRelations, static_cast<size_t>(FTaskIndex) + 1);
  // Counts the lists entered so far, so that a failure takes the entry out of just those. The
  // letter's list comes last and needs no undoing.
  int registered = 0;
  try {
    task->AddEntry(this);
    ++registered;
    clause->AddEntry(this);
    ++registered;
    letter->AddEntry(this);
  } catch (...) {
    if (registered > 1) Unregister(clause->FEntries, this);
    if (registered > 0) Unregister(task->FEntries, this);
    throw;
  }
  CheckOrHalt(static_cast<int32_t>(FRelations.size()) - 1 == FTaskIndex,
              "TEntry.Create => Wrong dimensions of TaskIndex and SequenceAee");
  // Counted once nothing more can throw in the registration; the destructor subtracts the same
  // size.
  task->FMemoryInUse += FRelations.size() * sizeof(TEntryRelation);

  // A prepared row is for an entry of a phrase being added, whose projection writes every record
  // of it before anything reads one.
  if (prepared) return;
  // Weight 1.0 with every occurrence of the same letter (the entry itself included).
  for (const TEntry* occurrence : letter->Entries())
    FRelations[static_cast<size_t>(occurrence->FTaskIndex)].Weight = 1.0;
  // Both calls only raise LetterPairWeight and leave the weights of 1.0 set above as they are. The
  // first covers occurrences in stored phrases through the link index, the second those in the
  // entry's own phrase.
  task->InheritStoredLetterPairWeights(FRelations, letter);
  task->InheritOwnPhraseLetterPairWeights(this);
}

TEntry::~TEntry() {
  TTask* task = FLetter->Task();
  Unregister(task->FEntries, this);
  Unregister(FLetter->FEntries, this);
  Unregister(FClause->FEntries, this);
  // The row's present size is subtracted, so a row already emptied takes nothing off a second
  // time. This must come before GiveBack, which takes the row.
  task->FMemoryInUse -= FRelations.size() * sizeof(TEntryRelation);
  task->FRows.GiveBack(FRelations);
}

// The pair is looked up in the row of the later entry. For entry 2, Relation(5) is record 2 of
// entry 5's row, and Relation(1) is record 1 of its own. Both directions give the same record, so
// a change made through one is seen through the other.
TEntryRelation& TEntry::Relation(int32_t other) {
  std::vector<TEntryRelation>& row =
      other > FTaskIndex ? FLetter->Task()->GetEntry(other)->FRelations : FRelations;
  CheckOrHalt(!row.empty(), "TEntry.Relation => Released row");
  return row[static_cast<size_t>(other > FTaskIndex ? FTaskIndex : other)];
}

const TEntryRelation& TEntry::Relation(int32_t other) const {
  return const_cast<TEntry*>(this)->Relation(other);
}

// The position depends on the owner: the same entry has one index in its clause, another in its
// letter and FTaskIndex in the task.
int32_t TEntry::Index(const TEntriesOwner& owner) const {
  const int32_t index = owner.Entries().IndexOf(this);
  CheckOrHalt(index >= 0, "TEntry.Index => Wrong owner");
  return index;
}

// ---------------------------------------------------------------------------------------------
// TLetter

TLetter::TLetter(TTask* task, char code) : FTask(task), FCode(code), FIndex(task->LetterCount()) {
  // FIndex was taken from the letter count just before this, so it matches the letter's place in
  // the list.
  task->FLetters->Add(this);
}

TLetter::~TLetter() {
  // The task's list can already be gone while the task itself is being destroyed.
  if (FTask->FLetters) FTask->FLetters->Remove(this);
  FreeListObjects(FEntries, true);
}

// ---------------------------------------------------------------------------------------------
// TClause

TClause::TClause(TTask* task, int32_t grade)
    : FTask(task), FIndex(task->ClauseCount()), FGrade(grade) {
  // One record for each earlier clause and one for the clause itself, the same triangle as the
  // entries' rows.
  FRelations.resize(static_cast<size_t>(FIndex) + 1);
  task->FClauses->Add(this);
  task->FMemoryInUse += FRelations.size() * sizeof(TClauseRelation);
}

TClause::~TClause() {
  FTask->FMemoryInUse -= FRelations.size() * sizeof(TClauseRelation);
  // Swapping with an empty vector gives the storage back at once, which clear() would not.
  std::vector<TClauseRelation>().swap(FRelations);
  if (FTask->FClauses) FTask->FClauses->Remove(this);
  FreeListObjects(FEntries, true);
}

// Clause 1 finds its relation with clause 3 as record 1 of clause 3's row. When Other is the
// clause's own index, the lookup through the task leads back to this row's last record.
TClauseRelation& TClause::Relation(int32_t other) {
  if (other >= FIndex) return FTask->GetClause(other)->FRelations[static_cast<size_t>(FIndex)];
  return FRelations[static_cast<size_t>(other)];
}

// ---------------------------------------------------------------------------------------------
// TExpectation

const TExpectationItem* TExpectation::GetItem(int32_t index) const {
  CheckOrHalt(index >= 0 && index < ItemCount(), "TExpectation.GetItem => Wrong index");
  return FItems[static_cast<size_t>(index)].get();
}

// Keeps one item per letter with its largest weight: 0.5, then 0.7, then 0.6 leave 0.7. A weight
// of 0 adds no item, so a letter without support does not appear in the forecast.
void TExpectation::AddOrRaise(TLetter* letter, double weight) {
  if (weight == 0.0) return;
  for (const auto& item : FItems) {
    if (item->FLetter == letter) {
      if (weight > item->FWeight) item->FWeight = weight;
      return;
    }
  }
  FItems.push_back(std::make_unique<TExpectationItem>(letter, weight));
}

// A quicksort around the middle item, which does not keep equal weights in their earlier order.
// For 0.2, 0.9, 0.5 the pivot is 0.9: the first swap gives 0.9, 0.2, 0.5, and the next pass over
// the last two gives 0.9, 0.5, 0.2.
void TExpectation::SortByWeight() {
  // Largest weight first: -1 when A comes before B.
  const auto compare = [](double a, double b) { return a > b ? -1 : (a < b ? 1 : 0); };
  const auto sort = [&](auto& self, int32_t left, int32_t right) -> void {
    int32_t i;
    do {
      i = left;
      int32_t j = right;
      const double pivot = FItems[static_cast<size_t>((left + right) / 2)]->FWeight;
      do {
        while (compare(FItems[static_cast<size_t>(i)]->FWeight, pivot) < 0) ++i;
        while (compare(FItems[static_cast<size_t>(j)]->FWeight, pivot) > 0) --j;
        // Items equal to the pivot are swapped too, and both indexes then move on, so a run of
        // equal weights cannot stall the loop.
        if (i <= j) {
          std::swap(FItems[static_cast<size_t>(i)], FItems[static_cast<size_t>(j)]);
          ++i;
          --j;
        }
      } while (i <= j);
      // The left part is sorted by recursion and the right part by the next turn of the outer
      // loop.
      if (left < j) self(self, left, j);
      left = i;
    } while (i < right);
  };
  // For an empty list the right end would be -1 and the pivot index 0, a read outside the list.
  if (!FItems.empty()) sort(sort, 0, ItemCount() - 1);
}

// ---------------------------------------------------------------------------------------------
// TTask

TTask::TTask(TMemoryBudget budget)
    : FMemoryBudget(budget.Bytes),
      FMemoryBudgetOrigin(std::move(budget.Origin)),
      FWorkerLimit(UsableCpuCount()),
      FLetters(std::make_unique<TObjectList<TLetter>>()),
      FClauses(std::make_unique<TObjectList<TClause>>()),
      FLinks(std::make_unique<TLinkIndex>()) {}

// A given count fixes the limit, with 0 taken as 1. No count returns to the system's figure, which
// is asked for again only after a fixed count had replaced it.
void TTask::SetWorkerLimit(std::optional<unsigned> workers) {
  if (workers) {
    FWorkerLimit = std::max(*workers, 1u);
    FWorkersFollowLoad = false;
  } else if (!FWorkersFollowLoad) {
    // The default count is asked of the system only when it is not the limit already.
    FWorkerLimit = UsableCpuCount();
    FWorkersFollowLoad = true;
  }
}

TTask::~TTask() {
  FSpreadGraph.reset();
  // Entries go before letters and clauses, because ~TEntry still reaches its letter, its clause
  // and the task's row store. The list object itself is dropped at the end.
  FreeListObjects(FEntries, false);
  FreeListObjects(FLetters, true);
  FreeListObjects(FClauses, true);
  FEntries.reset();
}

TMemoryBudget TTask::DefaultMemoryBudget(unsigned workers) {
  ShareMallocArenaUnderAddressLimit();
  const std::optional<TMemoryHeadroom> limit = TightestMemoryLimit(SystemMemorySources(workers));
  if (!limit) return {};
  // Dividing before multiplying keeps the product from overflowing, at the cost of a few bytes:
  // 1003 gives 250 * 3 = 750.
  return {limit->Bytes / 4 * 3, BudgetOrigin(*limit, workers)};
}

void TTask::ThrowIfInterrupted() const {
  // Without a break request attached the work cannot be interrupted.
  if (FBreakRequest && FBreakRequest->IsRaised()) throw TInterrupted();
}

TLetter* TTask::GetLetter(int32_t index) const {
  CheckOrHalt(index >= 0 && index < LetterCount(), "TTask.GetLetter => Wrong Index");
  return (*FLetters)[index];
}

TClause* TTask::GetClause(int32_t index) const {
  CheckOrHalt(index >= 0 && index < ClauseCount(), "TTask.GetClause => Wrong Index");
  return (*FClauses)[index];
}

void TTask::AddEntry(TEntry* entry) {
  TEntriesOwner::AddEntry(entry);
}

TLetter* TTask::FindLetter(char code) const {
  for (TLetter* letter : *FLetters)
    if (letter->Code() == code) return letter;
  return nullptr;
}

TLetter* TTask::FindOrAddLetter(char code) {
  if (TLetter* letter = FindLetter(code)) return letter;
  // The constructor enters the letter in the task's list, and the task frees it at its end, so the
  // bare pointer is not lost.
  return new TLetter(this, code);
}

namespace {

// Byte counts that stop at the largest value instead of wrapping around, so that a phrase too
// large to count is refused like any other beyond the budget.
constexpr uint64_t kUncountable = std::numeric_limits<uint64_t>::max();

uint64_t SaturatingMul(uint64_t a, uint64_t b) {
  uint64_t product;
  // The builtin returns true when the exact product does not fit in 64 bits.
  return __builtin_mul_overflow(a, b, &product) ? kUncountable : product;
}

uint64_t SaturatingAdd(uint64_t a, uint64_t b) {
  uint64_t sum;
  return __builtin_add_overflow(a, b, &sum) ? kUncountable : sum;
}

}  // namespace

// The even one of symbols and symbols + 1 is halved before multiplying, so the division is exact
// and the sum 1 + 2 + ... + symbols saturates only when it truly does not fit.
uint64_t TTask::PhraseMemoryBytes(uint64_t storedEntries, uint64_t storedClauses,
                                  uint64_t longestClause, uint64_t symbols) {
  // The new rows hold entries+1, entries+2, ... records; the projection matrix is at most
  // (longest stored phrase) x (new phrase) cells; the link index grows about as fast as a row.
  const uint64_t triangle = symbols % 2 == 0 ? SaturatingMul(symbols / 2, symbols + 1)
                                             : SaturatingMul(symbols, (symbols + 1) / 2);
  // With 10 stored entries and 3 new symbols this is 3 * 10 + 6 = 36, the rows of 11, 12 and 13
  // records.
  const uint64_t records = SaturatingAdd(SaturatingMul(symbols, storedEntries), triangle);
  // The larger of the two lengths is used, because the new phrase also has relations with itself
  // and may be longer than any stored one.
  const uint64_t matrixCells = SaturatingMul(symbols, std::max(symbols, longestClause));
  uint64_t bytes = SaturatingMul(records, sizeof(TEntryRelation));
  bytes =
      SaturatingAdd(bytes, SaturatingMul(SaturatingAdd(storedClauses, 1), sizeof(TClauseRelation)));
  bytes = SaturatingAdd(bytes, SaturatingMul(matrixCells, 48));
  return SaturatingAdd(bytes, SaturatingMul(symbols, sizeof(TEntry) + 256));
}

// Nothing is allocated here; this only refuses a phrase that is too large. It must run before the
// clause is created, so that a refusal leaves no trace. Entry indexes are int32_t, which bounds
// the total symbol count whatever the budget.
void TTask::ReserveMemoryFor(int32_t symbolCount) {
  const uint64_t entries = static_cast<uint64_t>(EntryCount());
  const uint64_t added = static_cast<uint64_t>(symbolCount);
  if (entries + added > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
    throw std::overflow_error("Integer overflow: the database cannot hold that many symbols");
  ThrowIfBeyondBudget(PhraseMemoryBytes(entries, static_cast<uint64_t>(ClauseCount()),
                                        static_cast<uint64_t>(FLinks->LongestClause), added));
}

bool TTask::FitsBudget(uint64_t needed) const {
  const uint64_t total = SaturatingAdd(FMemoryInUse, needed);
  // The first test matters when the budget is itself the largest 64-bit value: a saturated total
  // would otherwise compare as fitting.
  return total != kUncountable && total <= FMemoryBudget;
}

void TTask::ThrowIfBeyondBudget(uint64_t needed) const {
  if (!FitsBudget(needed)) throw TMemoryBudgetError(needed, FMemoryBudget, FMemoryBudgetOrigin);
}
