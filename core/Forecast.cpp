// The forecast: which symbol comes next after a phrase. The phrase is stored as a question with a
// question symbol after it, every rule writes its expectation of every entry into the question
// symbol's relations, and the sums are collected per symbol.

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "BrainCore_u.h"
#include "LinkIndex.h"
#include "MyFunc.h"
#include "ParallelFor.h"

namespace {

// A phrase pair as the activity spreading visits it: the smaller index first.
using TClausePair = std::pair<int32_t, int32_t>;

TClausePair Ordered(int32_t a, int32_t b) {
  return a <= b ? TClausePair(a, b) : TClausePair(b, a);
}

// Calls Visit(clause, first, last) for each run of partners (ascending entry indexes) that lie in
// one phrase.
template <class Visit>
void ForEachClauseRun(const TTask& task, const std::vector<int32_t>& partners, Visit visit) {
  size_t first = 0;
  while (first < partners.size()) {
    TClause* clause = task.GetEntry(partners[first])->Clause();
    size_t last = first + 1;
    while (last < partners.size() && task.GetEntry(partners[last])->Clause() == clause) ++last;
    visit(*clause, first, last);
    first = last;
  }
}

}  // namespace

// What one forecast works out once and every rule reads, from the question-symbol entry on. The
// rules are evaluated side by side, each on working state of its own (TRuleWork); their
// expectations are added up in the rules' order, and the phrase activities and phrase-pair
// relations that the last rule leaves are written into the database, as evaluating the rules one
// after the other would leave them.
class TTask::TForecast {
 public:
  TForecast(TTask& task, TClause& question, TEntry& questionEntry);
  // Leaves, in the question-symbol entry's relation with each entry, the sum over all rules of
  // their expectations of that entry. Progress, when given, hears how many rules are done.
  void SumRuleExpectations(const TForecastProgress& progress);

 private:
  class TRuleWork;

  // A phrase pair reached by spreading a pair, with its share of the spread pair's activity. Slot
  // numbers the phrase pairs of one forecast, for the rules' working relations.
  struct TShare {
    int32_t Slot;
    int32_t First;
    int32_t Second;
    double Share;
  };
  struct TShareList {
    std::vector<TShare> Shares;
    int32_t SlotCount;  // every slot of the list is below this
  };

  const TShareList& SharesOf(const TClause& x, const TClause& y, TRuleWork& work);
  const std::vector<TClausePair>& LinkedPhrasesOf(const TLetter* letter, const TLetter* other);
  int32_t SlotOf(TClausePair pair);  // with FCacheMutex held

  TTask& FTask;
  TClause& FQuestion;
  TEntry& FQuestionEntry;
  const TLinkIndex& FLinks;
  // Per entry: some entry of the question phrase is its primary partner.
  std::vector<bool> FHasPrimaryInQuestion;
  // Caches filled by the rules as they go, guarded by FCacheMutex; their elements never move.
  std::mutex FCacheMutex;
  // The shares of each phrase pair spread so far, by (first index << 32 | second index).
  std::unordered_map<int64_t, TShareList> FShares;
  uint64_t FCachedBytes = 0;
  // Per pair of letters: the phrases of the secondary links between their stored occurrences.
  std::map<std::pair<const TLetter*, const TLetter*>, std::vector<TClausePair>> FLinkedPhrases;
  std::unordered_map<int64_t, int32_t> FSlots;
};

// The evaluation of one rule at a time, with the working state of its own.
class TTask::TForecast::TRuleWork {
 public:
  explicit TRuleWork(TForecast& forecast);
  // The rule's expectation of every entry that it reaches (entry index, value), in entry order.
  std::vector<std::pair<int32_t, double>> Evaluate(TClause& rule);
  // Writes the phrase activities and phrase-pair relations of the rule evaluated last into the
  // database.
  void WriteBack() const;

