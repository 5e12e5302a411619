// The run of one spreading (SpreadRuleActivities, ActivitySpreading.h): the rules in groups of
// lanes, the gang started on the pool, and each member's course through the groups and their
// waves, meeting the other members after every step they read. A member's failure stops all of
// them at the next meeting, and the first one is rethrown to the caller. Every addition is made
// in the order the waves define, whichever member makes it.

#include "core/spread/ActivitySpreading.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "core/spread/GroupedWave.h"
#include "core/spread/SpreadKernel.h"
#include "core/spread/SpreadRun.h"
#include "util/Gang.h"
#include "util/ThreadSafety.h"

void TSpreadRun::Fail(std::exception_ptr error) {
  const TMutexLock lock(FErrorMutex);
  if (!FError) FError = error;
  FStop = true;
}

bool TSpreadRun::MeetAndGoOn(TSpinBarrier& barrier) {
  barrier.ArriveAndWait([this] { FGoOn = !FStop.load(); });
  return FGoOn;
}

void TSpreadRun::AtWave(unsigned member, int32_t wave, TWavePoint point) {
  if (FHooks && FHooks->AtWave) Attempt([&] { FHooks->AtWave(member, FMemberCount, wave, point); });
}

TSpreadResult TSpreadRun::Run() {
  const unsigned workers = FOptions.Workers;
  const size_t rules = FRules.size();
  FResult.ClauseActivity.assign(rules,
                                std::vector<double>(static_cast<size_t>(G.FClauseCount), 0.0));
  if (rules == 0) return std::move(FResult);
  // The rules' active pairs of one wave mostly lie among those of the latest rule, so a group
  // of many rules costs little more than its latest one: as few groups as the lanes allow.
  const size_t groups = (rules + kMaxLanes - 1) / kMaxLanes;
  FRound.assign(rules, 0);
  for (size_t g = 0, first = 0; g < groups; ++g) {
    const size_t size = (rules - first) / (groups - g);
    TGroup& group = FGroups.emplace_back(
        TGroup{first, size, static_cast<uint32_t>((size + kVectorLanes - 1) / kVectorLanes)});
    for (size_t r = first; r < first + size; ++r) {
      for (size_t earlier = first; earlier < r; ++earlier)
        if (FRules[earlier].Rule == FRules[r].Rule) ++FRound[r];
      group.Rounds = std::max(group.Rounds, FRound[r] + 1);
    }
    first += size;
  }
  for (const TGroup& group : FGroups) {
    FVectors = std::max(FVectors, group.Vectors);
    FGroupFirstWave.push_back(FFirstWaves.size());
    for (uint32_t round = 0; round < group.Rounds; ++round) {
      std::vector<size_t>& pass = FFirstWaves.emplace_back();
      for (size_t r = group.FirstRule; r < group.FirstRule + group.Rules; ++r)
        if (FRound[r] == round) pass.push_back(r);
    }
  }

  for (const TRuleStart& rule : FRules) {
    FRuleLinkBegin.push_back(static_cast<uint32_t>(FRuleLinks.size()));
    FRuleLinks.insert(FRuleLinks.end(), rule.Links.begin(), rule.Links.end());
  }
  FRuleLinkBegin.push_back(static_cast<uint32_t>(FRuleLinks.size()));

  const int64_t slots = G.SlotCount();
  FSlotPairs.reserve(static_cast<size_t>(slots));
  for (int32_t first = 0; first < G.FClauseCount; ++first)
    for (int32_t second = first; second < G.FClauseCount; ++second)
      FSlotPairs.emplace_back(first, second);

  // A member is worth its start when it has a few hundred pairs to itself, and a first phrase at
  // least.
  constexpr int64_t kPairsPerMember = 256;
  const int64_t worth = std::min<int64_t>(slots / kPairsPerMember, G.FClauseCount);
  const unsigned useful =
      static_cast<unsigned>(std::clamp<int64_t>(worth, 1, std::max(1u, workers)));
  const auto member = [this](unsigned member, unsigned members, TSpinBarrier& barrier) {
    if (member == 0) FMemberCount = members;
    barrier.ArriveAndWait();
    Member(member, barrier);
  };
  // The calling thread that is told the progress is no member, so that it is told however long
  // the members take between their meetings.
  if (FOptions.Progress)
    RunGangWhileWaiting(
        useful, member, [this] { TellProgress(); }, FOptions.ProgressInterval);
  else
    RunGang(useful, member);
  {
    const TMutexLock lock(FErrorMutex);
    if (FError) std::rethrow_exception(FError);
  }
  return std::move(FResult);
}

