// The summation order of the answer parameters ("Быстрое суммирование" in the window) reaches
// every command that forecasts.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "commands/CommandContext.h"
#include "commands/Listings.h"
#include "commands/PhraseCommands.h"
#include "commands/questionnaire/Questionnaire.h"
#include "tests/support/RecordingHost.h"
#include "commands/selfcheck/SelfCheck.h"

namespace {

struct TForecastingCommand {
  const char* Name;
  std::function<void(TCommandContext&)> Run;
};

const TForecastingCommand kForecastingCommands[] = {
    {"forecast", [](TCommandContext& context) { ShowExpectationsCommand(context, "ab"); }},
    {"explanation", [](TCommandContext& context) { ExplainForecastCommand(context, "ab"); }},
    {"continuation", [](TCommandContext& context) { ContinuePhrase(context, "ab"); }},
    {"questionnaire's answer", [](TCommandContext& context) { AnswerQuestion(context, "ab"); }},
    {"questionnaire run",
     [](TCommandContext& context) {
       RunAnketaText(context, "q.anc", "ab\r\nabcdef\r\nb\r\nbc\r\n");
     }},
    {"self-check",
     [](TCommandContext& context) { SelfCheckCommand(context, TReportForm::Summary); }},
};

TSummation OtherOrder(TSummation order) {
  return order == TSummation::Exact ? TSummation::Grouped : TSummation::Exact;
}

const char* NameOf(TSummation order) {
  return order == TSummation::Exact ? "exact" : "grouped";
}

// Whatever order the database forecast in before, the command leaves it forecasting in the order
// of the answer parameters, its other forecast options kept. (That the order is taken as the
// command starts, and is the order its forecasts sum in, the continuation's and the window's tests
// show.)
TEST(AnswerSummation, EveryCommandThatForecastsTakesTheOrderOfTheAnswerParameters) {
  for (const TForecastingCommand& command : kForecastingCommands) {
    for (const TSummation order : {TSummation::Exact, TSummation::Grouped}) {
      SCOPED_TRACE(std::string(command.Name) + ", " + NameOf(order));
      TRecordingHost host;
      TCommandContext context(host);
      context.Task().AddClause("abcdef", 1, false);
      context.Task().SetForecastOptions({.Summation = OtherOrder(order), .GroupedFrom = 0});
      host.Answer.Summation = order;
      command.Run(context);
      EXPECT_TRUE(host.Errors.empty());
      EXPECT_EQ(context.Task().ForecastOptions().Summation, order);
      EXPECT_EQ(context.Task().ForecastOptions().GroupedFrom, 0);
    }
  }
}

}  // namespace
