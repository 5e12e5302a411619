#pragma once

// The learning core: the phrase database in memory, adding a phrase with its projection onto every
// stored phrase, and the forecast of the next symbol. Standard library only; text is a byte string
// in Windows-1251, one byte a symbol.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/Relations.h"
#include "core/RowStore.h"
#include "core/spread/Summation.h"
#include "util/ObjectList.h"
#include "util/ThreadCount.h"

class TTask;
class TClause;
class TLetter;
class TEntry;
struct TLinkIndex;
struct TExplanation;
struct TProjectionOutcome;
class TSpreadGraph;
struct TSpreadHooks;

// The start-of-text symbol that begins every stored phrase.
constexpr char StartSymbol = '\x01';
// The question symbol of a forecast: the placeholder for the symbol to be forecast. It never
// matches anything in the projection.
constexpr char QuestionSymbol = '\x02';

// Shows a failed consistency check of the core, possibly on one of the core's worker threads.
// The window sets a hook that shows a modal box; the default writes the message to stderr. The
// process ends with exit code 1 once it returns.
using TGuardHook = void (*)(const std::string& message);
void SetGuardHook(TGuardHook hook);  // nullptr restores the default

// Ends the process with exit code 1 after showing Message, when Condition is false.
void CheckOrHalt(bool condition, const char* message);

// Raised, before anything changes, when a phrase would need more memory than the database's
// budget allows, and when the system refuses memory to adding a phrase or to a forecast. The
// database keeps exactly what it had. The figures of the message are in MiB, or in KiB (rounded
// up) below 1 MiB.
class TMemoryBudgetError : public std::runtime_error {
 public:
  // Needed more bytes than are in use would exceed the budget; BudgetOrigin (TMemoryBudget) goes
  // into the message after the budget's figure.
  TMemoryBudgetError(uint64_t neededBytes, uint64_t budgetBytes,
                     const std::string& budgetOrigin = {});
  // The system gave no more memory (an allocation failed) while InUse bytes of the budget were
  // taken.
  static TMemoryBudgetError Refused(uint64_t inUseBytes, uint64_t budgetBytes,
                                    const std::string& budgetOrigin = {});
  uint64_t NeededBytes() const { return FNeededBytes; }  // 0 when the system refused
  uint64_t BudgetBytes() const { return FBudgetBytes; }

 private:
  TMemoryBudgetError(const std::string& message, uint64_t neededBytes, uint64_t budgetBytes);
  uint64_t FNeededBytes;
  uint64_t FBudgetBytes;
};

// A request to break off long work of the core. Raising it is lock-free and async-signal-safe, so
// any thread or a signal handler may do so (the window's break button, SIGINT on the console). The
// core looks at it at its check points, all of them in a forecast or a continuation (adding a
// phrase to be stored has none): before each step of a continuation; in the alignment of a
// forecast's question, before it is aligned with each stored phrase and before the letter pairs of
// each are raised; while the spreading's view of the links is first made, every few hundred entries
// or phrase pairs and at every letter pair; in each wave of the rules' activity spreading, on every
// member before the pairs of each first phrase (in the grouped order, before each part of a list it
// sweeps); before each rule entry's presence and each rule's evaluation; and in the calling
// thread's waits while those run elsewhere.
class TBreakRequest {
 public:
  void Raise() noexcept { FRaised.store(true, std::memory_order_relaxed); }
  void Clear() noexcept { FRaised.store(false, std::memory_order_relaxed); }
  bool IsRaised() const noexcept { return FRaised.load(std::memory_order_relaxed); }

 private:
  static_assert(std::atomic<bool>::is_always_lock_free);
  std::atomic<bool> FRaised{false};
};

// Thrown at a check point once the break request is raised. The work it breaks off cleans up as
// after any error: a forecast removes its question phrase and symbol, and what a later addition or
// forecast reads is then exactly what a finished forecast leaves.
class TInterrupted : public std::runtime_error {
 public:
  TInterrupted();
};

