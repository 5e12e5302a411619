// The forecast: which symbol comes next after a phrase. The phrase is stored as a question with a
// question symbol after it, every rule writes its expectation of every entry into the question
// symbol's relations, and the sums are collected per symbol.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iterator>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/spread/ActivitySpreading.h"
#include "core/BrainCore_u.h"
#include "core/ExplanationRecorder.h"
#include "core/LinkIndex.h"
#include "util/MyFunc.h"
#include "util/ParallelFor.h"

namespace {

int32_t EntryOf(int32_t partner) {
  return partner;
}
int32_t EntryOf(const TLinkIndex::TSecondaryPartner& partner) {
  return partner.Entry;
}

// Calls Visit(clause, first, last) for each run of partners (ascending entry indexes) that lie in
// one phrase.
template <class TPartner, class Visit>
void ForEachClauseRun(const TTask& task, const std::vector<TPartner>& partners, Visit visit) {
  size_t first = 0;
  while (first < partners.size()) {
    TClause* clause = task.GetEntry(EntryOf(partners[first]))->Clause();
    size_t last = first + 1;
    while (last < partners.size() && task.GetEntry(EntryOf(partners[last]))->Clause() == clause)
      ++last;
    visit(*clause, first, last);
    first = last;
  }
}

}  // namespace

// What one forecast works out once and every rule reads, from the question-symbol entry on. The
// rules' activity spreadings run first, side by side; then each rule is evaluated on working state
// of its own (TRuleWork), and their expectations are added up in the rules' order. The phrase
// activities and phrase-pair relations that the last rule leaves are written into the database,
// as evaluating the rules one after the other would leave them.
class TTask::TForecast {
 public:
  // With a recorder, the forecast writes down what an explanation needs as it goes.
  TForecast(TTask& task, TClause& question, TEntry& questionEntry, TExplanationRecorder* recorder);
  // Leaves, in the question-symbol entry's relation with each entry, the sum over all rules of
  // their expectations of that entry. Progress, when given, hears how far the rules are.
  void SumRuleExpectations(const TForecastProgress& progress, TForecastReuse* reuse);
  // For a look ahead (TForecastReuse): the start of every rule's spreading; and the sums as
  // SumRuleExpectations leaves them, but of the activities Kept has of each rule (those of its
  // Starts' links, else its latest, else none), spreading nothing and writing nothing back.
  std::vector<TRuleStart> Starts() const;
  void SumKept(const std::vector<TRuleStart>& starts, const TForecastReuse::TState& kept,
               const TForecastProgress& progress);

 private:
  class TRuleWork;
  class TProgressReport;
  // Per entry of a rule: the letters of the question entries it is linked to outside a primary
  // pair.
  using TLinkedLetters = std::vector<std::vector<const TLetter*>>;

  std::vector<TClause*> Rules() const;
  // The work of the rules' evaluation, in about the units of the spreading's: the relations and
  // partners that the presence of every rule entry reads, and the entries that each rule's
  // expectations go through.
  double EvaluationWork(const std::vector<TClause*>& rules) const;
  // The start of each rule's spreading: the links of its pair with the question.
  std::vector<TRuleStart> RuleStarts(const TSpreadGraph& graph,
                                     const std::vector<TClause*>& rules) const;
  // The phrase activities of every rule, spread anew or taken from Reuse, and the pair activities
  // of the last rule.
  struct TRuleActivities {
    std::vector<std::vector<double>> ClauseActivity;
    std::vector<TSpreadResult::TPairActivity> LastRulePairs;
  };
  // The sums of the rules' expectations, from their phrase activities, into the question-symbol
  // entry's relations.
  void SumOver(const std::vector<TClause*>& rules, const TRuleActivities& spread,
               TProgressReport& report);
  TRuleActivities SpreadRules(const std::vector<TClause*>& rules, TForecastReuse* reuse,
                              TProgressReport& report) const;
  // The threads for spreading Rules rules anew: the worker limit, or, when it is the default one
  // and the spreading takes a while, as many as the CPUs that other work leaves free.
  unsigned SpreadingWorkers(size_t rules) const;
  // The presence of every rule's entries, rule after rule, and each rule's expectations of the
  // entries it reaches, on the workers' working states.
  struct TRulesPresence {
    std::vector<double> Presence;     // of every rule entry, the rules' entries one after another
    std::vector<int32_t> FirstEntry;  // per rule, its first entry's place; one more at the end
  };
  TRulesPresence RulesPresence(const std::vector<TClause*>& rules,
                               const std::vector<TLinkedLetters>& linked,
                               std::vector<std::unique_ptr<TRuleWork>>& work,
                               TProgressReport& report) const;
  std::vector<std::vector<std::pair<int32_t, double>>> EvaluateRules(
      const std::vector<TClause*>& rules, const std::vector<TLinkedLetters>& linked,
      const TRulesPresence& presence, const TRuleActivities& spread,
      std::vector<std::unique_ptr<TRuleWork>>& work, TProgressReport& report) const;
  // Runs Body(index, worker) for Count indexes on the workers; meanwhile Report hears of
  // Done(indexes done).
  template <class Body, class Done>
  void RunOnWorkers(int32_t count, unsigned workers, TProgressReport& report, Body body,
                    Done done) const;
  void WriteBack(const TRuleActivities& activities) const;
  // Counts Bytes more of the explanation's records in the budget before they are made; throws
  // TMemoryBudgetError when they do not fit.
  void CountRecords(uint64_t bytes) const;
  TLinkedLetters LinkedLetters(const TClause& rule) const;

  TTask& FTask;
  TClause& FQuestion;
  TEntry& FQuestionEntry;
  const TLinkIndex& FLinks;
  TExplanationRecorder* FRecorder;
  // Per entry: some entry of the question phrase is its primary partner.
  std::vector<bool> FHasPrimaryInQuestion;
};

