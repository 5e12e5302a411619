#pragma once

// The activity spreading of a forecast's rules. Each rule's activity starts at its pair with the
// question and flows, wave after wave, to the phrase pairs reached through the secondary links of
// earlier occurrences of the same symbols; a pair reached again in a later wave spreads its whole
// activity again. Every addition is made in the order the waves define, so every value comes out
// bit for bit as spreading the pairs one by one gives it; what is won is how the additions are
// made: many rules at once (a lane each, four lanes to a vector), the pairs shared among threads,
// and the pairs a link reaches found from the links of its letter pair instead of the occurrences
// of its symbols.
//
// Terms of the spreading:
// - pair: a pair of phrases (X, Y), X <= Y, with one activity per rule; active in a wave when it
//   spreads in it.
// - point: a secondary link between entries of two stored phrases, seen from its letter pair: the
//   phrase pair (p, q) it joins. A link of an active pair (X, Y) reaches the points (p, q) of its
//   letter pair with p < X and q < Y, and adds its share of the pair's activity to their pairs.
// - member: one thread of the spreading's gang. A member owns whole columns of pairs, adds to them
//   alone, and keeps the points that reach them.
// - column: the pairs of one second phrase, which one member owns; and likewise the points of a
//   letter pair that stand for pairs of that column (the later of p and q is its second phrase):
//   first its upper points (p <= q) by first phrase p, which reach an active pair (X, Y) with
//   p < X <= q < Y, then its lower ones.
// - early point: a point whose phrases both come before the active pair's first phrase X, so that
//   it reaches the pair whatever its second phrase; a member keeps the points of a letter pair
//   once, column after column, so that the early points an active pair reaches are a beginning of
//   them, and column slots that tell where each column begins.
// - lane: the activity of a pair in one rule; up to 32 rules spread side by side.
// - plane: a member's activities of one vector of four lanes, for all its pairs one after another.
//
// That is the exact order of summation. In the grouped one (GroupedWave.h) the same pairs spread in
// the same waves, but the shares that reach the points of one letter pair are summed per point
// first, and then added to their pairs.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/spread/SpreadWave.h"
#include "core/spread/Summation.h"

class TLetter;

// The secondary links between entries of the stored phrases, as the spreading walks them: for each
// letter pair, the phrase pairs its links join (points), and for each pair of stored phrases, its
// links with their shares. They change only when a phrase is stored, so a database keeps them from
// one forecast to the next. Phrases are numbered 0 to ClauseCount - 1, the question last.
class TSpreadGraph {
 public:
  explicit TSpreadGraph(int32_t clauseCount);
  ~TSpreadGraph();
  TSpreadGraph(const TSpreadGraph&) = delete;
  TSpreadGraph& operator=(const TSpreadGraph&) = delete;

  // Makes room for Count calls of AddStoredLink.
  void ReserveStoredLinks(size_t count);
  // One end of a secondary link between entries of two stored phrases (or of one): called for
  // every ordered pair of linked entries, the pair of an entry with itself once, ordered by the
  // first entry's place in the database and then by the second's.
  void AddStoredLink(int32_t phrase, const TLetter* letter, int32_t partnerPhrase,
                     const TLetter* partnerLetter);
  // Ends the stored links: works out the links of every pair of stored phrases, calling
  // CheckPoint every few milliseconds of work (it throws to break the work off; the graph is
  // of no use then).
  void FinishStoredLinks(const std::function<void()>& checkPoint = {});

  // A link of an entry of a rule with an entry of the question: their letters.
  struct TLetterPair {
    const TLetter* Rule;
    const TLetter* Question;
  };
  // The links of the rule's pair with the question, from the letters of its linked entry pairs in
  // order (the rule's entries, then the question's), with their shares.
  std::vector<spread_wave::TLink> RuleLinks(int32_t rule,
                                            const std::vector<TLetterPair>& letters) const;

  int32_t ClauseCount() const { return FClauseCount; }
  // The bytes the graph holds, and the most a spreading of Rules rules on it in the given order
  // needs besides, on up to Workers members.
  uint64_t Bytes() const;
  uint64_t SpreadingBytes(unsigned workers, size_t rules, TSummation summation) const;

 private:
  friend class TSpreadRun;
  friend class TGroupedWave;

  int64_t Slot(int32_t first, int32_t second) const;
  int64_t SlotCount() const;
  // The points of a letter pair, or -1 when it has none.
  int32_t LetterPairOf(const TLetter* letter, const TLetter* partnerLetter) const;
  // Points of the letter pair before the first phrase Before (all their second phrases count).
  int64_t CountBefore(int32_t letterPair, int32_t before) const;
  // Writes to Out each of Count Links (Links[l] reaching Counts[l] pairs) with its share, but
  // those that reach nothing, and gives how many it wrote; Out may be Links.
  static size_t SetShares(const spread_wave::TLink* links, const int64_t* counts, size_t count,
                          spread_wave::TLink* out);