class TSentoriaClass {
 public:
  virtual ~TSentoriaClass() = default;
};

// A checked array of reals.
class TRealArr final : public TSentoriaClass {
 public:
  explicit TRealArr(int32_t count);
  double GetItem(int32_t index) const;
  void SetItem(int32_t index, double value);
  int32_t HighIndex() const { return static_cast<int32_t>(FItems.size()) - 1; }

 private:
  std::vector<double> FItems;
};

// Anything that holds an ordered list of entries: the database, a letter, a phrase.
class TEntriesOwner : public TSentoriaClass {
 public:
  TEntriesOwner();
  ~TEntriesOwner() override;
  TEntriesOwner(const TEntriesOwner&) = delete;
  TEntriesOwner& operator=(const TEntriesOwner&) = delete;

  TEntry* GetEntry(int32_t index) const;  // guarded
  int32_t EntryCount() const { return FEntries->Count(); }
  virtual void AddEntry(TEntry* entry);
  // The symbols of the entries, concatenated in list order.
  std::string Text() const;
  const TObjectList<TEntry>& Entries() const { return *FEntries; }

 protected:
  friend class TEntry;
  std::unique_ptr<TObjectList<TEntry>> FEntries;
};

// One occurrence of a symbol in a phrase. It stands in three lists (the database's, its letter's
// and its phrase's) and takes itself out of all three when it is destroyed.
class TEntry final : public TSentoriaClass {
 public:
  // Creates the occurrence, registers it in the database, the phrase and the letter, and
  // initialises its row of relation records.
  TEntry(TClause* clause, TLetter* letter);
  ~TEntry() override;
  TEntry(const TEntry&) = delete;
  TEntry& operator=(const TEntry&) = delete;

  TClause* Clause() const { return FClause; }
  TLetter* Letter() const { return FLetter; }
  int32_t TaskIndex() const { return FTaskIndex; }

  // The record shared with the entry whose TaskIndex is Other (0 <= Other < entry count): kept in
  // the row of the later of the two entries. Halts when that row has been released (see
  // TTask::DenseRowLimit).
  TEntryRelation& Relation(int32_t other);
  const TEntryRelation& Relation(int32_t other) const;
  // The entry's position in Owner's entry list; halts when it is not there.
  int32_t Index(const TEntriesOwner& owner) const;

 private:
  friend class TTask;
  TClause* FClause;
  TLetter* FLetter;
  int32_t FTaskIndex;
  std::vector<TEntryRelation> FRelations;  // TaskIndex + 1 records; the last is the entry itself
};

// One symbol of the alphabet; its entries are all its occurrences in order of creation.
class TLetter final : public TEntriesOwner {
 public:
  TLetter(TTask* task, char code);
  ~TLetter() override;

  TTask* Task() const { return FTask; }
  char Code() const { return FCode; }
  // The number of letters when this one was created; not renumbered when a letter goes.
  int32_t Index() const { return FIndex; }

 private:
  TTask* FTask;
  char FCode;
  int32_t FIndex;
};

// One stored phrase; its entries are its symbols in order, the start symbol first.
class TClause final : public TEntriesOwner {
 public:
  TClause(TTask* task, int32_t grade);
  ~TClause() override;

  TTask* Task() const { return FTask; }
  int32_t Index() const { return FIndex; }
  int32_t Grade() const { return FGrade; }
  // The phrase's largest rule activity, left by the last forecast.
  double Activity() const { return FActivity; }

  // The record shared with the phrase of index Other (0 <= Other < phrase count).
  TClauseRelation& Relation(int32_t other);

 private:
  friend class TTask;
  TTask* FTask;
  int32_t FIndex;
  int32_t FGrade;
  double FActivity = 0.0;
  std::vector<TClauseRelation> FRelations;  // FIndex + 1 records; the last is the phrase itself
};