// The evaluation of one rule at a time, with the working state of its own.
class TTask::TForecast::TRuleWork {
 public:
  explicit TRuleWork(TForecast& forecast);
  // The presence of the symbol of the rule's entry at Position: the largest presence value of its
  // occurrences up to the entry itself.
  double Presence(TClause& rule, const TLinkedLetters& linked, int32_t position);
  // The rule's expectation of every entry that it reaches (entry index, value), in entry order,
  // from the presence of its entries and the phrase activities its spreading left. With a
  // record, writes down how it came about.
  std::vector<std::pair<int32_t, double>> Evaluate(TClause& rule, const TLinkedLetters& linked,
                                                   const double* presence,
                                                   const std::vector<double>& clauseActivity,
                                                   TExplanationRecorder::TRuleRecord* record);

 private:
  // The activities of the rule's entries, from their presence.
  static std::unique_ptr<TRealArr> CalcActivities(int32_t entries, const double* presence);
  double CalcEntryPresence(TClause& rule, int32_t position);
  double CalcPresenceInQuestion(TEntry& occurrence, TClause& rule, int32_t position);
  double CalcPresenceInFacts(TEntry& occurrence, int32_t position);
  bool LinkedInQuestion(int32_t position, const TLetter* letter) const;
  // Note(target, amount, weight, throughFact) hears of every addition to the accumulators.
  template <class TNote>
  void SpreadEntryExpectation(TEntry& entry, int32_t position, double activity,
                              const std::vector<double>& clauseActivity, TNote note);

  TForecast& F;
  TTask& FTask;
  const TLinkedLetters* FLinkedLetters = nullptr;  // those of the rule at hand
  // Accumulators per entry, made by the first evaluation.
  std::vector<double> FSum;
  std::vector<double> FWeightSum;
};

// How far a forecast's rules are, told about every ForecastProgressInterval on the calling thread
// as steps of ForecastSteps, shared by the work each part has: their spreading (its work done of
// what it is reckoned to take, TSpreadProgress), then their evaluation (the presence of every rule
// entry, then each rule's expectations), whose work is counted in the same units before anything
// runs. The steps told never fall; once anything was told, the end is told too.
class TTask::TForecast::TProgressReport {
 public:
  explicit TProgressReport(const TForecastProgress& progress)
      : FProgress(progress), FLast(std::chrono::steady_clock::now()) {}

  bool Wanted() const { return static_cast<bool>(FProgress); }
  // The evaluation's work, told before the spreading.
  void SetEvaluationWork(double work) { FEvaluationWork = std::max(work, 1.0); }
  // Told also while nothing is reckoned yet, so that the caller hears of the work regularly.
  void Spreading(const TSpreadProgress& at) {
    if (at.Expected > 0.0) FSpreadingWork = at.Expected;
    Report(FSpreadingWork > 0.0 ? at.Done / (FSpreadingWork + FEvaluationWork) : 0.0);
  }
  // Fraction (0 to 1) of the evaluation done.
  void Evaluating(double fraction) {
    Report((FSpreadingWork + fraction * FEvaluationWork) / (FSpreadingWork + FEvaluationWork));
  }
  void Finished() {
    if (FTold) FProgress(ForecastSteps, ForecastSteps);
  }

 private:
  void Report(double share) {
    if (!FProgress) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - FLast < ForecastProgressInterval) return;
    FLast = now;
    FSteps = std::max(FSteps, static_cast<int32_t>(share * ForecastSteps));
    FTold = true;
    FProgress(FSteps, ForecastSteps);
  }

  const TForecastProgress& FProgress;
  std::chrono::steady_clock::time_point FLast;
  double FEvaluationWork = 1.0;
  double FSpreadingWork = 0.0;
  int32_t FSteps = 0;
  bool FTold = false;
};

TTask::TForecast::TForecast(TTask& task, TClause& question, TEntry& questionEntry,
                            TExplanationRecorder* recorder)
    : FTask(task),
      FQuestion(question),
      FQuestionEntry(questionEntry),
      FLinks(*task.FLinks),
      FRecorder(recorder),
      FHasPrimaryInQuestion(static_cast<size_t>(task.EntryCount()), false) {
  // Every record with a question entry lies in the row of that entry or of a later one.
  const int32_t firstQuestionEntry = question.GetEntry(0)->TaskIndex();
  for (TEntry* entry : question.Entries()) {
    for (int32_t k = 0; k <= entry->TaskIndex(); ++k) {
      if (!entry->Relation(k).IsPrimary) continue;
      FHasPrimaryInQuestion[static_cast<size_t>(k)] = true;
      if (k >= firstQuestionEntry)
        FHasPrimaryInQuestion[static_cast<size_t>(entry->TaskIndex())] = true;
    }
  }
}

namespace {

bool SameLinks(const std::vector<spread_wave::TLink>& a, const std::vector<spread_wave::TLink>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
    return x.LetterPair == y.LetterPair && x.Share == y.Share;
  });
}

// The order the spreading of a forecast on StoredPhrases stored phrases sums in.
TSummation SummationFor(const TForecastOptions& asked, int32_t storedPhrases) {
  return asked.Summation == TSummation::Grouped && storedPhrases >= asked.GroupedFrom
             ? TSummation::Grouped
             : TSummation::Exact;
}

// The spreadings a reuse keeps of one rule, the latest ones: of the last rule, with the
// activities of the pairs it reached, a few; of the others, whose phrase activities are all they
// keep, enough that an evaluation's continuation finds those of its phrase's first prefix again.
constexpr size_t kSpreadsKeptOfTheLastRule = 8;
constexpr size_t kSpreadsKeptPerRule = 32;

}  // namespace

struct TForecastReuse::TState {
  const TTask* Task = nullptr;
  uint64_t Generation = 0;
  TSummation Summation = TSummation::Exact;  // the order the rules kept were spread in
  // A spreading of a rule: its links with the question, the phrase activities it gave and, for
  // the last rule, the activities of the pairs it reached.
  struct TSpread {
    std::vector<spread_wave::TLink> Links;
    std::vector<double> ClauseActivity;
    std::vector<TSpreadResult::TPairActivity> Pairs;
  };
  std::unordered_map<int32_t, std::vector<TSpread>> Rules;  // by phrase index, the latest last
  // Looking ahead: the starts of the rules that the texts asked next need spread, and those
  // texts, for the coming forecast to spread beside its own rules; and the texts whose rules were
  // all kept so, which need no look ahead.
  std::vector<TRuleStart> Ahead;
  std::vector<std::string> AheadTexts;
  std::vector<std::string> Foreseen;

