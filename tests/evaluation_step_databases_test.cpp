#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands/evaluation/Evaluation.h"
#include "commands/evaluation/EvaluationOutput.h"
#include "commands/evaluation/EvaluationScore.h"
#include "commands/evaluation/EvaluationShard.h"
#include "commands/evaluation/StepDatabases.h"

// The steps' databases kept between evaluations: found by their phrases, within their memory
// limit, and measuring on them gives the bits of databases built afresh.

namespace {

TEvaluationSettings CurveSettings() {
  TEvaluationSettings settings;
  settings.Training = {"sazbt+", "sczdt", "wbqae+", "sXzYt", "wdqce+", "abcab+"};
  settings.TestSets = {{"test", {"wYqXe", "sazbt", "wdqce", "abcb"}}};
  settings.Steps = 2;
  settings.Baselines = {"ppm:2"};
  settings.Forecast.Threads = 2;
  return settings;
}

// The JSON lines of Report without its costs, which differ from run to run.
std::vector<std::string> CostlessJson(TEvaluationReport report) {
  for (TStepScore& step : report.StepScores) step.Cost = {};
  return EvaluationJsonLines(report);
}

// The shards 1 to Count of Settings, measured on the databases Kept keeps, merged.
std::vector<std::string> MergedJson(const TEvaluationSettings& settings, int32_t count,
                                    TStepDatabases& kept) {
  TEvaluationHooks hooks;
  hooks.StepDatabases = &kept;
  std::vector<TShardText> shards;
  for (int32_t index = 1; index <= count; ++index) {
    const TShard shard{.Index = index, .Count = count};
    shards.push_back({"shard " + std::to_string(index),
                      ShardJson(settings, shard, MeasureEvaluation(settings, shard, hooks))});
  }
  return CostlessJson(ScoreEvaluation(MergeShards(shards)));
}

TEST(StepDatabases, ShardsOnKeptDatabasesGiveTheWholeRunAndBuildEachStepOnce) {
  TStepDatabases kept(uint64_t{1} << 40);
  const TEvaluationSettings settings = CurveSettings();
  EXPECT_EQ(MergedJson(settings, 3, kept), CostlessJson(Evaluate(settings)));
  // A database a step, whichever shard asked for it first; the forecasts made on them since
  // change no bit of the next evaluation's, in either summation order.
  EXPECT_EQ(kept.Count(), 2u);
  for (const TSummation summation : {TSummation::Exact, TSummation::Grouped}) {
    TEvaluationSettings other = settings;
    other.Forecast.Summation = summation;
    other.Top = 2;
    EXPECT_EQ(MergedJson(other, 2, kept), CostlessJson(Evaluate(other)));
  }
  EXPECT_EQ(kept.Count(), 2u);
}

std::vector<TGradedPhrase> Phrases(std::initializer_list<TGradedPhrase> phrases) {
  return phrases;
}

TEST(StepDatabases, KeepsDatabasesByTheirPhrasesAndGradesWithinTheLimit) {
  int builds = 0;
  const auto build = [&builds] {
    ++builds;
    auto task = std::make_unique<TTask>();
    task->AddClause("abc", 1, false);
    return task;
  };
  const std::vector<TGradedPhrase> rule = Phrases({{"abc", 1}});
  const std::vector<TGradedPhrase> fact = Phrases({{"abc", 0}});

  TStepDatabases roomy(uint64_t{1} << 40);
  TTask& first = roomy.For(rule, build);
  EXPECT_EQ(&roomy.For(rule, build), &first);
  roomy.For(fact, build);
  EXPECT_EQ(&roomy.For(rule, build), &first);
  EXPECT_EQ(builds, 2);
  EXPECT_EQ(roomy.Count(), 2u);

  // Without room for more, only the database given last stays.
  TStepDatabases tight(0);
  tight.For(rule, build);
  tight.For(fact, build);
  EXPECT_EQ(tight.Count(), 1u);
  tight.For(rule, build);
  EXPECT_EQ(builds, 5);

  // A build that fails (a break, the memory budget) keeps nothing.
  const auto failing = []() -> std::unique_ptr<TTask> { throw TInterrupted(); };
  EXPECT_THROW(roomy.For(Phrases({{"xyz", 0}}), failing), TInterrupted);
  EXPECT_EQ(roomy.Count(), 2u);
}

// An evaluation's databases take the threads it is given; given none, they take the default
// count, which leaves CPUs to other work as a forecast's does, and not the machine's CPUs fixed.
TEST(StepDatabases, AStepsDatabaseTakesTheThreadsOfItsEvaluation) {
  const struct {
    std::optional<unsigned> Threads;
    bool FollowsLoad;
  } cases[] = {{std::nullopt, true}, {3u, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Threads ? std::to_string(*c.Threads) : "the default count");
    TStepDatabases kept(uint64_t{1} << 40);
    TEvaluationSettings settings = CurveSettings();
    settings.Steps = 1;
    settings.Forecast.Threads = c.Threads;
    TEvaluationHooks hooks;
    hooks.StepDatabases = &kept;
    MeasureEvaluation(settings, TShard{}, hooks);
    ASSERT_EQ(kept.Count(), 1u);
    std::vector<TGradedPhrase> phrases;
    for (const std::string& typed : settings.Training) phrases.push_back(SplitGrade(typed));
    const TTask& database = kept.For(phrases, [] { return std::make_unique<TTask>(); });
    EXPECT_EQ(kept.Count(), 1u);
    EXPECT_EQ(database.WorkersFollowLoad(), c.FollowsLoad);
    if (c.Threads) {
      EXPECT_EQ(database.WorkerLimit(), *c.Threads);
    }
  }
}

}  // namespace