// One forecast symbol with its weight.
struct TExpectationItem final : public TSentoriaClass {
  TExpectationItem(TLetter* letter, double weight) : FLetter(letter), FWeight(weight) {}
  TLetter* FLetter;
  double FWeight;
};

// A forecast: symbols with non-zero weights.
class TExpectation final : public TSentoriaClass {
 public:
  const TExpectationItem* GetItem(int32_t index) const;  // guarded
  int32_t ItemCount() const { return static_cast<int32_t>(FItems.size()); }
  // Ignores a weight of exactly 0; raises the letter's item when Weight is greater; else appends.
  void AddOrRaise(TLetter* letter, double weight);
  // Orders the items by weight, largest first, with the program's own (unstable) quicksort, so
  // that equal weights always come out in the same order.
  void SortByWeight();

 private:
  std::vector<std::unique_ptr<TExpectationItem>> FItems;
};

// What the rules' activity spreadings of one forecast leave, kept for the next forecast on the same
// database: a rule whose pair with the question has the same links again spreads exactly as
// before, so its phrase activities are taken again instead of spread anew. Only a forecast whose
// spreading sums in the same order takes them (a change of order drops them). A continuation keeps
// one for its steps, whose questions grow by one symbol at a time.
//
// Looking ahead, a forecast that spreads rules anew also spreads, in the lanes its own rules leave,
// the rules whose links change in the texts to be asked next, in their order, as the lanes allow.
// Those texts are given (an evaluation knows the prefixes it asks next), or guessed (a
// continuation): the text with the best symbol of a forecast that takes every rule's latest
// activities kept (spreading nothing), that text with the best symbol of its such forecast, and so
// on. A rule spread so is kept like any other, for whichever forecast then has those links;
// nothing of it reaches the database, and the forecasts' bits are the same either way.
class TForecastReuse {
 public:
  TForecastReuse();
  ~TForecastReuse();
  TForecastReuse(const TForecastReuse&) = delete;
  TForecastReuse& operator=(const TForecastReuse&) = delete;

  // Guesses the texts asked next: they may grow by this many symbols beyond the next forecast's
  // text; 0 (the default) looks nowhere ahead.
  void SetLookAhead(int32_t symbols) {
    FLookAhead = symbols;
    FNextTexts.clear();
  }
  // The texts that the forecasts after the next one ask, in order, given instead of guessed: the
  // first kMostTextsAhead of them are looked at; none looks nowhere ahead.
  static constexpr size_t kMostTextsAhead = 32;
  void SetNextTexts(std::vector<std::string> texts) {
    FNextTexts = std::move(texts);
    FLookAhead = 0;
  }

 private:
  friend class TTask;
  struct TState;
  std::unique_ptr<TState> FState;
  int32_t FLookAhead = 0;
  std::vector<std::string> FNextTexts;
};

// How a forecast works its weights out: an argument of every call that forecasts, given by the
// command that asks for it.
struct TForecastOptions {
  // The order in which the activity spreading sums its shares (Summation.h): exact, the default,
  // or grouped, which changes the weights in their last bits only and is far quicker from about
  // two hundred phrases with rules on. A forecast's reuse (TForecastReuse) takes again only what
  // was spread in the same order.
  TSummation Summation = TSummation::Exact;
  // The grouped order sums in its own way from this many stored phrases on; below, where its
  // sweeps cost more than they save, it spreads as the exact order does, to the same bits. Tests
  // and benchmarks set 0 to have its own way at every size.
  static constexpr int32_t kGroupedFrom = 50;
  int32_t GroupedFrom = kGroupedFrom;
  // The most threads the forecast may use, never more than the database's worker limit (for
  // whose threads its memory budget leaves room); none (std::nullopt, the default count here as
  // everywhere): the worker limit, following the load when that is the default one.
  std::optional<unsigned> Threads;
};