  // Drops what was kept unless it was kept for Task at Generation, in the order Summation.
  void Follow(const TTask& task, uint64_t generation, TSummation summation) {
    if (Task == &task && Generation == generation && Summation == summation) return;
    *this = {};
    Task = &task;
    Generation = generation;
    Summation = summation;
  }
  const TSpread* Find(const TRuleStart& start) const {
    const auto found = Rules.find(start.Rule);
    if (found == Rules.end()) return nullptr;
    for (auto spread = found->second.rbegin(); spread != found->second.rend(); ++spread)
      if (SameLinks(spread->Links, start.Links)) return &*spread;
    return nullptr;
  }
  const TSpread* Latest(int32_t rule) const {
    const auto found = Rules.find(rule);
    return found == Rules.end() ? nullptr : &found->second.back();
  }
  void Keep(int32_t rule, TSpread spread) {
    std::vector<TSpread>& spreads = Rules[rule];
    if (spreads.size() == (spread.Pairs.empty() ? kSpreadsKeptPerRule : kSpreadsKeptOfTheLastRule))
      spreads.erase(spreads.begin());
    spreads.push_back(std::move(spread));
  }
};

TForecastReuse::TForecastReuse() : FState(std::make_unique<TState>()) {}
TForecastReuse::~TForecastReuse() = default;

const TSpreadGraph& TTask::SpreadGraph() {
  if (FSpreadGraph) return *FSpreadGraph;
  // Called during a forecast: the phrases are numbered with the question, the last one.
  auto graph = std::make_unique<TSpreadGraph>(ClauseCount());
  // Between stored phrases a link is secondary exactly when it is linked, not primary and not a
  // tail: tails exist only towards a question.
  // The break request is looked at as the graph is made; a graph left unfinished is dropped.
  constexpr int32_t kEntriesBetweenChecks = 256;
  const int32_t storedEntries = static_cast<int32_t>(FLinks->SecondaryPartners.size());
  size_t storedLinks = 0;
  for (const auto& partners : FLinks->SecondaryPartners) storedLinks += partners.size();
  graph->ReserveStoredLinks(storedLinks);
  for (int32_t a = 0; a < storedEntries; ++a) {
    if (a % kEntriesBetweenChecks == 0) ThrowIfInterrupted();
    const TEntry& entry = *GetEntry(a);
    for (const TLinkIndex::TSecondaryPartner& partner :
         FLinks->SecondaryPartners[static_cast<size_t>(a)]) {
      const TEntry& other = *GetEntry(partner.Entry);
      graph->AddStoredLink(entry.Clause()->Index(), entry.Letter(), other.Clause()->Index(),
                           other.Letter());
    }
  }
  graph->FinishStoredLinks([this] { ThrowIfInterrupted(); });
  const uint64_t bytes = graph->Bytes();
  ThrowIfBeyondBudget(bytes);
  FMemoryInUse += bytes;
  FSpreadGraph = std::move(graph);
  return *FSpreadGraph;
}

namespace {

// A spreading is worth a look at the load from about this many rule-pairs of phrases on (about a
// second on 15 threads); the look takes at least LoadLookTime from the forecast's start, since
// the system counts CPU times in ticks of 10 ms.
constexpr int64_t kRulePairsWorthALoadLook = 1 << 17;
constexpr int32_t kPhrasesWorthALoadLook = 128;
constexpr std::chrono::milliseconds kLoadLookTime{50};

}  // namespace

unsigned TTask::TForecast::SpreadingWorkers(size_t rules) const {
  const int64_t phrases = FTask.ClauseCount();
  if (!FTask.FForecastBegan ||
      static_cast<int64_t>(rules) * (phrases * (phrases + 1) / 2) < kRulePairsWorthALoadLook)
    return FTask.FWorkerLimit;
  std::this_thread::sleep_until(FTask.FForecastBegan->At + kLoadLookTime);
  const std::optional<TCpuTimes> now = ReadCpuTimes();
  if (!now) return FTask.FWorkerLimit;
  return ThreadsForFreeCpus(FreeCpus(*FTask.FForecastBegan, *now), FTask.FWorkerLimit);
}

std::vector<TRuleStart> TTask::TForecast::RuleStarts(const TSpreadGraph& graph,
                                                     const std::vector<TClause*>& rules) const {
  std::vector<TRuleStart> starts;
  std::vector<TSpreadGraph::TLetterPair> letters;
  for (TClause* rule : rules) {
    letters.clear();
    for (TEntry* u : rule->Entries())
      for (TEntry* v : FQuestion.Entries()) {
        const TEntryRelation& relation = u->Relation(v->TaskIndex());
        if (relation.IsLinked && !relation.IsPrimary && !relation.IsTail)
          letters.push_back({u->Letter(), v->Letter()});
      }
    starts.push_back({rule->Index(), graph.RuleLinks(rule->Index(), letters)});
  }
  return starts;
}

