// The forecast: which symbol comes next after a phrase. The phrase is stored as a question with a
// question symbol after it, every rule writes its expectation of every entry into the question
// symbol's relations, and the sums are collected per symbol.

#include <algorithm>
#include <map>
#include <unordered_map>
#include <utility>

#include "BrainCore_u.h"
#include "LinkIndex.h"
#include "MyFunc.h"

namespace {

// A phrase pair as the activity spreading visits it: the smaller index first.
using TClausePair = std::pair<int32_t, int32_t>;

TClausePair Ordered(int32_t a, int32_t b) { return a <= b ? TClausePair(a, b) : TClausePair(b, a); }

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

// The working state of one forecast, from the question-symbol entry on.
class TTask::TForecast {
 public:
  TForecast(TTask& task, TClause& question, TEntry& questionEntry);
  // Leaves, in the question-symbol entry's relation with each entry, the sum over all rules of
  // their expectations of that entry.
  void SumRuleExpectations();

 private:
  std::unique_ptr<TRealArr> CalcActivities(TClause& rule);
  double CalcEntryPresence(TClause& rule, int32_t position);
  double CalcPresenceInQuestion(TEntry& occurrence, TClause& rule, int32_t position);
  double CalcPresenceInFacts(TEntry& occurrence, int32_t position);
  bool LinkedInQuestion(int32_t position, const TLetter* letter) const;
  void CollectLinkedLetters(TClause& rule);
  void CalcRuleExpectations(TClause& rule, const TRealArr& activities);
  void SpreadRuleActivity(TClause& rule);
  void SpreadPairActivity(TClause& first, TClause& second);
  const std::vector<TPairClauses>& CollectEarlierPairs(const TEntry& u, const TEntry& v,
                                                       const TClause& x, const TClause& y);
  const std::vector<TClausePair>& LinkedPhrasesOf(const TLetter* letter, const TLetter* other);
  void SpreadEntryExpectation(TEntry& entry, int32_t position, double activity);
  TClauseRelation& Touch(int32_t a, int32_t b);

  // A phrase pair reached by spreading a pair, with its share of the spread pair's activity.
  struct TShare {
    TClauseRelation* Relation;
    int32_t First;
    int32_t Second;
    double Share;
  };
  const std::vector<TShare>& SharesOf(const TClause& x, const TClause& y);