 private:
  friend class TForecast;
  std::unique_ptr<TRealArr> CalcActivities(TClause& rule);
  double CalcEntryPresence(TClause& rule, int32_t position);
  double CalcPresenceInQuestion(TEntry& occurrence, TClause& rule, int32_t position);
  double CalcPresenceInFacts(TEntry& occurrence, int32_t position);
  bool LinkedInQuestion(int32_t position, const TLetter* letter) const;
  void CollectLinkedLetters(TClause& rule);
  void SpreadRuleActivity(TClause& rule);
  void SpreadPairActivity(const TClause& x, const TClause& y, int32_t slot);
  const std::vector<TPairClauses>& CollectEarlierPairs(const TEntry& u, const TEntry& v,
                                                       const TClause& x, const TClause& y);
  void SpreadEntryExpectation(TEntry& entry, int32_t position, double activity);
  TClauseRelation& Pair(int32_t slot, int32_t first, int32_t second);

  TForecast& F;
  TTask& FTask;
  // Per entry of the rule: the letters of the question entries it is linked to outside a
  // primary pair.
  std::vector<std::vector<const TLetter*>> FLinkedLetters;
  // Accumulators per entry.
  std::vector<double> FSum;
  std::vector<double> FWeightSum;
  // The rule's phrase activities, and its phrase-pair relations by slot with the pairs written.
  std::vector<double> FActivity;
  std::vector<TClauseRelation> FPairs;
  std::vector<std::pair<int32_t, TClausePair>> FTouched;
  // Phrase pairs reached in the current wave of the spreading.
  std::vector<std::pair<TClausePair, int32_t>> FNextActive;
  // The shares of a pair that did not fit into the forecast's cache.
  TShareList FUncachedShares;
  // CollectEarlierPairs' result, and the stamp of the call that last took each phrase pair.
  std::vector<TPairClauses> FEarlierPairs;
  std::unordered_map<int64_t, int64_t> FTaken;
  int64_t FCall = 0;
};

TTask::TForecast::TForecast(TTask& task, TClause& question, TEntry& questionEntry)
    : FTask(task),
      FQuestion(question),
      FQuestionEntry(questionEntry),
      FLinks(*task.FLinks),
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

void TTask::TForecast::SumRuleExpectations(const TForecastProgress& progress) {
  std::vector<TClause*> rules;
  for (TClause* clause : *FTask.FClauses)
    if (clause->Grade() != 0) rules.push_back(clause);
  const int32_t ruleCount = static_cast<int32_t>(rules.size());

  // A rule's spreading grows with the phrases before it; on a small database a thread's start
  // costs more than a rule.
  constexpr int32_t kPhrasesWorthAThread = 16;
  const unsigned workers =
      FTask.ClauseCount() < kPhrasesWorthAThread
          ? 1u
          : std::clamp<unsigned>(FTask.FWorkerLimit, 1, std::max(ruleCount, 1));
  std::vector<std::unique_ptr<TRuleWork>> work;
  for (unsigned w = 0; w < workers; ++w) work.push_back(std::make_unique<TRuleWork>(*this));
  std::vector<std::vector<std::pair<int32_t, double>>> expectations(rules.size());
  // Rules are handed out in order, so the worker that takes the last rule takes nothing after it.
  unsigned lastWorker = 0;
  std::atomic<int32_t> rulesDone{0};
  const auto evaluate = [&](int32_t r, unsigned worker) {
    expectations[static_cast<size_t>(r)] = work[worker]->Evaluate(*rules[static_cast<size_t>(r)]);
    if (r == ruleCount - 1) lastWorker = worker;
    ++rulesDone;
  };
  if (progress && ruleCount > 0) {
    ParallelForWhileWaiting(
        ruleCount, workers, evaluate,
        [&] {
          progress(rulesDone, ruleCount);
          FTask.ThrowIfInterrupted();
        },
        ForecastProgressInterval);
  } else {
    ParallelFor(ruleCount, workers, evaluate);
  }

  // Each entry's sum over the rules in their order; a rule that does not reach an entry adds 0.
  std::vector<double> sums(static_cast<size_t>(FTask.EntryCount()), 0.0);
  for (const auto& rule : expectations)
    for (const auto& [entry, value] : rule) sums[static_cast<size_t>(entry)] += value;
  for (int32_t k = 0; k < FTask.EntryCount(); ++k)
    FQuestionEntry.Relation(k).Weight = sums[static_cast<size_t>(k)];
  if (ruleCount > 0) work[lastWorker]->WriteBack();
}