TTask::TForecast::TRuleActivities TTask::TForecast::SpreadRules(const std::vector<TClause*>& rules,
                                                                TForecastReuse* reuse,
                                                                TProgressReport& report) const {
  const TSpreadGraph& graph = FTask.SpreadGraph();
  std::vector<TRuleStart> starts = RuleStarts(graph, rules);
  const TSummation summation = SummationFor(FTask.FForecastOptions, FTask.ClauseCount() - 1);

  // Rules whose pair with the question has the links it had in a forecast kept, in the same
  // order of summation, spread as then.
  TForecastReuse::TState* kept = reuse ? reuse->FState.get() : nullptr;
  if (kept) kept->Follow(FTask, FTask.FGeneration, summation);
  TRuleActivities result;
  result.ClauseActivity.resize(rules.size());
  std::vector<TRuleStart> spreadAnew;
  std::vector<size_t> spreadRule;  // per rule spread anew: its place in Rules
  for (size_t r = 0; r < starts.size(); ++r) {
    if (const TForecastReuse::TState::TSpread* found = kept ? kept->Find(starts[r]) : nullptr) {
      result.ClauseActivity[r] = found->ClauseActivity;
      // The last rule spread as in a forecast kept, which kept its pairs.
      if (r + 1 == rules.size()) {
        CheckOrHalt(!found->Pairs.empty(), "TTask.CalcExpectations => Lost reuse");
        result.LastRulePairs = found->Pairs;
      }
      continue;
    }
    spreadAnew.push_back(std::move(starts[r]));
    spreadRule.push_back(r);
  }
  const bool lastAnew = !spreadRule.empty() && spreadRule.back() + 1 == rules.size();
  // Beside them, the rules the texts asked next need, where the budget leaves room.
  std::vector<std::string> foreseen;
  if (kept && !spreadAnew.empty()) {
    const size_t all = spreadAnew.size() + kept->Ahead.size();
    if (!kept->Ahead.empty() &&
        FTask.FitsBudget(graph.SpreadingBytes(FTask.FWorkerLimit, all, summation))) {
      for (TRuleStart& ahead : kept->Ahead) spreadAnew.push_back(std::move(ahead));
      foreseen = std::move(kept->AheadTexts);
    }
    kept->Ahead.clear();
    kept->AheadTexts.clear();
  }
  // In rule order, so that the last rule, whose pairs are kept, stands last, its own start first.
  std::vector<size_t> order(spreadAnew.size());
  for (size_t s = 0; s < order.size(); ++s) order[s] = s;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return std::pair(spreadAnew[a].Rule, a) < std::pair(spreadAnew[b].Rule, b);
  });
  std::vector<TRuleStart> spreading;
  for (const size_t s : order) spreading.push_back(std::move(spreadAnew[s]));
  const int32_t lastRule = rules.back()->Index();
  const bool lastPairs = !spreading.empty() && spreading.back().Rule == lastRule;

  FTask.ThrowIfBeyondBudget(graph.SpreadingBytes(FTask.FWorkerLimit, spreading.size(), summation));
  TSpreadOptions options{.Workers = SpreadingWorkers(spreading.size()),
                         .Summation = summation,
                         .LastRulePairs = lastPairs,
                         .Progress = {},
                         .CheckPoint = [&] { FTask.ThrowIfInterrupted(); },
                         .Hooks = FTask.FSpreadHooks};
  if (report.Wanted())
    options.Progress = [&report](const TSpreadProgress& at) { report.Spreading(at); };
  TSpreadResult spread = SpreadRuleActivities(graph, spreading, options);

  // The kept forecast takes its own copy of what it keeps; without one the result takes it all.
  for (size_t s = 0; s < spreading.size(); ++s)
    if (order[s] < spreadRule.size())
      result.ClauseActivity[spreadRule[order[s]]] =
          kept ? spread.ClauseActivity[s] : std::move(spread.ClauseActivity[s]);
  if (lastAnew)
    result.LastRulePairs =
        kept ? spread.LastRulePairs.front() : std::move(spread.LastRulePairs.front());

  if (kept) {
    size_t lastStart = 0;  // of the last rule's starts
    for (size_t s = 0; s < spreading.size(); ++s) {
      std::vector<TSpreadResult::TPairActivity> pairs;
      if (spreading[s].Rule == lastRule) pairs = std::move(spread.LastRulePairs[lastStart++]);
      kept->Keep(spreading[s].Rule, {std::move(spreading[s].Links),
                                     std::move(spread.ClauseActivity[s]), std::move(pairs)});
    }
    if (!spreading.empty()) kept->Foreseen = std::move(foreseen);
  }
  return result;
}

std::vector<TClause*> TTask::TForecast::Rules() const {
  std::vector<TClause*> rules;
  for (TClause* clause : *FTask.FClauses)
    if (clause->Grade() != 0) rules.push_back(clause);
  return rules;
}

double TTask::TForecast::EvaluationWork(const std::vector<TClause*>& rules) const {
  double work = 0.0;
  for (const TClause* rule : rules) {
    work += 3.0 * FTask.EntryCount();
    for (const TEntry* entry : rule->Entries()) {
      const TLetter& letter = *entry->Letter();
      for (int32_t o = 0; o <= entry->Index(letter); ++o) {
        const TEntry& occurrence = *letter.Entries()[o];
        if (occurrence.Clause() == rule)
          work += FQuestion.EntryCount();
        else if (occurrence.Clause()->Grade() == 0)
          work += static_cast<double>(
              FLinks.SecondaryPartners[static_cast<size_t>(occurrence.TaskIndex())].size());
      }
    }
  }
  return work;
}

void TTask::TForecast::SumRuleExpectations(const TForecastProgress& progress,
                                           TForecastReuse* reuse) {
  const std::vector<TClause*> rules = Rules();
  if (FRecorder) FRecorder->BeginRules(rules);
  if (rules.empty()) {
    for (int32_t k = 0; k < FTask.EntryCount(); ++k) FQuestionEntry.Relation(k).Weight = 0.0;
    return;
  }

  TProgressReport report(progress);
  if (report.Wanted()) report.SetEvaluationWork(EvaluationWork(rules));
  const TRuleActivities spread = SpreadRules(rules, reuse, report);
  SumOver(rules, spread, report);
  WriteBack(spread);
  report.Finished();
}

std::vector<TRuleStart> TTask::TForecast::Starts() const {
  return RuleStarts(FTask.SpreadGraph(), Rules());
}

void TTask::TForecast::SumKept(const std::vector<TRuleStart>& starts,
                               const TForecastReuse::TState& kept,
                               const TForecastProgress& progress) {
  TRuleActivities activities;
  for (const TRuleStart& start : starts) {
    const TForecastReuse::TState::TSpread* spread = kept.Find(start);
    if (!spread) spread = kept.Latest(start.Rule);
    activities.ClauseActivity.push_back(
        spread ? spread->ClauseActivity
               : std::vector<double>(static_cast<size_t>(FTask.ClauseCount()), 0.0));
  }
  TProgressReport report(progress);
  SumOver(Rules(), activities, report);
  report.Finished();
}

