// The spreading phase of a forecast (TTask::TForecast::SpreadRules): the spreading's view of the
// stored links (TTask::SpreadGraph, made once until a phrase is stored), the threads a spreading
// takes (a look at the CPU load when the worker limit is the default one), each rule's start
// from its pair with the question, and the spreading itself, which takes what a reuse kept,
// spreads the rest together with the rules the look ahead asked for, and keeps what it spread.
// Called by TForecast::SumRuleExpectations, and by TForecast::Starts for the look ahead. The
// phrase activities it gives are those of spreading each rule alone, bit for bit, whichever were
// kept.

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/BrainCore_u.h"
#include "core/Forecast.h"
#include "core/ForecastProgressReport.h"
#include "core/ForecastReuse.h"
#include "core/LinkIndex.h"
#include "core/spread/ActivitySpreading.h"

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

  // Rules whose pair with the question has the links it had in a forecast kept, in the same
  // order of summation, spread as then.
  TForecastReuse::TState* kept = reuse ? reuse->FState.get() : nullptr;
  if (kept) kept->Follow(FTask, FTask.FGeneration, FSummation);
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
        FTask.FitsBudget(graph.SpreadingBytes(FTask.FWorkerLimit, all, FSummation))) {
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

  FTask.ThrowIfBeyondBudget(graph.SpreadingBytes(FTask.FWorkerLimit, spreading.size(), FSummation));
  TSpreadOptions options{.Workers = SpreadingWorkers(spreading.size()),
                         .Summation = FSummation,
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