void TSpreadRun::Member(unsigned member, TSpinBarrier& barrier) {
  // The members meet after every step that the others read, and learn there together whether
  // the gang goes on, so that none leaves while the others wait for it.
  if (member == 0)
    Attempt([&] {
      FMembers.resize(FMemberCount);
      DealColumns();
      if (FOptions.Summation == TSummation::Grouped)
        FGrouped = std::make_unique<TGroupedWave>(G, FRules, FRuleLinkBegin, FRuleLinks,
                                                  FFirstWaves, FColumnMember, FColumnLocal,
                                                  FMemberCount, FVectors, FKernel.Grouped);
    });
  if (!MeetAndGoOn(barrier)) return;
  TMemberColumns& me = FMembers[member];
  std::vector<TActiveList> lists;  // the wave's active pairs, member by member
  std::vector<uint32_t> next;
  Attempt([&] {
    Prepare(me, member);
    lists.resize(FMemberCount);
    next.resize(FMemberCount);
  });
  if (!MeetAndGoOn(barrier)) return;
  int32_t wave = 0;
  for (size_t g = 0; g < FGroups.size(); ++g) {
    const TGroup& group = FGroups[g];
    int list = 0;
    Attempt([&] {
      StartGroup(me, group, list);
      if (FGrouped) FGrouped->Listed(member, wave, ListOf(me, list), group.Vectors);
    });
    if (!MeetAndGoOn(barrier)) return;
    for (int32_t groupWave = 0;; ++wave, ++groupWave) {
      size_t active = 0;
      for (unsigned m = 0; m < FMemberCount; ++m) {
        lists[m] = ListOf(FMembers[m], list);
        active += lists[m].Count;
      }
      if (active == 0) break;
      AtWave(member, wave, TWavePoint::Start);
      // How far the spreading is, the part of this wave that member 0 has spread included.
      const bool noting = member == 0 && FOptions.Progress;
      const std::function<void(double)> progress = [&](double part) {
        if (noting) NotePart(part);
      };
      Attempt([&] {
        if (noting) NoteWave(group, g, groupWave, lists.data());
        if (FStop) return;     // the wave is not kept anyway
        if (FGrouped) return;  // spread below, as the members meet within it
        int32_t firstsSpread = 0;
        const auto spreadLists = [&](const TActiveList* waveLists) {
          return spread_wave::Spread(
              {.Vectors = group.Vectors,
               .Lists = waveLists,
               .Members = FMemberCount,
               .ColumnMember = FColumnMember.data(),
               .Phrases = G.FClauseCount,
               .Next = next.data(),
               // The first wave's pairs are the rules' pairs with the question, the later
               // ones' stored pairs.
               .Links = groupWave == 0 ? FRuleLinks.data() : G.FLinks.data(),
               .LetterPairs = me.LetterPairs.data(),
               .Slots = me.Slots.data(),
               .Points = me.Points.data(),
               .Columns = me.Columns.data(),
               .ColumnsBefore = me.ColumnsBefore.data(),
               .Activity = me.Activity.data()->Lane,
               .PlaneLanes = static_cast<size_t>(me.Owned) * kVectorLanes,
               .EarlyReached = me.EarlyReached.data(),
               .ColumnReached = me.ColumnReached.data()},
              FKernel.Exact, [&] {
                // Member 0's own record of the wave, which only it reads.
                const double part =
                    noting ? WorkBeforeFirst(firstsSpread++) / std::max(FWaveWork, 1.0) : 0.0;
                return GoOn(member, wave, part, progress);
              });
        };
        bool spread = spreadLists(lists.data());
        // The pairs of the rules that stand more than once are spread again in further rounds,
        // each from the rules' pairs with the question: a lane receives non-zero shares only in
        // its own round, in the order of its own links, as when spread alone.
        for (uint32_t round = 1; spread && groupWave == 0 && round < group.Rounds; ++round) {
          std::vector<TActiveList> again;
          for (const TMemberColumns& other : FMembers)
            again.push_back({other.Again[round - 1].data(), other.AgainValues[round - 1].data(),
                             static_cast<uint32_t>(other.Again[round - 1].size())});
          spread = spreadLists(again.data());
        }
        if (spread) CollectReached(me, group, 1 - list);
      });
      if (FGrouped) {
        // A first wave spreads its rounds one after the other, each listed once the last is
        // spread.
        for (uint32_t round = 0; round < (groupWave == 0 ? group.Rounds : 1); ++round) {
          if (round > 0) {
            Attempt([&] {
              FGrouped->Listed(member, wave,
                               {me.Again[round - 1].data(), me.AgainValues[round - 1].data(),
                                static_cast<uint32_t>(me.Again[round - 1].size())},
                               group.Vectors);
            });
            if (!MeetAndGoOn(barrier)) return;
          }
          const size_t firstWave =
              groupWave == 0 ? FGroupFirstWave[g] + round : TGroupedWave::kLaterWave;
          if (!SpreadGrouped(me, member, wave, firstWave, barrier, progress)) return;
        }
        Attempt([&] {
          CollectReached(me, group, 1 - list);
          FGrouped->Listed(member, wave + 1, ListOf(me, 1 - list), group.Vectors);
        });
      }
      AtWave(member, wave, TWavePoint::End);
      if (!MeetAndGoOn(barrier)) return;
      list = 1 - list;
    }
    // The members' activities stay until they start the next group, after the meeting.
    Attempt([&] {
      KeepLargestActivities(me, group);
      if (member == 0 && FOptions.LastRulePairs) CollectLastRulePairs(group);
    });
    if (!MeetAndGoOn(barrier)) return;
    if (member == 0) Attempt([&] { CombineLargestActivities(group); });
  }
}