void TTask::TForecast::SumOver(const std::vector<TClause*>& rules, const TRuleActivities& spread,
                               TProgressReport& report) {
  // A rule's evaluation grows with the phrases before it; on a small database a thread's start
  // costs more than a rule.
  constexpr int32_t kPhrasesWorthAThread = 16;
  const unsigned workers =
      FTask.ClauseCount() < kPhrasesWorthAThread ? 1u : std::max(1u, FTask.FWorkerLimit);
  std::vector<std::unique_ptr<TRuleWork>> work;
  for (unsigned w = 0; w < workers; ++w) work.push_back(std::make_unique<TRuleWork>(*this));
  std::vector<TLinkedLetters> linked;
  for (TClause* rule : rules) linked.push_back(LinkedLetters(*rule));
  const TRulesPresence presence = RulesPresence(rules, linked, work, report);
  const auto expectations = EvaluateRules(rules, linked, presence, spread, work, report);

  // Each entry's sum over the rules in their order; a rule that does not reach an entry adds 0.
  std::vector<double> sums(static_cast<size_t>(FTask.EntryCount()), 0.0);
  for (const auto& rule : expectations)
    for (const auto& [entry, value] : rule) sums[static_cast<size_t>(entry)] += value;
  for (int32_t k = 0; k < FTask.EntryCount(); ++k)
    FQuestionEntry.Relation(k).Weight = sums[static_cast<size_t>(k)];
}

template <class Body, class Done>
void TTask::TForecast::RunOnWorkers(int32_t count, unsigned workers, TProgressReport& report,
                                    Body body, Done done) const {
  std::atomic<int32_t> finished{0};
  const auto counted = [&](int32_t index, unsigned worker) {
    body(index, worker);
    ++finished;
  };
  const unsigned useful = std::clamp<unsigned>(static_cast<unsigned>(count), 1, workers);
  if (report.Wanted()) {
    ParallelForWhileWaiting(
        count, useful, counted,
        [&] {
          done(finished.load());
          FTask.ThrowIfInterrupted();
        },
        ForecastProgressInterval);
  } else {
    ParallelFor(count, useful, counted);
  }
}

TTask::TForecast::TRulesPresence TTask::TForecast::RulesPresence(
    const std::vector<TClause*>& rules, const std::vector<TLinkedLetters>& linked,
    std::vector<std::unique_ptr<TRuleWork>>& work, TProgressReport& report) const {
  // Entry by entry on all the workers: the presence is most of an evaluation, and a later rule
  // has more of it. The later rules' entries are taken first, so that no long one is left for
  // the end.
  TRulesPresence result;
  result.FirstEntry.assign(rules.size() + 1, 0);
  for (size_t r = 0; r < rules.size(); ++r)
    result.FirstEntry[r + 1] = result.FirstEntry[r] + rules[r]->EntryCount();
  const int32_t entries = result.FirstEntry.back();
  const double units = static_cast<double>(entries) + static_cast<double>(rules.size());
  result.Presence.resize(static_cast<size_t>(entries));
  RunOnWorkers(
      entries, static_cast<unsigned>(work.size()), report,
      [&](int32_t taken, unsigned worker) {
        const int32_t at = entries - 1 - taken;
        const size_t r = static_cast<size_t>(
            std::upper_bound(result.FirstEntry.begin(), result.FirstEntry.end(), at) -
            result.FirstEntry.begin() - 1);
        result.Presence[static_cast<size_t>(at)] =
            work[worker]->Presence(*rules[r], linked[r], at - result.FirstEntry[r]);
      },
      [&](int32_t entriesDone) { report.Evaluating(entriesDone / units); });
  return result;
}

std::vector<std::vector<std::pair<int32_t, double>>> TTask::TForecast::EvaluateRules(
    const std::vector<TClause*>& rules, const std::vector<TLinkedLetters>& linked,
    const TRulesPresence& presence, const TRuleActivities& spread,
    std::vector<std::unique_ptr<TRuleWork>>& work, TProgressReport& report) const {
  const double entries = static_cast<double>(presence.Presence.size());
  const double units = entries + static_cast<double>(rules.size());
  std::vector<std::vector<std::pair<int32_t, double>>> expectations(rules.size());
  RunOnWorkers(
      static_cast<int32_t>(rules.size()), static_cast<unsigned>(work.size()), report,
      [&](int32_t r, unsigned worker) {
        const size_t rule = static_cast<size_t>(r);
        expectations[rule] = work[worker]->Evaluate(
            *rules[rule], linked[rule], presence.Presence.data() + presence.FirstEntry[rule],
            spread.ClauseActivity[rule], FRecorder ? &FRecorder->Rule(rule) : nullptr);
      },
      [&](int32_t rulesDone) { report.Evaluating((entries + rulesDone) / units); });
  return expectations;
}

void TTask::TForecast::CountRecords(uint64_t bytes) const {
  FTask.ThrowIfBeyondBudget(FRecorder->CountBytes(bytes));
}

// The phrase activities and the phrase-pair relations of the last rule's spreading.
void TTask::TForecast::WriteBack(const TRuleActivities& spread) const {
  const std::vector<double>& lastActivity = spread.ClauseActivity.back();
  for (const auto& [a, b] : FTask.FTouchedClausePairs)
    if (b < FTask.ClauseCount()) FTask.GetClause(a)->Relation(b) = TClauseRelation{};
  FTask.FTouchedClausePairs.clear();
  for (const TSpreadResult::TPairActivity& pair : spread.LastRulePairs) {
    FTask.GetClause(pair.First)->Relation(pair.Second) =
        TClauseRelation{pair.Activity, false, false};
    FTask.FTouchedClausePairs.emplace_back(pair.First, pair.Second);
  }
  for (TClause* clause : *FTask.FClauses)
    clause->FActivity = lastActivity[static_cast<size_t>(clause->Index())];
}

// ---------------------------------------------------------------------------------------------
// One rule

TTask::TForecast::TRuleWork::TRuleWork(TForecast& forecast) : F(forecast), FTask(forecast.FTask) {}

double TTask::TForecast::TRuleWork::Presence(TClause& rule, const TLinkedLetters& linked,
                                             int32_t position) {
  FTask.ThrowIfInterrupted();
  FLinkedLetters = &linked;
  return CalcEntryPresence(rule, position);
}

