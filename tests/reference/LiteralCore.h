#pragma once

// A deliberately plain second implementation of the learning core, used only by the tests to check
// the real core (core/) record for record and item for item. Every step is written the slow,
// obvious way: whole-rectangle chains, all n² phrase pairs per spreading wave, letter-pair updates
// over every occurrence pair of the database, nothing cached. It shares no code with core/; the
// small helpers (SafeDivide, KeepMax) are restated here.
//
// Objects are addressed by pointer; relation records by the TaskIndex / phrase index scheme of the
// real core: the record of two entries lives in the row of the later one.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace literal {

constexpr char kStartSymbol = '\x01';
constexpr char kQuestionSymbol = '\x02';

struct EntryRelation {
  double LetterPairWeight = 0.0;
  double Weight = 0.0;
  bool IsPrimary = false;
  bool InPrimaryCross = false;
  bool IsLinked = false;
  bool IsTail = false;
  bool IsTopLetterPair = false;
};

struct ClauseRelation {
  double Activity = 0.0;
  bool Active = false;
  bool NextActive = false;
};

struct Clause;
struct Letter;

struct Entry {
  Clause* clause = nullptr;
  Letter* letter = nullptr;
  int32_t taskIndex = 0;
  std::vector<EntryRelation> relations;  // taskIndex + 1 records; the last is the entry itself
};

struct Letter {
  char code = 0;
  int32_t index = 0;            // letter count when it was created
  std::vector<Entry*> entries;  // occurrences in creation order
};

struct Clause {
  int32_t index = 0;
  int32_t grade = 0;
  double activity = 0.0;
  std::vector<Entry*> entries;
  std::vector<ClauseRelation> relations;  // index + 1 records; the last is the phrase itself
};

struct ExpectationItem {
  const Letter* letter;
  double weight;
};

struct Expectation {
  std::vector<ExpectationItem> items;
  void AddOrRaise(const Letter* letter, double weight);
  void SortByWeight();
};

// What a forecast computed on its way, for checking an explanation of it.
struct ForecastTrace {
  struct Rule {
    int32_t index = 0;  // phrase index
    std::vector<double> presence;
    std::vector<double> activity;
    // Per entry of the database during the forecast: the accumulators and the rule's expectation.
    std::vector<double> sum;
    std::vector<double> weightSum;
    std::vector<double> value;
  };
  std::vector<Rule> rules;
  // Per entry of the question phrase (the question symbol left out): its records with the entries
  // of the stored phrases, by TaskIndex.
  std::vector<std::vector<EntryRelation>> questionRows;
};

class Database {
 public:
  Database() = default;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  Clause* AddClause(const std::string& text, int32_t grade, bool asQuestion);
  // With Trace, also writes down what the forecast computed on its way.
  Expectation CalcExpectations(const std::string& text, ForecastTrace* trace = nullptr);

  int32_t LetterCount() const { return static_cast<int32_t>(letters_.size()); }
  const Letter& GetLetter(int32_t index) const { return *letters_.at(static_cast<size_t>(index)); }
  int32_t ClauseCount() const { return static_cast<int32_t>(clauses_.size()); }
  const Clause& GetClause(int32_t index) const { return *clauses_.at(static_cast<size_t>(index)); }
  int32_t EntryCount() const { return static_cast<int32_t>(entries_.size()); }
  const Entry& GetEntry(int32_t index) const { return *entries_.at(static_cast<size_t>(index)); }

  // The one record shared by the entries of TaskIndex a and b (either order).
  EntryRelation& Relation(int32_t a, int32_t b);
  // The one record shared by the phrases of index a and b (either order).
  ClauseRelation& ClauseRel(int32_t a, int32_t b);
  // The symbols of a phrase, start symbol included.
  std::string Text(const Clause& clause) const;

 private:
  struct RuleAccumulators {
    std::vector<double> sum;
    std::vector<double> weightSum;
  };

  Letter* FindOrAddLetter(char code);
  Letter* CreateLetter(char code);
  Clause* CreateClause(int32_t grade);
  Entry* CreateEntry(Clause* clause, Letter* letter);
  EntryRelation& Rel(const Entry* a, const Entry* b) {
    return Relation(a->taskIndex, b->taskIndex);
  }
  ClauseRelation& Rel(const Clause* a, const Clause* b) { return ClauseRel(a->index, b->index); }
  void RemoveLastClauseAndLetter(Letter* questionLetter);

  // Projection of a new phrase.
  void ProjectNewClause(Clause* c, bool asQuestion);
  void ProjectPair(Clause* p, Clause* c);
  void MarkTailPairs(Clause* p, Clause* c);
  void MarkTopLetterPairs(Clause* p, Clause* c);

  // Forecast.
  Clause* Question() const { return clauses_.back().get(); }
  void SumRuleExpectations(Entry* questionEntry);
  std::vector<double> CalcActivities(Clause* rule);
  double CalcEntryPresence(Entry* e);
  bool IsPresenceCandidate(Entry* s, Entry* e, Clause* c);
  double CalcPresenceValue(Entry* s, Entry* e, Clause* c);
  bool LinkedInQuestion(Entry* e, const Letter* letter);
  void CalcRuleExpectations(Clause* rule, const std::vector<double>& activities,
                            Entry* questionEntry);
  void SpreadRuleActivity(Clause* rule);
  void SpreadPairActivity(Clause* x, Clause* y);
  struct PairClauses {
    Clause* first;
    Clause* second;
    double weight;
  };
  std::vector<PairClauses> CollectEarlierPairs(Entry* u, Entry* v);
  void SpreadEntryExpectation(Entry* e, double x, RuleAccumulators& acc);
  bool HasPrimaryInQuestion(Entry* t);

  std::vector<std::unique_ptr<Letter>> letters_;
  std::vector<std::unique_ptr<Clause>> clauses_;
  std::vector<std::unique_ptr<Entry>> entries_;
  ForecastTrace* trace_ = nullptr;  // while a traced forecast runs
};

}  // namespace literal