// The memory a database may take: its bytes and, when a limit of the process (not the machine's
// available memory) bounds them, how, in words for the messages of what it refuses ("three
// quarters of what the address-space limit of 114 MiB leaves once ..."); empty otherwise.
struct TMemoryBudget {
  uint64_t Bytes = std::numeric_limits<uint64_t>::max();
  std::string Origin;
};

// The phrase database: alphabet, phrases and all their entries (FEntries, by TaskIndex).
class TTask final : public TEntriesOwner {
 public:
  // Three quarters of the memory this process may still take now, within the machine's available
  // memory, its resource limits and its control group (unlimited when the system cannot tell),
  // with room in the address space for the stacks of the threads that Workers workers take from
  // the pool (as many as the workers, for a loop beside a waiting caller). Under an address-space
  // limit the threads share one malloc arena (see ShareMallocArenaUnderAddressLimit), so a stack
  // is all a thread reserves.
  static TMemoryBudget DefaultMemoryBudget(unsigned workers);
  static TMemoryBudget DefaultMemoryBudget() { return DefaultMemoryBudget(UsableCpuCount()); }

  // The budget bounds the memory of the relation records; a phrase that would exceed it is
  // refused with TMemoryBudgetError. A forecast keeps its caches within what the budget leaves.
  // The worker limit starts at the CPUs this process may run on.
  explicit TTask(TMemoryBudget budget = DefaultMemoryBudget());
  ~TTask() override;

  TLetter* GetLetter(int32_t index) const;  // guarded
  int32_t LetterCount() const { return FLetters->Count(); }
  TClause* GetClause(int32_t index) const;  // guarded
  int32_t ClauseCount() const { return FClauses->Count(); }
  void AddEntry(TEntry* entry) override;

  // Adds a phrase (Text without its grade mark) and projects it onto every stored phrase. All or
  // nothing: when it fails (checked arithmetic, memory), the phrase and its entries are removed
  // again before the error goes on; only letters it created may stay.
  TClause* AddClause(const std::string& text, int32_t grade, bool asQuestion);
  TLetter* FindOrAddLetter(char code);
  TLetter* FindLetter(char code) const;

  // Told, on the calling thread, how far the rules of a forecast are, as StepsDone of Steps
  // (ForecastSteps), never fewer than told before: at 0 while the question is aligned, then the
  // steps are shared by the work of the rules' activity spreading (wave by wave and inside each,
  // by the points the waves reach, TSpreadProgress) and of their evaluation (entry by entry and
  // rule by rule, by the relations it reads), and a forecast that told anything tells Steps of
  // Steps at its end. Called about every ForecastProgressInterval while the forecast runs, so not
  // at all for a quick one. Meanwhile the work runs on other threads, and the database must not
  // change.
  using TForecastProgress = std::function<void(int32_t stepsDone, int32_t steps)>;
  static constexpr int32_t ForecastSteps = 1000;
  static constexpr std::chrono::milliseconds ForecastProgressInterval{50};

  // The forecast for Text, worked out as Options say: a new unsorted expectation, owned by the
  // caller. The question phrase and question symbol it adds are always removed again, also when
  // an error or the break request (TInterrupted) ends it early. With Explanation, it is given why
  // each symbol got its weight (Explanation.h). With Reuse, rules that spread as in the forecast
  // Reuse last saw on this database take its phrase activities again. The forecast's bits are the
  // same either way.
  std::unique_ptr<TExpectation> CalcExpectations(const std::string& text,
                                                 const TForecastOptions& options,
                                                 const TForecastProgress& progress = {},
                                                 TExplanation* explanation = nullptr,
                                                 TForecastReuse* reuse = nullptr);

  // The break request that long work on this database looks at; none (the default) never breaks
  // it off. The request must outlive the database, or be replaced before it goes.
  void SetBreakRequest(const TBreakRequest* request) { FBreakRequest = request; }
  // The check point of long work: throws TInterrupted when the break request is raised. Safe on
  // any of the core's threads.
  void ThrowIfInterrupted() const;