std::vector<std::pair<int32_t, double>> TTask::TForecast::TRuleWork::Evaluate(
    TClause& rule, const TLinkedLetters& linked, const double* presence,
    const std::vector<double>& clauseActivity, TExplanationRecorder::TRuleRecord* record) {
  FTask.ThrowIfInterrupted();
  FLinkedLetters = &linked;
  if (record) F.CountRecords(TExplanationRecorder::RuleRecordBytes(rule, FTask));
  const std::unique_ptr<TRealArr> activities = CalcActivities(rule.EntryCount(), presence);
  if (record) record->Profile.Presence.assign(presence, presence + rule.EntryCount());
  CheckOrHalt(rule.EntryCount() == activities->HighIndex() + 1,
              "TTask.CalcRuleExpectations => Wrong pair Rule-Activities");

  // The leading entries of each symbol: those with its largest activity.
  std::unordered_map<const TLetter*, double> largest;
  for (int32_t j = 0; j < rule.EntryCount(); ++j) {
    double& slot = largest[rule.GetEntry(j)->Letter()];
    if (activities->GetItem(j) > slot) slot = activities->GetItem(j);
  }
  FSum.assign(static_cast<size_t>(FTask.EntryCount()), 0.0);
  FWeightSum.assign(static_cast<size_t>(FTask.EntryCount()), 0.0);
  for (int32_t k = 0; k < rule.EntryCount(); ++k) {
    TEntry& entry = *rule.GetEntry(k);
    if (activities->GetItem(k) != largest[entry.Letter()]) continue;
    if (!record) {
      SpreadEntryExpectation(entry, k, activities->GetItem(k), clauseActivity,
                             [](int32_t, double, double, bool) {});
      continue;
    }
    record->Profile.Leading.push_back(k);
    SpreadEntryExpectation(entry, k, activities->GetItem(k), clauseActivity,
                           [&](int32_t target, double amount, double weight, bool throughFact) {
                             auto& additions = record->Additions;
                             if (additions.size() == additions.capacity()) {
                               const size_t more = std::max<size_t>(64, additions.capacity());
                               F.CountRecords(more * sizeof(additions.front()));
                               additions.reserve(additions.capacity() + more);
                             }
                             additions.push_back({target, k, amount, weight, throughFact});
                           });
  }
  std::vector<std::pair<int32_t, double>> expectation;
  for (int32_t k = 0; k < FTask.EntryCount(); ++k) {
    const double value =
        SafeDivide(FSum[static_cast<size_t>(k)], FWeightSum[static_cast<size_t>(k)]);
    if (value != 0.0) expectation.emplace_back(k, value);
  }
  if (record)
    TExplanationRecorder::FinishRule(*record, *activities, clauseActivity, FSum, FWeightSum,
                                     expectation);
  return expectation;
}

// ---------------------------------------------------------------------------------------------
// Activities of a rule's entries, from the presence of their symbols in the question

TTask::TForecast::TLinkedLetters TTask::TForecast::LinkedLetters(const TClause& rule) const {
  TLinkedLetters linked(static_cast<size_t>(rule.EntryCount()));
  for (int32_t position = 0; position < rule.EntryCount(); ++position) {
    const TEntry& entry = *rule.GetEntry(position);
    auto& letters = linked[static_cast<size_t>(position)];
    for (TEntry* questionEntry : FQuestion.Entries()) {
      const TEntryRelation& relation = entry.Relation(questionEntry->TaskIndex());
      if (relation.IsLinked && !relation.IsPrimary &&
          std::find(letters.begin(), letters.end(), questionEntry->Letter()) == letters.end())
        letters.push_back(questionEntry->Letter());
    }
  }
  return linked;
}

bool TTask::TForecast::TRuleWork::LinkedInQuestion(int32_t position, const TLetter* letter) const {
  const auto& letters = (*FLinkedLetters)[static_cast<size_t>(position)];
  return std::find(letters.begin(), letters.end(), letter) != letters.end();
}

std::unique_ptr<TRealArr> TTask::TForecast::TRuleWork::CalcActivities(int32_t entries,
                                                                      const double* presence) {
  const int32_t n = entries;
  auto activities = std::make_unique<TRealArr>(n);
  TRealArr minimumPresence(n);
  TRealArr presentBefore(n);
  TRealArr absentFrom(n);
  double minimum = 1.0;
  for (int32_t i = 0; i < n; ++i) {
    if (i > 0)
      presentBefore.SetItem(i, presentBefore.GetItem(i - 1) + minimumPresence.GetItem(i - 1));
    const double present = presence[i];
    if (minimum > present) minimum = present;
    minimumPresence.SetItem(i, minimum);
  }
  for (int32_t j = n - 1; j >= 0; --j) {
    double absent = 1.0 - minimumPresence.GetItem(j);
    if (j < n - 1) absent += absentFrom.GetItem(j + 1);
    absentFrom.SetItem(j, absent);
  }
  for (int32_t k = 0; k < n; ++k)
    activities->SetItem(k, presentBefore.GetItem(k) + absentFrom.GetItem(k));
  return activities;
}

// The largest presence value of the occurrences of the entry's symbol up to the entry itself.
// An occurrence in the rule is compared with the question; one in a fact with every other fact;
// occurrences in other rules are not compared.
double TTask::TForecast::TRuleWork::CalcEntryPresence(TClause& rule, int32_t position) {
  TEntry& entry = *rule.GetEntry(position);
  const TLetter& letter = *entry.Letter();
  const int32_t last = entry.Index(letter);
  double result = 0.0;
  for (int32_t o = 0; o <= last; ++o) {
    TEntry& occurrence = *letter.Entries()[o];
    const TClause& clause = *occurrence.Clause();
    double best = 0.0;
    if (&clause == &rule)
      best = std::max(best, CalcPresenceInQuestion(occurrence, rule, position));
    else if (clause.Grade() == 0)
      best = std::max(best, CalcPresenceInFacts(occurrence, position));
    if (best > result) result = best;
  }
  return result;
}