  struct TLetterPairHash {
    size_t operator()(const std::pair<const TLetter*, const TLetter*>& pair) const;
  };

  int32_t FClauseCount;
  std::unordered_map<std::pair<const TLetter*, const TLetter*>, int32_t, TLetterPairHash>
      FLetterPairIndex;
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
};

// The start of a rule's spreading: the rule (a phrase index) and the links of its pair with the
// question. In the exact order a rule may start more than once, with other links (as the
// question would be another text), and each start spreads as if alone; in the grouped order once.
struct TRuleStart {
  int32_t Rule;
  std::vector<spread_wave::TLink> Links;
};

// What the spreading of rules leaves: per start, every phrase's activity (its largest with the
// phrases up to the rule); and, when asked, for each start of the last start's rule (the last
// rule), in the order of the starts, the activity of every phrase pair it reached (first <=
// second), in the order of the pairs.
struct TSpreadResult {
  struct TPairActivity {
    int32_t First;
    int32_t Second;
    double Activity;
  };
  std::vector<std::vector<double>> ClauseActivity;
  std::vector<std::vector<TPairActivity>> LastRulePairs;
};

// Where a member of the spreading's gang stands in a wave: at its start, at each of its check
// points inside the wave (before it spreads from the next first phrase, or sweeps the next part of
// a list in the grouped order), before a meeting within the wave (only the grouped order has
// those), at its end.
enum class TWavePoint { Start, Inside, Meeting, End };

// Ways for tests to steer the members of the spreading's gang; the program sets none.
struct TSpreadHooks {
  // Called by every member at the start of each wave, before it spreads its part, at each check
  // point inside it, in the grouped order before each meeting within the wave, and at the end,
  // after its part (and, for member 0, the call between waves), before the members meet; also
  // when the member failed meanwhile. Wave counts the waves of the whole spreading from 0. An
  // exception from it fails the member as any other failure does.
  std::function<void(unsigned member, unsigned members, int32_t wave, TWavePoint point)> AtWave;
  // The kernel to spread with, by its name among AvailableKernels() (SpreadKernel.h), instead of
  // the fastest one this processor runs; empty for that one.
  std::string Kernel = {};
};

// How far a spreading is, in its work: each addition of a share to a vector of four lanes (an
// active pair's link makes one per point it reaches and vector it spreads; in the grouped order,
// which sums the shares per point first, a link counts as summed into and read out of trees over
// the phrases). Done is the work of the waves spread so far, the part of the wave at hand that
// member 0 has spread included; Expected what the whole spreading is reckoned to take: the waves
// spread and at hand, and those to come. A wave reaches only pairs below its active pairs in both
// phrases, so the waves after one whose active pairs go up to the phrases F and S reach at most,
// in the j-th, the pairs up to F - j and S - j; they are reckoned to reach those as densely as
// the wave at hand reached the pairs up to F and S, from the work of every stored pair, which its
// links tell before anything spreads. Expected is 0 until a wave after the rules' first has
// started, and never below Done.
struct TSpreadProgress {
  double Done;
  double Expected;
};

struct TSpreadOptions {
  unsigned Workers = 1;
  // The order in which the shares are summed.
  TSummation Summation = TSummation::Exact;
  // Also give the pair activities of the last rule's starts.
  bool LastRulePairs = false;
  // Told on the calling thread how far the spreading is, about every ProgressInterval while it
  // runs, however long its waves: the calling thread is then none of the gang's members, but
  // waits for them (unless the pool has no thread to give, when it spreads alone and is told
  // nothing). Member 0 notes the progress at the start of each wave and at its check points.
  std::function<void(const TSpreadProgress&)> Progress;
  std::chrono::milliseconds ProgressInterval{25};
  // Called on every member's thread at check points inside each wave, about every few
  // milliseconds of work; it throws to break the spreading off.
  std::function<void()> CheckPoint;
  const TSpreadHooks* Hooks = nullptr;
};

// Spreads the activity of the rules (in rule order) on up to Options.Workers threads. Every
// failure of a member (an exception, one from Progress, CheckPoint or the hooks among them) stops
// all members at the next meeting of the gang, and the first one is rethrown here.
TSpreadResult SpreadRuleActivities(const TSpreadGraph& graph, const std::vector<TRuleStart>& rules,
                                   const TSpreadOptions& options);