  // For tests: hooks that the forecasts' activity spreading calls (ActivitySpreading.h); none by
  // default. They must outlive the database, or be replaced before they go.
  void SetSpreadHooks(const TSpreadHooks* hooks) { FSpreadHooks = hooks; }

  // The bytes that adding a phrase of Symbols symbols (start symbol included) takes from the
  // budget, given what is stored; the largest value when the figure cannot be counted.
  static uint64_t PhraseMemoryBytes(uint64_t storedEntries, uint64_t storedClauses,
                                    uint64_t longestClause, uint64_t symbols);

  uint64_t MemoryBudget() const { return FMemoryBudget; }
  void SetMemoryBudget(uint64_t bytes) {
    FMemoryBudget = bytes;
    FMemoryBudgetOrigin.clear();
  }
  uint64_t MemoryInUse() const { return FMemoryInUse; }

  // The most threads that adding a phrase and a forecast may use (at least 1); by default the
  // CPUs this process may run on (UsableCpuCount), of which a large forecast's activity
  // spreading, whose threads wait for one another at every wave, takes only as many as other work
  // leaves free when it starts (ThreadsForFreeCpus). A limit set here is used as it is; none
  // (std::nullopt) is the default one again. Results do not depend on it.
  unsigned WorkerLimit() const { return FWorkerLimit; }
  void SetWorkerLimit(std::optional<unsigned> workers);
  // Whether the worker limit is the default one, of which a large spreading takes the CPUs that
  // other work leaves free.
  bool WorkersFollowLoad() const { return FWorkersFollowLoad; }

  // What the database keeps of its stored phrases' relation records once they are stored.
  const TLinkIndex& Links() const { return *FLinks; }

  // While the database holds at most this many entries, every relation record is kept. Beyond
  // it, the rows of the stored phrases are released as the next phrase is added (or asked): all
  // that later additions and forecasts read of them is in the link index, and a record of two
  // stored phrases can then no longer be read. The rows of the phrase being added and of a
  // forecast's question are always there.
  static constexpr int64_t kDenseRowLimit = 4096;
  int64_t DenseRowLimit() const { return FDenseRowLimit; }
  void SetDenseRowLimit(int64_t entries) { FDenseRowLimit = entries; }

 private:
  friend class TEntry;
  friend class TLetter;
  friend class TClause;
  class TForecast;
  class TQuestion;

