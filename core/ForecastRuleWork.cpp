// The evaluation of one rule (TTask::TForecast::TRuleWork): the presence of each rule entry's
// symbol, in the question and in the facts; the activities of the rule's entries from it; and the
// rule's expectation of every entry it reaches, in entry order. The forecast calls it for one
// entry or one rule at a time on a worker (TForecast::RulesPresence, TForecast::EvaluateRules); it
// reads the database, which does not change meanwhile, and writes only its own accumulators and,
// for an explanation, the rule's record, whose bytes it counts in the budget first.

#include "core/ForecastRuleWork.h"

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/BrainCore_u.h"
#include "core/ExplanationRecorder.h"
#include "core/LinkIndex.h"
#include "util/MyFunc.h"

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
