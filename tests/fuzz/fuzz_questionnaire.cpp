// The questionnaire reader and run: any bytes run to the result table without an error escaping,
// and the database ends up with exactly the phrases of the add-mode lines since the last clear
// key, as a separate reading of the control keys finds them.

#include <QCoreApplication>

#include "core/BrainCore_u.h"
#include "commands/CommandContext.h"
#include "text/Cp1251Literal.h"
#include "tests/fuzz/FuzzSupport.h"
#include "commands/questionnaire/Questionnaire.h"
#include "tests/support/RecordingHost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view content = BytesOf(data, size);
  std::vector<TReferencePhrase> expected;
  // Add mode starts off, so phrase lines before the first ";$START_ADD" are not expected in the
  // database.
  bool addMode = false;
  for (const std::string& rawLine : ReferenceLines(content)) {
    const std::string line = ReferenceTrim(rawLine);
    // Keys are matched after trimming and in exact case. A clear empties the list but leaves add
    // mode as it was: after ";$START_ADD", "a", ";$CLEAR", "b+" only "b" with grade 1 is expected.
    if (line == ";$CLEAR")
      expected.clear();
    else if (line == ";$START_ADD")
      addMode = true;
    else if (line == ";$END_ADD")
      addMode = false;
    else if (addMode && !line.empty() && line.front() != ';')
      expected.push_back(ReferencePhrase(line));
  }

  TRecordingHost host;
  TCommandContext context(host);
  const TAnketaResults results = RunAnketaText(context, "fuzz.anc", content);

  Require(results.TableWritten, "the run gets to its result table");
  Require(results.Answers.size() == static_cast<size_t>(results.Total.AskedCount),
          "an answer in the results for every question asked");
  // With 3 answers and 2 groups this asks for 6 lines.
  Require(AnketaJsonLines(results).size() == results.Answers.size() + results.Groups.size() + 1,
          "a JSON line per answer, per row of the table and the total");
  Require(host.Errors.empty(), "no error box");
  Require(!host.Lines.empty() &&
              host.Lines.front() == Cp1251("Проведение анкетирования файлом ") + "fuzz.anc",
          "the run's first line");
  Require(host.Progress.front().Kind == 'S' && host.Progress.back().Kind == 'H',
          "the progress is shown and closed");
  const TTask& task = context.Task();
  // The count has to be checked before the loop: Require aborts on a mismatch, so the index into
  // expected stays in range below.
  Require(task.ClauseCount() == static_cast<int32_t>(expected.size()), "one phrase an added line");
  for (int32_t i = 0; i < task.ClauseCount(); ++i) {
    const TClause& clause = *task.GetClause(i);
    // The first character of the stored text is the start symbol, which the questionnaire line
    // does not have, so it is cut off before comparing.
    Require(TReferencePhrase{clause.Text().substr(1), clause.Grade()} ==
                expected[static_cast<size_t>(i)],
            "the phrase and grade of its line");
  }
  return 0;
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // The object is static because it must outlive this call and serve every later input; Qt also
  // keeps referring to argc and argv.
  static QCoreApplication application(*argc, *argv);
  return 0;
}
