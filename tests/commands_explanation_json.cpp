// The explanation's JSON line, written piece by piece: the pieces make one object, and the writing
// stops at once when a write fails or the break request is raised.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <string>
#include <vector>

#include "commands/results/ExplanationJson.h"
#include "core/BrainCore_u.h"
#include "core/Explanation.h"

namespace {

TExplanation ExplanationOfAbc() {
  TTask task(TTask::DefaultMemoryBudget(1));
  task.SetWorkerLimit(1);
  task.AddClause("abcdef", 1, false);
  task.AddClause("abxy", 0, false);
  TExplanation explanation;
  task.CalcExpectations("abc", {}, {}, &explanation);
  return explanation;
}

std::vector<std::string> PiecesOf(const TExplanation& explanation) {
  std::vector<std::string> pieces;
  EXPECT_TRUE(WriteExplanationJson(explanation, [&](const std::string& piece) {
    pieces.push_back(piece);
    return true;
  }));
  return pieces;
}

TEST(ExplanationJsonTest, ThePiecesMakeOneObjectOfEveryPart) {
  const std::vector<std::string> pieces = PiecesOf(ExplanationOfAbc());
  std::string line;
  for (const std::string& piece : pieces) line += piece;
  QJsonParseError error{};
  const QJsonObject object =
      QJsonDocument::fromJson(QByteArray::fromStdString(line), &error).object();
  ASSERT_EQ(error.error, QJsonParseError::NoError) << line;
  EXPECT_EQ(object.keys(), (QStringList{"alignments", "items", "phrases", "question", "rules"}));
  EXPECT_EQ(object["items"].toArray().size(), 3);
  EXPECT_EQ(object["phrases"].toArray().size(), 3);     // the question last
  EXPECT_EQ(object["alignments"].toArray().size(), 2);  // one per stored phrase
  // An item, a rule, a phrase and an alignment a piece at least, so that none waits for all.
  EXPECT_GE(pieces.size(), 3u + 1u + 3u + 2u);
}

// Whichever piece fails or finds the break request raised, not one more is made.
TEST(ExplanationJsonTest, WritingStopsAtTheFailedPieceOrAtTheBreakRequest) {
  const TExplanation explanation = ExplanationOfAbc();
  const size_t count = PiecesOf(explanation).size();
  for (size_t last = 1; last <= count; ++last) {
    SCOPED_TRACE(last);
    size_t written = 0;
    const bool failedWhole =
        WriteExplanationJson(explanation, [&](const std::string&) { return ++written < last; });
    EXPECT_EQ(failedWhole, false);
    EXPECT_EQ(written, last) << "a write after the failed one";
    TBreakRequest breakRequest;
    written = 0;
    const bool brokenWhole = WriteExplanationJson(
        explanation,
        [&](const std::string&) {
          if (++written == last) breakRequest.Raise();
          return true;
        },
        &breakRequest);
    EXPECT_EQ(brokenWhole, last == count);
    EXPECT_EQ(written, last) << "a piece after the break request";
  }
}

}  // namespace