  // Projects the phrase onto every stored phrase and itself: first the alignments, which write
  // every record's weight and flags, then the letter-pair weights with the top letter pairs. For
  // a phrase to be stored (not AsQuestion), gives what the link index takes of its pairs with the
  // stored phrases.
  TProjectionOutcome ProjectNewClause(TClause* clause, bool asQuestion);
  void MarkTailPairs(TClause* rule, TClause* question);
  // A new entry's letter-pair weights come from the links of older occurrences of its letter:
  // those in the stored phrases, and those in its own phrase when that is the projected question.
  void InheritStoredLetterPairWeights(std::vector<TEntryRelation>& row,
                                      const TLetter* letter) const;
  void InheritOwnPhraseLetterPairWeights(TEntry* entry);
  void ReserveMemoryFor(int32_t symbolCount);
  // AddClause and CalcExpectations but for what a failed allocation raises: std::bad_alloc.
  TClause* AddClauseOrFail(const std::string& text, int32_t grade, bool asQuestion);
  std::unique_ptr<TExpectation> CalcExpectationsOrFail(const std::string& text,
                                                       const TForecastOptions& options,
                                                       const TForecastProgress& progress,
                                                       TExplanation* explanation,
                                                       TForecastReuse* reuse);
  // Runs Work; a failed allocation in it is raised as TMemoryBudgetError::Refused.
  template <class Work>
  auto RefusingMemoryAs(Work work) -> decltype(work());
  // Whether Needed more bytes than are in use stay within the budget; ThrowIfBeyondBudget throws
  // TMemoryBudgetError when not.
  bool FitsBudget(uint64_t needed) const;
  void ThrowIfBeyondBudget(uint64_t needed) const;
  // Makes room in the link index's lists of a stored phrase's entries (Stored, by index) for what
  // the projection of a phrase to be stored found with it, on the projection's workers as soon as
  // that phrase is done; gives the bytes the lists grew by. IsRule: the new phrase is a rule.
  uint64_t ReserveStoredLinkRoom(TProjectionOutcome& outcome, int32_t stored, bool isRule);
  // Extends the link index by the phrase just stored: by what its projection found with the
  // stored phrases (Outcome, whose weights without a packed recipe it numbers, and the room it
  // made) and by its records with itself. First room for the rest; only then the entries, which
  // cannot fail, the stored entries' lists on the workers. A failure leaves the index's lists as
  // they were.
  void CommitClause(TClause* clause, TProjectionOutcome& outcome);
  // Releases the rows of the stored phrases, once the database is beyond the dense row limit.
  void ReleaseStoredRows();
  // The spreading's view of the stored phrases' links, built when first needed.
  const TSpreadGraph& SpreadGraph();
  // Before a forecast of Text with Reuse that looks ahead, whose rules spread in the order
  // Summation: works out which rules the texts asked next need spread, for the forecast to spread
  // beside its own (TForecastReuse).
  void Foresee(const std::string& text, TSummation summation, TForecastReuse& reuse,
               const TForecastProgress& progress);
  void RemoveLastClause();

  // Set at construction or between commands, read by all work; a forecast sets the worker limit
  // for its time.
  uint64_t FMemoryBudget;
  std::string FMemoryBudgetOrigin;
  unsigned FWorkerLimit;
  bool FWorkersFollowLoad = true;  // the worker limit is the default one
  int64_t FDenseRowLimit = kDenseRowLimit;
  const TBreakRequest* FBreakRequest = nullptr;  // looked at from any thread, at any time
  const TSpreadHooks* FSpreadHooks = nullptr;

  // The database: changed only while a phrase is stored or removed (a forecast's question and
  // question symbol among them, and the letters a question adds), read-only while a forecast's
  // rules run.
  std::unique_ptr<TObjectList<TLetter>> FLetters;
  std::unique_ptr<TObjectList<TClause>> FClauses;
  std::unique_ptr<TLinkIndex> FLinks;  // indexes of the stored phrases' secondary links
  TRowStore FRows;                     // the rows being made, given back and kept for reuse
  uint64_t FMemoryInUse = 0;           // also counts the spreading's view below
  uint64_t FGeneration = 0;            // the phrases stored, so that a forecast's reuse can tell
  TClause* FProjectedUncommitted = nullptr;  // the projected question while a forecast runs

  // A forecast's: built or written by a forecast on its calling thread, before or after its
  // rules run.
  // The stored phrases' links as the activity spreading walks them, once a forecast needed them;
  // dropped when a phrase is stored.
  std::unique_ptr<TSpreadGraph> FSpreadGraph;
  // The CPU times when the running forecast began, for a look at the load (none without one).
  std::optional<TCpuTimes> FForecastBegan;
  // Phrase pairs (smaller index first) whose relation the activity spreading has written since
  // it last reset them; all other phrase relations are zero.
  std::vector<std::pair<int32_t, int32_t>> FTouchedClausePairs;
};

template <class Work>
auto TTask::RefusingMemoryAs(Work work) -> decltype(work()) {
  try {
    return work();
  } catch (const std::bad_alloc&) {
    throw TMemoryBudgetError::Refused(FMemoryInUse, FMemoryBudget, FMemoryBudgetOrigin);
  }
}