double TTask::TForecast::TRuleWork::CalcPresenceInQuestion(TEntry& occurrence, TClause& rule,
                                                           int32_t position) {
  TEntry& ruleEntry = *rule.GetEntry(position);
  double total = 0.0;
  double matched = 0.0;
  for (TEntry* entry : F.FQuestion.Entries()) {
    const TEntryRelation& relation = occurrence.Relation(entry->TaskIndex());
    if (&occurrence == &ruleEntry) {
      CheckOrHalt(&F.FQuestion == FTask.GetEntry(FTask.EntryCount() - 1)->Clause(),
                  "CalcPresenceValue => For RuleEntry, CompareClause should be equal to Question");
      if (relation.IsLinked &&
          ((relation.IsPrimary && occurrence.Letter() == entry->Letter()) || !relation.IsTail)) {
        total += relation.Weight;
        matched += relation.Weight;
      }
    } else {
      if (relation.InPrimaryCross || !relation.IsLinked) continue;
      total += relation.Weight;
      if (LinkedInQuestion(position, entry->Letter())) matched += relation.Weight;
    }
  }
  return SafeDivide(matched, total);
}

// The best presence value of a fact's occurrence against the other facts: per fact, the weighted
// share of its secondary partners there whose symbols the rule entry is linked to in the question.
// Facts without partners give 0 and cannot raise the best.
double TTask::TForecast::TRuleWork::CalcPresenceInFacts(TEntry& occurrence, int32_t position) {
  const std::vector<TLinkIndex::TSecondaryPartner>& partners =
      F.FLinks.SecondaryPartners[static_cast<size_t>(occurrence.TaskIndex())];
  double best = 0.0;
  ForEachClauseRun(FTask, partners, [&](const TClause& clause, size_t first, size_t last) {
    if (clause.Grade() != 0 || &clause == occurrence.Clause()) return;
    double total = 0.0;
    double matched = 0.0;
    for (size_t p = first; p < last; ++p) {
      const double weight = F.FLinks.Weight(partners[p].Weight, occurrence.Clause()->EntryCount(),
                                            clause.EntryCount());
      total += weight;
      if (LinkedInQuestion(position, FTask.GetEntry(partners[p].Entry)->Letter()))
        matched += weight;
    }
    const double value = SafeDivide(matched, total);
    if (value > best) best = value;
  });
  return best;
}

// ---------------------------------------------------------------------------------------------
// One rule's expectations

// Each entry receives at most one contribution per call, so the phrases may be visited in any
// order: directly the rule occurrences of the symbol, then the facts through top letter pairs.
template <class TNote>
void TTask::TForecast::TRuleWork::SpreadEntryExpectation(TEntry& entry, int32_t position,
                                                         double activity,
                                                         const std::vector<double>& clauseActivity,
                                                         TNote note) {
  for (const int32_t target :
       F.FLinks.PrimaryRulePartners[static_cast<size_t>(entry.TaskIndex())]) {
    const size_t t = static_cast<size_t>(target);
    if (F.FHasPrimaryInQuestion[t]) continue;
    FSum[t] += activity;
    FWeightSum[t] += 1.0;
    note(target, activity, 1.0, false);
  }

  // Targets in one fact: f lies between 1 and 2 by the share of its top pairs with the entry
  // whose symbols are linked in the question; those symbols receive nothing.
  const auto spreadInFact = [&](const TClause& fact, auto targets) {
    int32_t top = 0;
    int32_t linked = 0;
    targets([&](const TEntry& target) {
      ++top;
      if (LinkedInQuestion(position, target.Letter())) ++linked;
    });
    const double factor = SafeDivide(linked, top) + 1.0;
    const double factActivity = clauseActivity[static_cast<size_t>(fact.Index())];
    targets([&](const TEntry& target) {
      if (LinkedInQuestion(position, target.Letter())) return;
      const size_t t = static_cast<size_t>(target.TaskIndex());
      const double amount = factor * (activity * factActivity);
      FSum[t] += amount;
      FWeightSum[t] += factor;
      note(target.TaskIndex(), amount, factor, true);
    });
  };
  const std::vector<int32_t>& partners =
      F.FLinks.TopFactPartners[static_cast<size_t>(entry.TaskIndex())];
  ForEachClauseRun(FTask, partners, [&](const TClause& clause, size_t first, size_t last) {
    spreadInFact(clause, [&](auto visit) {
      for (size_t p = first; p < last; ++p) visit(*FTask.GetEntry(partners[p]));
    });
  });
  spreadInFact(F.FQuestion, [&](auto visit) {
    for (const TEntry* target : F.FQuestion.Entries())
      if (entry.Relation(target->TaskIndex()).IsTopLetterPair) visit(*target);
  });
}

// ---------------------------------------------------------------------------------------------
// The driver

std::unique_ptr<TExpectation> TTask::CalcExpectations(const std::string& text,
                                                      const TForecastProgress& progress,
                                                      TExplanation* explanation,
                                                      TForecastReuse* reuse) {
  return RefusingMemoryAs(
      [&] { return CalcExpectationsOrFail(text, progress, explanation, reuse); });
}

// A forecast's question: the question symbol, the text added as a question phrase, aligned with
// every stored phrase, and the question-symbol entry after it. The question symbol and the
// question phrase leave the database in every case, also when an error or the break request ends
// the work early; freeing the symbol frees its occurrences, the question-symbol entry among them.
class TTask::TQuestion {
 public:
  TQuestion(TTask& task, const std::string& text, const TForecastProgress& progress)
      : FScope{task, new TLetter(&task, QuestionSymbol)} {
    // The alignment, and the spreading's view of the links when it is to be made: where progress
    // is wanted, a thread of the pool does it while the calling thread waits and is told, at the
    // start, about every ForecastProgressInterval.
    const auto align = [&] {
      FScope.Phrase = task.AddClauseOrFail(text, 0, true);
      if (std::any_of(task.FClauses->begin(), task.FClauses->end(),
                      [](const TClause* clause) { return clause->Grade() != 0; }))
        task.SpreadGraph();
    };
    if (progress)
      ParallelForWhileWaiting(
          1, 1, [&](int32_t, unsigned) { align(); }, [&] { progress(0, ForecastSteps); },
          ForecastProgressInterval);
    else
      align();
    task.ReserveMemoryFor(1);
    FEntry = new TEntry(FScope.Phrase, FScope.Symbol);
  }