bool TSpreadRun::GoOn(unsigned member, int32_t wave, double part,
                      const std::function<void(double part)>& progress) {
  AtWave(member, wave, TWavePoint::Inside);
  if (FOptions.CheckPoint) FOptions.CheckPoint();
  // A long wave is noted as it goes, not only at its start.
  progress(part);
  return !FStop;
}

bool TSpreadRun::SpreadGrouped(TMemberColumns& me, unsigned member, int32_t wave, size_t firstWave,
                               TSpinBarrier& barrier,
                               const std::function<void(double part)>& progress) {
  const TGroupedWave::TMeet meet = [&](const std::function<void()>& step) {
    Attempt([&] {
      if (!FStop) step();
    });
    AtWave(member, wave, TWavePoint::Meeting);
    return MeetAndGoOn(barrier);
  };
  return FGrouped->Spread(
      member, wave, firstWave,
      {me.Activity.data()->Lane, static_cast<size_t>(me.Owned) * kVectorLanes, me.Reached.data()},
      meet, [&](double part) { return GoOn(member, wave, part, progress); });
}

TSpreadResult SpreadRuleActivities(const TSpreadGraph& graph, const std::vector<TRuleStart>& rules,
                                   const TSpreadOptions& options) {
  return TSpreadRun(graph, rules, options).Run();
}