// ---------------------------------------------------------------------------------------------
// One rule

TTask::TForecast::TRuleWork::TRuleWork(TForecast& forecast)
    : F(forecast),
      FTask(forecast.FTask),
      FSum(static_cast<size_t>(FTask.EntryCount()), 0.0),
      FWeightSum(static_cast<size_t>(FTask.EntryCount()), 0.0),
      FActivity(static_cast<size_t>(FTask.ClauseCount()), 0.0) {}

std::vector<std::pair<int32_t, double>> TTask::TForecast::TRuleWork::Evaluate(TClause& rule) {
  FTask.ThrowIfInterrupted();
  CollectLinkedLetters(rule);
  const std::unique_ptr<TRealArr> activities = CalcActivities(rule);
  CheckOrHalt(rule.EntryCount() == activities->HighIndex() + 1,
              "TTask.CalcRuleExpectations => Wrong pair Rule-Activities");
  SpreadRuleActivity(rule);

  // The leading entries of each symbol: those with its largest activity.
  std::unordered_map<const TLetter*, double> largest;
  for (int32_t j = 0; j < rule.EntryCount(); ++j) {
    double& slot = largest[rule.GetEntry(j)->Letter()];
    if (activities->GetItem(j) > slot) slot = activities->GetItem(j);
  }
  std::fill(FSum.begin(), FSum.end(), 0.0);
  std::fill(FWeightSum.begin(), FWeightSum.end(), 0.0);
  for (int32_t k = 0; k < rule.EntryCount(); ++k) {
    TEntry& entry = *rule.GetEntry(k);
    if (activities->GetItem(k) == largest[entry.Letter()])
      SpreadEntryExpectation(entry, k, activities->GetItem(k));
  }
  std::vector<std::pair<int32_t, double>> expectation;
  for (int32_t k = 0; k < FTask.EntryCount(); ++k) {
    const double value =
        SafeDivide(FSum[static_cast<size_t>(k)], FWeightSum[static_cast<size_t>(k)]);
    if (value != 0.0) expectation.emplace_back(k, value);
  }
  return expectation;
}

void TTask::TForecast::TRuleWork::WriteBack() const {
  for (const auto& [a, b] : FTask.FTouchedClausePairs)
    if (b < FTask.ClauseCount()) FTask.GetClause(a)->Relation(b) = TClauseRelation{};
  FTask.FTouchedClausePairs.clear();
  for (const auto& [slot, pair] : FTouched) {
    FTask.GetClause(pair.first)->Relation(pair.second) = FPairs[static_cast<size_t>(slot)];
    FTask.FTouchedClausePairs.push_back(pair);
  }
  for (TClause* clause : *FTask.FClauses)
    clause->FActivity = FActivity[static_cast<size_t>(clause->Index())];
}

// ---------------------------------------------------------------------------------------------
// Activities of a rule's entries, from the presence of their symbols in the question

void TTask::TForecast::TRuleWork::CollectLinkedLetters(TClause& rule) {
  FLinkedLetters.assign(static_cast<size_t>(rule.EntryCount()), {});
  for (int32_t position = 0; position < rule.EntryCount(); ++position) {
    TEntry& entry = *rule.GetEntry(position);
    auto& letters = FLinkedLetters[static_cast<size_t>(position)];
    for (TEntry* questionEntry : F.FQuestion.Entries()) {
      const TEntryRelation& relation = entry.Relation(questionEntry->TaskIndex());
      if (relation.IsLinked && !relation.IsPrimary &&
          std::find(letters.begin(), letters.end(), questionEntry->Letter()) == letters.end())
        letters.push_back(questionEntry->Letter());
    }
  }
}

