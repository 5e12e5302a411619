#pragma once

// The activity spreading of a forecast's rules. Each rule's activity starts at its pair with the
// question and flows, wave after wave, to the phrase pairs reached through the secondary links of
// earlier occurrences of the same symbols; a pair reached again in a later wave spreads its whole
// activity again. Every addition is made in the order the waves define, so every value comes out
// bit for bit as spreading the pairs one by one gives it; what is won is how the additions are
// made: four rules at once (one lane each), the pairs shared among threads, and the pairs a link
// reaches found from the links of its letter pair instead of the occurrences of its symbols.

#include <cstdint>
#include <functional>
#include <vector>

namespace spread_wave {
struct TLink;
}

// The secondary links between stored phrases and those of each rule with the question, as the
// spreading walks them. Phrases are numbered 0 to ClauseCount - 1, the question last; letters
// (symbols) 0 to LetterCount - 1.
class TSpreadGraph {
 public:
  TSpreadGraph(int32_t clauseCount, int32_t letterCount);
  ~TSpreadGraph();
  TSpreadGraph(const TSpreadGraph&) = delete;
  TSpreadGraph& operator=(const TSpreadGraph&) = delete;

  // One end of a secondary link between entries of two stored phrases (or of one): called for
  // every ordered pair of linked entries, the pair of an entry with itself once, ordered by the
  // first entry's place in the database and then by the second's.
  void AddStoredLink(int32_t phrase, int32_t letter, int32_t partnerPhrase, int32_t partnerLetter);
  // Ends the stored links: works out the links of every pair of stored phrases.
  void FinishStoredLinks();
  // Starts the links of a rule (a phrase index) with the question; rules come in their order.
  void BeginRule(int32_t rule);
  // A link of an entry of the rule begun last with an entry of the question, in the order of the
  // rule's entries and then of the question's.
  void AddRuleLink(int32_t ruleLetter, int32_t questionLetter);

  int32_t ClauseCount() const { return FClauseCount; }
  // The bytes the graph holds, and the bytes a spreading on it needs for Workers threads.
  uint64_t Bytes() const;
  uint64_t SpreadingBytes(unsigned workers) const;

 private:
  friend class TSpreadRun;
  struct TPointSet;

  int64_t Slot(int32_t first, int32_t second) const;
  int64_t SlotCount() const;
  int32_t LetterPairOf(int32_t letter, int32_t partnerLetter) const;
  // Points of the letter pair before the first phrase Before (all their second phrases count).
  int64_t CountBefore(int32_t letterPair, int32_t before) const;
  // Gives each of Links (whose LetterPair holds the number of pairs it reaches, by Counts) its
  // share, and drops those that reach nothing.
  static void SetShares(std::vector<spread_wave::TLink>& links, size_t first,
                        const std::vector<int64_t>& counts);

  int32_t FClauseCount;
  int32_t FLetterCount;
  // Letter pair (a * letters + b) -> index of its points, or -1 when it has none.
  std::vector<int32_t> FLetterPairIndex;
  // Per letter pair with points: the phrase pairs (first, second) of its links, sorted and unique.
  std::vector<std::vector<std::pair<int32_t, int32_t>>> FPoints;
  // Raw stored links until FinishStoredLinks: (letter pair, first phrase, second phrase).
  struct TRawLink {
    int32_t LetterPair;
    int32_t First;
    int32_t Second;
  };
  std::vector<TRawLink> FRawLinks;
  // The links of each pair of stored phrases, by slot: LinkBegin[slot] to LinkBegin[slot + 1].
  std::vector<uint32_t> FLinkBegin;
  std::vector<spread_wave::TLink> FLinks;
  // The links of each rule with the question, by rule.
  struct TRuleLinks {
    int32_t Rule;
    std::vector<spread_wave::TLink> Links;
  };
  std::vector<TRuleLinks> FRuleLinks;
};

// What the spreading of a forecast's rules leaves: per rule, every phrase's activity (its
// largest with the phrases up to the rule); and for the last rule the activity of every phrase
// pair it reached (first <= second), in the order of the pairs.
struct TSpreadResult {
  struct TPairActivity {
    int32_t First;
    int32_t Second;
    double Activity;
  };
  std::vector<std::vector<double>> ClauseActivity;
  std::vector<TPairActivity> LastRulePairs;
};

// Called on the calling thread between waves with the number of rules whose spreading is done.
// An exception from it stops the spreading, which then rethrows it.
using TBetweenWaves = std::function<void(int32_t rulesDone)>;

// Spreads the activity of every rule begun in the graph, on up to Workers threads.
TSpreadResult SpreadRuleActivities(const TSpreadGraph& graph, unsigned workers,
                                   const TBetweenWaves& betweenWaves);