  TTask& FTask;
  TClause& FQuestion;
  TEntry& FQuestionEntry;
  const TLinkIndex& FLinks;
  // Per entry: some entry of the question phrase is its primary partner.
  std::vector<bool> FHasPrimaryInQuestion;
  // Per entry of the rule being evaluated: the letters of the question entries it is linked to
  // outside a primary pair.
  std::vector<std::vector<const TLetter*>> FLinkedLetters;
  // Accumulators of the rule being evaluated, per entry.
  std::vector<double> FSum;
  std::vector<double> FWeightSum;
  // Phrase pairs reached in the current wave of the activity spreading.
  std::vector<TClausePair> FNextActive;
  // The shares of each phrase pair spread so far, by (first index << 32 | second index).
  std::unordered_map<int64_t, std::vector<TShare>> FShares;
  // Per pair of letters: the phrases of the secondary links between their stored occurrences.
  std::map<std::pair<const TLetter*, const TLetter*>, std::vector<TClausePair>> FLinkedPhrases;
  // CollectEarlierPairs' result, and its phrase pairs already taken (by stamp, per phrase pair).
  std::vector<TPairClauses> FEarlierPairs;
  std::vector<int32_t> FSeen;
  int32_t FSeenStamp = 0;
};

TTask::TForecast::TForecast(TTask& task, TClause& question, TEntry& questionEntry)
    : FTask(task),
      FQuestion(question),
      FQuestionEntry(questionEntry),
      FLinks(*task.FLinks),
      FHasPrimaryInQuestion(static_cast<size_t>(task.EntryCount()), false),
      FSum(static_cast<size_t>(task.EntryCount()), 0.0),
      FWeightSum(static_cast<size_t>(task.EntryCount()), 0.0),
      FSeen(static_cast<size_t>(task.ClauseCount()) * static_cast<size_t>(task.ClauseCount()), 0) {
  // Every record with a question entry lies in the row of that entry or of a later one.
  const int32_t firstQuestionEntry = question.GetEntry(0)->TaskIndex();
  for (TEntry* entry : question.Entries()) {
    for (int32_t k = 0; k <= entry->TaskIndex(); ++k) {
      if (!entry->Relation(k).IsPrimary) continue;
      FHasPrimaryInQuestion[static_cast<size_t>(k)] = true;
      if (k >= firstQuestionEntry) FHasPrimaryInQuestion[static_cast<size_t>(entry->TaskIndex())] = true;
    }
  }
}

void TTask::TForecast::SumRuleExpectations() {
  const int32_t entries = FTask.EntryCount();
  std::vector<double> sums(static_cast<size_t>(entries), 0.0);
  for (int32_t c = 0; c < FTask.ClauseCount(); ++c) {
    TClause& rule = *FTask.GetClause(c);
    if (rule.Grade() == 0) continue;
    CollectLinkedLetters(rule);
    const std::unique_ptr<TRealArr> activities = CalcActivities(rule);
    CalcRuleExpectations(rule, *activities);
    for (int32_t k = 0; k < entries; ++k) {
      TEntryRelation& relation = FQuestionEntry.Relation(k);
      sums[static_cast<size_t>(k)] += relation.Weight;
      relation.Weight = 0.0;
    }
  }
  for (int32_t k = 0; k < entries; ++k)
    FQuestionEntry.Relation(k).Weight = sums[static_cast<size_t>(k)];
}

// ---------------------------------------------------------------------------------------------
// Activities of a rule's entries, from the presence of their symbols in the question

void TTask::TForecast::CollectLinkedLetters(TClause& rule) {
  FLinkedLetters.assign(static_cast<size_t>(rule.EntryCount()), {});
  for (int32_t position = 0; position < rule.EntryCount(); ++position) {
    TEntry& entry = *rule.GetEntry(position);
    auto& letters = FLinkedLetters[static_cast<size_t>(position)];
    for (TEntry* questionEntry : FQuestion.Entries()) {
      const TEntryRelation& relation = entry.Relation(questionEntry->TaskIndex());
      if (relation.IsLinked && !relation.IsPrimary &&
          std::find(letters.begin(), letters.end(), questionEntry->Letter()) == letters.end())
        letters.push_back(questionEntry->Letter());
    }
  }
}

bool TTask::TForecast::LinkedInQuestion(int32_t position, const TLetter* letter) const {
  const auto& letters = FLinkedLetters[static_cast<size_t>(position)];
  return std::find(letters.begin(), letters.end(), letter) != letters.end();
}

std::unique_ptr<TRealArr> TTask::TForecast::CalcActivities(TClause& rule) {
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
double TTask::TForecast::CalcEntryPresence(TClause& rule, int32_t position) {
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

double TTask::TForecast::CalcPresenceInQuestion(TEntry& occurrence, TClause& rule,
                                                int32_t position) {
  TEntry& ruleEntry = *rule.GetEntry(position);
  double total = 0.0;
  double matched = 0.0;
  for (TEntry* entry : FQuestion.Entries()) {
    const TEntryRelation& relation = occurrence.Relation(entry->TaskIndex());
    const double weight = relation.Weight;
    if (&occurrence == &ruleEntry) {
      CheckOrHalt(&FQuestion == FTask.GetEntry(FTask.EntryCount() - 1)->Clause(),
                  "CalcPresenceValue => For RuleEntry, CompareClause should be equal to Question");
      if (relation.IsLinked &&
          ((relation.IsPrimary && occurrence.Letter() == entry->Letter()) || !relation.IsTail)) {
        total += weight;
        matched += weight;
      }
    } else {
      if (relation.InPrimaryCross || !relation.IsLinked) continue;
      total += weight;
      if (LinkedInQuestion(position, entry->Letter())) matched += weight;
    }
  }
  return SafeDivide(matched, total);
}

// The best presence value of a fact's occurrence against the other facts: per fact, the weighted
// share of its secondary partners there whose symbols the rule entry is linked to in the question.
// Facts without partners give 0 and cannot raise the best.
double TTask::TForecast::CalcPresenceInFacts(TEntry& occurrence, int32_t position) {
  const std::vector<int32_t>& partners =
      FLinks.SecondaryPartners[static_cast<size_t>(occurrence.TaskIndex())];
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

void TTask::TForecast::CalcRuleExpectations(TClause& rule, const TRealArr& activities) {
  CheckOrHalt(rule.EntryCount() == activities.HighIndex() + 1,
              "TTask.CalcRuleExpectations => Wrong pair Rule-Activities");
  SpreadRuleActivity(rule);

  std::unordered_map<const TLetter*, double> largest;
  for (int32_t j = 0; j < rule.EntryCount(); ++j) {
    double& slot = largest[rule.GetEntry(j)->Letter()];
    if (activities.GetItem(j) > slot) slot = activities.GetItem(j);
  }
  std::fill(FSum.begin(), FSum.end(), 0.0);
  std::fill(FWeightSum.begin(), FWeightSum.end(), 0.0);
  for (int32_t k = 0; k < rule.EntryCount(); ++k) {
    TEntry& entry = *rule.GetEntry(k);
    if (activities.GetItem(k) == largest[entry.Letter()])
      SpreadEntryExpectation(entry, k, activities.GetItem(k));
  }
  for (int32_t k = 0; k < FTask.EntryCount(); ++k)
    FQuestionEntry.Relation(k).Weight =
        SafeDivide(FSum[static_cast<size_t>(k)], FWeightSum[static_cast<size_t>(k)]);
}

// Each entry receives at most one contribution per call, so the phrases may be visited in any
// order: directly the rule occurrences of the symbol, then the facts through top letter pairs.
void TTask::TForecast::SpreadEntryExpectation(TEntry& entry, int32_t position, double activity) {
  for (TEntry* target : entry.Letter()->Entries()) {
    if (target->Clause()->Grade() == 0) continue;
    const size_t t = static_cast<size_t>(target->TaskIndex());
    if (entry.Relation(target->TaskIndex()).IsPrimary && !FHasPrimaryInQuestion[t]) {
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
    targets([&](const TEntry& target) {
      if (LinkedInQuestion(position, target.Letter())) return;
      const size_t t = static_cast<size_t>(target.TaskIndex());
      FSum[t] += factor * (activity * fact.Activity());
      FWeightSum[t] += factor;
    });
  };
  const std::vector<int32_t>& partners =
      FLinks.TopPartners[static_cast<size_t>(entry.TaskIndex())];
  ForEachClauseRun(FTask, partners, [&](const TClause& clause, size_t first, size_t last) {
    if (clause.Grade() != 0) return;
    spreadInFact(clause, [&](auto visit) {
      for (size_t p = first; p < last; ++p) visit(*FTask.GetEntry(partners[p]));
    });
  });
  spreadInFact(FQuestion, [&](auto visit) {
    for (const TEntry* target : FQuestion.Entries())
      if (entry.Relation(target->TaskIndex()).IsTopLetterPair) visit(*target);
  });
}

// ---------------------------------------------------------------------------------------------
// Activity spreading over phrase pairs

TClauseRelation& TTask::TForecast::Touch(int32_t a, int32_t b) {
  TClauseRelation& relation = FTask.GetClause(a)->Relation(b);
  if (relation.Activity == 0.0 && !relation.Active && !relation.NextActive)
    FTask.FTouchedClausePairs.push_back(Ordered(a, b));
  return relation;
}

void TTask::TForecast::SpreadRuleActivity(TClause& rule) {
  // Only the pairs touched by earlier spreadings can hold anything; the others are still zero.
  for (const auto& [a, b] : FTask.FTouchedClausePairs)
    if (b < FTask.ClauseCount()) FTask.GetClause(a)->Relation(b) = TClauseRelation{};
  FTask.FTouchedClausePairs.clear();

  TClauseRelation& start = Touch(rule.Index(), FQuestion.Index());
  start.Activity = 1.0;
  start.Active = true;

  // Waves: the active pairs in the order (a, b) of the full scan, each record once.
  std::vector<TClausePair> active{Ordered(rule.Index(), FQuestion.Index())};
  while (!active.empty()) {
    std::sort(active.begin(), active.end());
    FNextActive.clear();
    for (const auto& [a, b] : active) SpreadPairActivity(*FTask.GetClause(a), *FTask.GetClause(b));
    for (const auto& [a, b] : FNextActive) {
      TClauseRelation& relation = FTask.GetClause(a)->Relation(b);
      relation.Active = true;
      relation.NextActive = false;
    }
    active.swap(FNextActive);
  }

  for (TClause* clause : *FTask.FClauses) clause->FActivity = 0.0;
  for (const auto& [a, b] : FTask.FTouchedClausePairs) {
    const double activity = FTask.GetClause(a)->Relation(b).Activity;
    if (b <= rule.Index()) KeepMax(FTask.GetClause(a)->FActivity, activity);
    if (a <= rule.Index()) KeepMax(FTask.GetClause(b)->FActivity, activity);
  }
}

void TTask::TForecast::SpreadPairActivity(TClause& x, TClause& y) {
  TClauseRelation& pair = x.Relation(y.Index());
  pair.Active = false;
  const double activity = pair.Activity;
  for (const TShare& share : SharesOf(x, y)) {
    TClauseRelation& relation = *share.Relation;
    if (relation.Activity == 0.0 && !relation.Active && !relation.NextActive)
      FTask.FTouchedClausePairs.push_back({share.First, share.Second});
    if (!relation.NextActive) {
      relation.NextActive = true;
      FNextActive.push_back({share.First, share.Second});
    }
    relation.Activity += share.Share * activity;
  }
}

// Which earlier phrase pairs the pair (X, Y) passes its activity to, and each one's share, in
// the order of the additions. The shares depend on the links alone, not on the rule, so they are
// worked out once per forecast however often the pair is spread. The phrase relations stay where
// they are while the forecast runs, so each share keeps its target's address.
const std::vector<TTask::TForecast::TShare>& TTask::TForecast::SharesOf(const TClause& x,
                                                                         const TClause& y) {
  const int64_t key = (static_cast<int64_t>(x.Index()) << 32) | y.Index();
  const auto cached = FShares.find(key);
  if (cached != FShares.end()) return cached->second;

  std::vector<TPairClauses> all;
  double total = 0.0;
  for (const TEntry* u : x.Entries()) {
    for (const TEntry* v : y.Entries()) {
      const TEntryRelation& relation = u->Relation(v->TaskIndex());
      if (!relation.IsLinked || relation.IsPrimary || relation.IsTail) continue;
      const std::vector<TPairClauses>& earlier = CollectEarlierPairs(*u, *v, x, y);
      total += static_cast<double>(earlier.size());
      for (TPairClauses earlierPair : earlier) {
        earlierPair.FWeight = 1.0 / static_cast<double>(earlier.size());
        all.push_back(earlierPair);
      }
    }
  }
  std::vector<TShare> shares;
  shares.reserve(all.size());
  for (const TPairClauses& reached : all) {
    const auto [first, second] = Ordered(reached.FFirst->Index(), reached.FSecond->Index());
    shares.push_back({&FTask.GetClause(first)->Relation(second), first, second,
                      reached.FWeight / total});
  }
  return FShares.emplace(key, std::move(shares)).first->second;
}

// The phrase pairs of the secondary links between earlier occurrences of U's symbol (in phrases
// before X) and earlier occurrences of V's symbol (in phrases before Y), each pair once, in the
// order of the occurrences.
const std::vector<TPairClauses>& TTask::TForecast::CollectEarlierPairs(const TEntry& u,
                                                                       const TEntry& v,
                                                                       const TClause& x,
                                                                       const TClause& y) {
  FEarlierPairs.clear();
  if (++FSeenStamp == 0) {  // the stamps wrapped around: forget them all
    std::fill(FSeen.begin(), FSeen.end(), 0);
    FSeenStamp = 1;
  }
  const size_t phrases = static_cast<size_t>(FTask.ClauseCount());
  for (const auto& [first, second] : LinkedPhrasesOf(u.Letter(), v.Letter())) {
    if (first >= x.Index()) break;
    if (second >= y.Index()) continue;
    int32_t& seen = FSeen[static_cast<size_t>(first) * phrases + static_cast<size_t>(second)];
    if (seen == FSeenStamp) continue;
    seen = FSeenStamp;
    FEarlierPairs.emplace_back(FTask.GetClause(first), FTask.GetClause(second), 1.0);
  }
  return FEarlierPairs;
}

// The phrases of every secondary link from an occurrence of Letter (in a stored phrase) to an
// occurrence of Other, in the order of Letter's occurrences and then of Other's.
const std::vector<TClausePair>& TTask::TForecast::LinkedPhrasesOf(
    const TLetter* letter, const TLetter* other) {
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

std::unique_ptr<TExpectation> TTask::CalcExpectations(const std::string& text) {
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
  TForecast(*this, *scope.Phrase, *questionEntry).SumRuleExpectations();

  // A byte of code 2 in the text is an occurrence of the question symbol, which is freed here:
  // such entries offer nothing.
  for (int32_t k = 0; k < questionEntry->TaskIndex(); ++k) {
    TEntry* entry = GetEntry(k);
    if (entry->Letter() == scope.Symbol) continue;
    expectation->AddOrRaise(entry->Letter(), questionEntry->Relation(k).Weight);
  }
  return expectation;
}