bool TTask::TForecast::TRuleWork::LinkedInQuestion(int32_t position, const TLetter* letter) const {
  const auto& letters = FLinkedLetters[static_cast<size_t>(position)];
  return std::find(letters.begin(), letters.end(), letter) != letters.end();
}

std::unique_ptr<TRealArr> TTask::TForecast::TRuleWork::CalcActivities(TClause& rule) {
  const int32_t n = rule.EntryCount();
  auto activities = std::make_unique<TRealArr>(n);
  TRealArr minimumPresence(n);
  TRealArr presentBefore(n);
  TRealArr absentFrom(n);
  double minimum = 1.0;
  for (int32_t i = 0; i < n; ++i) {
    if (i > 0)
      presentBefore.SetItem(i, presentBefore.GetItem(i - 1) + minimumPresence.GetItem(i - 1));
    const double presence = CalcEntryPresence(rule, i);
    if (minimum > presence) minimum = presence;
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
  const std::vector<int32_t>& partners =
      F.FLinks.SecondaryPartners[static_cast<size_t>(occurrence.TaskIndex())];
  double best = 0.0;
  ForEachClauseRun(FTask, partners, [&](const TClause& clause, size_t first, size_t last) {
    if (clause.Grade() != 0 || &clause == occurrence.Clause()) return;
    double total = 0.0;
    double matched = 0.0;
    for (size_t p = first; p < last; ++p) {
      const TEntry& partner = *FTask.GetEntry(partners[p]);
      const double weight = occurrence.Relation(partner.TaskIndex()).Weight;
      total += weight;
      if (LinkedInQuestion(position, partner.Letter())) matched += weight;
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
void TTask::TForecast::TRuleWork::SpreadEntryExpectation(TEntry& entry, int32_t position,
                                                         double activity) {
  for (TEntry* target : entry.Letter()->Entries()) {
    if (target->Clause()->Grade() == 0) continue;
    const size_t t = static_cast<size_t>(target->TaskIndex());
    if (entry.Relation(target->TaskIndex()).IsPrimary && !F.FHasPrimaryInQuestion[t]) {
      FSum[t] += activity;
      FWeightSum[t] += 1.0;
    }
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
    const double factActivity = FActivity[static_cast<size_t>(fact.Index())];
    targets([&](const TEntry& target) {
      if (LinkedInQuestion(position, target.Letter())) return;
      const size_t t = static_cast<size_t>(target.TaskIndex());
      FSum[t] += factor * (activity * factActivity);
      FWeightSum[t] += factor;
    });
  };
  const std::vector<int32_t>& partners =
      F.FLinks.TopPartners[static_cast<size_t>(entry.TaskIndex())];
  ForEachClauseRun(FTask, partners, [&](const TClause& clause, size_t first, size_t last) {
    if (clause.Grade() != 0) return;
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
// Activity spreading over phrase pairs

// The working relation of a phrase pair, noted as written when it is still untouched.
TClauseRelation& TTask::TForecast::TRuleWork::Pair(int32_t slot, int32_t first, int32_t second) {
  TClauseRelation& relation = FPairs[static_cast<size_t>(slot)];
  if (relation.Activity == 0.0 && !relation.Active && !relation.NextActive)
    FTouched.emplace_back(slot, TClausePair(first, second));
  return relation;
}

void TTask::TForecast::TRuleWork::SpreadRuleActivity(TClause& rule) {
  // Only the pairs written by the previous rule can hold anything; the others are still zero.
  for (const auto& [slot, pair] : FTouched) FPairs[static_cast<size_t>(slot)] = TClauseRelation{};
  FTouched.clear();

  const TClausePair first = Ordered(rule.Index(), F.FQuestion.Index());
  int32_t firstSlot;
  {
    const std::lock_guard lock(F.FCacheMutex);
    firstSlot = F.SlotOf(first);
  }
  if (FPairs.size() <= static_cast<size_t>(firstSlot))
    FPairs.resize(static_cast<size_t>(firstSlot) + 1);
  TClauseRelation& start = Pair(firstSlot, first.first, first.second);
  start.Activity = 1.0;
  start.Active = true;

  // Waves: the active pairs in the order (a, b) of the full scan, each record once. A pair spreads
  // only to pairs before it in that order, so its activity is final for the wave when its turn
  // comes.
  std::vector<std::pair<TClausePair, int32_t>> active{{first, firstSlot}};
  while (!active.empty()) {
    FTask.ThrowIfInterrupted();
    std::sort(active.begin(), active.end());
    FNextActive.clear();
    for (const auto& [pair, slot] : active)
      SpreadPairActivity(*FTask.GetClause(pair.first), *FTask.GetClause(pair.second), slot);
    for (const auto& [pair, slot] : FNextActive) {
      TClauseRelation& relation = FPairs[static_cast<size_t>(slot)];
      relation.Active = true;
      relation.NextActive = false;
    }
    active.swap(FNextActive);
  }

  std::fill(FActivity.begin(), FActivity.end(), 0.0);
  for (const auto& [slot, pair] : FTouched) {
    const double activity = FPairs[static_cast<size_t>(slot)].Activity;
    if (pair.second <= rule.Index()) KeepMax(FActivity[static_cast<size_t>(pair.first)], activity);
    if (pair.first <= rule.Index()) KeepMax(FActivity[static_cast<size_t>(pair.second)], activity);
  }
}

void TTask::TForecast::TRuleWork::SpreadPairActivity(const TClause& x, const TClause& y,
                                                     int32_t slot) {
  TClauseRelation& pair = FPairs[static_cast<size_t>(slot)];
  pair.Active = false;
  const double activity = pair.Activity;
  const TShareList& list = F.SharesOf(x, y, *this);
  if (FPairs.size() < static_cast<size_t>(list.SlotCount))
    FPairs.resize(static_cast<size_t>(list.SlotCount));
  for (const TShare& share : list.Shares) {
    TClauseRelation& relation = Pair(share.Slot, share.First, share.Second);
    if (!relation.NextActive) {
      relation.NextActive = true;
      FNextActive.push_back({{share.First, share.Second}, share.Slot});
    }
    relation.Activity += share.Share * activity;
  }
}

int32_t TTask::TForecast::SlotOf(TClausePair pair) {
  const int64_t key = (static_cast<int64_t>(pair.first) << 32) | pair.second;
  return FSlots.emplace(key, static_cast<int32_t>(FSlots.size())).first->second;
}

// Which earlier phrase pairs the pair (X, Y) passes its activity to, and each one's share, in
// the order of the additions. The shares depend on the links alone, not on the rule, so they are
// worked out once per forecast however often and by whichever rule the pair is spread.
const TTask::TForecast::TShareList& TTask::TForecast::SharesOf(const TClause& x, const TClause& y,
                                                               TRuleWork& work) {
  const int64_t key = (static_cast<int64_t>(x.Index()) << 32) | y.Index();
  {
    const std::lock_guard lock(FCacheMutex);
    const auto cached = FShares.find(key);
    if (cached != FShares.end()) return cached->second;
  }
  std::vector<TPairClauses> all;
  double total = 0.0;
  for (const TEntry* u : x.Entries()) {
    for (const TEntry* v : y.Entries()) {
      const TEntryRelation& relation = u->Relation(v->TaskIndex());
      if (!relation.IsLinked || relation.IsPrimary || relation.IsTail) continue;
      const std::vector<TPairClauses>& earlier = work.CollectEarlierPairs(*u, *v, x, y);
      total += static_cast<double>(earlier.size());
      for (TPairClauses earlierPair : earlier) {
        earlierPair.FWeight = 1.0 / static_cast<double>(earlier.size());
        all.push_back(earlierPair);
      }
    }
  }
  const std::lock_guard lock(FCacheMutex);
  if (const auto cached = FShares.find(key); cached != FShares.end())
    return cached->second;  // another rule worked it out meanwhile, the same way
  // Kept for the other spreadings while the cache fits in the database's memory budget; beyond
  // it the list serves this spreading only.
  const uint64_t bytes = all.size() * sizeof(TShare) + 64;
  const bool keep = FCachedBytes + bytes + FTask.MemoryInUse() <= FTask.MemoryBudget();
  TShareList& list = keep ? FShares[key] : work.FUncachedShares;
  list.Shares.clear();
  list.Shares.reserve(all.size());
  for (const TPairClauses& reached : all) {
    const TClausePair pair = Ordered(reached.FFirst->Index(), reached.FSecond->Index());
    list.Shares.push_back({SlotOf(pair), pair.first, pair.second, reached.FWeight / total});
  }
  list.SlotCount = static_cast<int32_t>(FSlots.size());
  if (keep) FCachedBytes += bytes;
  return list;
}

// The phrase pairs of the secondary links between earlier occurrences of U's symbol (in phrases
// before X) and earlier occurrences of V's symbol (in phrases before Y), each pair once, in the
// order of the occurrences.
const std::vector<TPairClauses>& TTask::TForecast::TRuleWork::CollectEarlierPairs(
    const TEntry& u, const TEntry& v, const TClause& x, const TClause& y) {
  FEarlierPairs.clear();
  ++FCall;
  for (const auto& [first, second] : F.LinkedPhrasesOf(u.Letter(), v.Letter())) {
    if (first >= x.Index()) break;
    if (second >= y.Index()) continue;
    int64_t& taken = FTaken[(static_cast<int64_t>(first) << 32) | second];
    if (taken == FCall) continue;
    taken = FCall;
    FEarlierPairs.emplace_back(FTask.GetClause(first), FTask.GetClause(second), 1.0);
  }
  return FEarlierPairs;
}

// The phrases of every secondary link from an occurrence of Letter (in a stored phrase) to an
// occurrence of Other, in the order of Letter's occurrences and then of Other's.
const std::vector<TClausePair>& TTask::TForecast::LinkedPhrasesOf(const TLetter* letter,
                                                                  const TLetter* other) {
  const std::lock_guard lock(FCacheMutex);
  const auto key = std::make_pair(letter, other);
  const auto cached = FLinkedPhrases.find(key);
  if (cached != FLinkedPhrases.end()) return cached->second;
  std::vector<TClausePair> pairs;
  for (const TEntry* a : letter->Entries()) {
    if (a->Clause() == &FQuestion) break;
    for (const int32_t partner : FLinks.SecondaryPartners[static_cast<size_t>(a->TaskIndex())]) {
      const TEntry& b = *FTask.GetEntry(partner);
      if (b.Letter() == other) pairs.emplace_back(a->Clause()->Index(), b.Clause()->Index());
    }
  }
  return FLinkedPhrases.emplace(key, std::move(pairs)).first->second;
}

// ---------------------------------------------------------------------------------------------
// The driver

std::unique_ptr<TExpectation> TTask::CalcExpectations(const std::string& text,
                                                      const TForecastProgress& progress) {
  auto expectation = std::make_unique<TExpectation>();
  // The question symbol and the question phrase leave the database in every case; freeing the
  // symbol frees its occurrences, the question-symbol entry among them.
  struct TQuestionScope {
    TTask& Task;
    TLetter* Symbol;
    TClause* Phrase = nullptr;
    ~TQuestionScope() {
      delete Symbol;
      if (Phrase) Task.RemoveLastClause();
    }
  } scope{*this, new TLetter(this, QuestionSymbol)};

  scope.Phrase = AddClause(text, 0, true);
  ReserveMemoryFor(1);
  TEntry* questionEntry = new TEntry(scope.Phrase, scope.Symbol);
  TForecast(*this, *scope.Phrase, *questionEntry).SumRuleExpectations(progress);

  // A byte of code 2 in the text is an occurrence of the question symbol, which is freed here:
  // such entries offer nothing.
  for (int32_t k = 0; k < questionEntry->TaskIndex(); ++k) {
    TEntry* entry = GetEntry(k);
    if (entry->Letter() == scope.Symbol) continue;
    expectation->AddOrRaise(entry->Letter(), questionEntry->Relation(k).Weight);
  }
  return expectation;
}