  TClause& Phrase() const { return *FScope.Phrase; }
  TEntry& Entry() const { return *FEntry; }
  // The forecast that the question-symbol entry's relations hold: each symbol's largest weight.
  // A byte of code 2 in the text is an occurrence of the question symbol, which is freed with
  // it: such entries offer nothing.
  std::unique_ptr<TExpectation> Expectation() const {
    auto expectation = std::make_unique<TExpectation>();
    for (int32_t k = 0; k < FEntry->TaskIndex(); ++k) {
      TEntry* entry = FScope.Task.GetEntry(k);
      if (entry->Letter() == FScope.Symbol) continue;
      expectation->AddOrRaise(entry->Letter(), FEntry->Relation(k).Weight);
    }
    return expectation;
  }

 private:
  struct TScope {
    TTask& Task;
    TLetter* Symbol;
    TClause* Phrase = nullptr;
    ~TScope() {
      delete Symbol;
      if (Phrase) Task.RemoveLastClause();
    }
  } FScope;
  TEntry* FEntry = nullptr;
};

void TTask::Foresee(const std::string& text, TForecastReuse& reuse,
                    const TForecastProgress& progress) {
  TForecastReuse::TState& kept = *reuse.FState;
  kept.Ahead.clear();
  kept.AheadTexts.clear();
  const TSummation summation = SummationFor(FForecastOptions, ClauseCount());
  kept.Follow(*this, FGeneration, summation);
  const std::vector<std::string>& given = reuse.FNextTexts;
  const int32_t texts =
      given.empty() ? reuse.FLookAhead
                    : static_cast<int32_t>(std::min(given.size(), TForecastReuse::kMostTextsAhead));
  // Only texts of letters the database has are looked at, so that a look adds no letter.
  const auto known = [&](const std::string& at) {
    return std::all_of(at.begin(), at.end(), [&](char symbol) { return FindLetter(symbol); });
  };
  if (texts < 1 ||
      std::find(kept.Foreseen.begin(), kept.Foreseen.end(), text) != kept.Foreseen.end() ||
      !FindLetter(StartSymbol) || !known(text))
    return;
  if (std::none_of(FClauses->begin(), FClauses->end(),
                   [](const TClause* clause) { return clause->Grade() != 0; }))
    return;

  // The looks are told as the start of the forecast.
  TForecastProgress atStart;
  if (progress) atStart = [&](int32_t, int32_t) { progress(0, ForecastSteps); };
  // The rules to spread: the text's own first, then those of each text further ahead, each rule
  // with links neither kept nor spread already.
  constexpr size_t kLanes = spread_wave::kMaxLanes;
  std::vector<TRuleStart> spreading;
  size_t own = 0;
  std::string at = text;
  std::vector<std::string> ahead;  // the texts ahead whose rules are all to be spread
  try {
    for (int32_t look = 0;; ++look) {
      const TQuestion question(*this, at, atStart);
      TForecast forecast(*this, question.Phrase(), question.Entry(), nullptr);
      const std::vector<TRuleStart> starts = forecast.Starts();
      std::vector<TRuleStart> fresh;
      for (const TRuleStart& start : starts)
        if (!kept.Find(start) &&
            std::none_of(spreading.begin(), spreading.end(), [&](const TRuleStart& other) {
              return other.Rule == start.Rule && SameLinks(other.Links, start.Links);
            }))
          fresh.push_back(start);
      if (look == 0) {
        // Nothing to spread: the forecast takes every rule again, and looks ahead when it must.
        if (fresh.empty()) return;
        own = fresh.size();
      } else if (spreading.size() + fresh.size() > kLanes) {
        // As many as the lanes leave: the step of this text spreads fewer of its own then, and
        // looks further ahead.
        fresh.resize(kLanes - std::min(spreading.size(), kLanes));
        for (TRuleStart& start : fresh) spreading.push_back(std::move(start));
        break;
      } else {
        ahead.push_back(at);
      }
      for (TRuleStart& start : fresh) spreading.push_back(std::move(start));
      if (look == texts) break;
      if (!given.empty()) {
        at = given[static_cast<size_t>(look)];
        if (!known(at)) break;
        continue;
      }
      // The symbol a continuation would append.
      forecast.SumKept(starts, kept, atStart);
      const std::unique_ptr<TExpectation> expectation = question.Expectation();
      expectation->SortByWeight();
      if (expectation->ItemCount() == 0 || expectation->GetItem(0)->FLetter->Code() == StartSymbol)
        break;
      at.push_back(expectation->GetItem(0)->FLetter->Code());
    }
  } catch (const TMemoryBudgetError&) {
    // A look that does not fit ends the looking: the forecast spreads its own rules alone.
    return;
  } catch (const std::bad_alloc&) {
    return;
  }
  kept.Ahead.assign(std::make_move_iterator(spreading.begin() + static_cast<ptrdiff_t>(own)),
                    std::make_move_iterator(spreading.end()));
  kept.AheadTexts = std::move(ahead);
}

std::unique_ptr<TExpectation> TTask::CalcExpectationsOrFail(const std::string& text,
                                                            const TForecastProgress& progress,
                                                            TExplanation* explanation,
                                                            TForecastReuse* reuse) {
  // The load is looked at from here on, while the question is aligned.
  FForecastBegan.reset();
  if (FWorkersFollowLoad && FWorkerLimit > 1 && ClauseCount() >= kPhrasesWorthALoadLook)
    FForecastBegan = ReadCpuTimes();
  if (reuse) Foresee(text, *reuse, progress);
  const TQuestion question(*this, text, progress);
  std::optional<TExplanationRecorder> recorder;
  if (explanation) recorder.emplace();
  TForecast(*this, question.Phrase(), question.Entry(), recorder ? &*recorder : nullptr)
      .SumRuleExpectations(progress, reuse);
  std::unique_ptr<TExpectation> expectation = question.Expectation();
  if (recorder) {
    // The records and the explanation made of them are there at once.
    ThrowIfBeyondBudget(recorder->Bytes() +
                        recorder->ExplanationBytes(*this, question.Phrase(), *expectation));
    *explanation =
        recorder->Explain(*this, question.Phrase(), question.Entry(), *expectation, text);
  }
  return expectation;
}
