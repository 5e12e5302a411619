// The database file reader and loader: any bytes load without an error escaping, and the loaded
// database holds exactly the phrases that a separate reading of the lines finds, in order.

#include <QCoreApplication>

#include "core/BrainCore_u.h"
#include "commands/CommandContext.h"
#include "commands/dbfile/DbFile.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/support/RecordingHost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view content = BytesOf(data, size);
  std::vector<TReferencePhrase> expected;
  size_t comments = 0;
  for (const std::string& rawLine : ReferenceLines(content)) {
    const std::string line = ReferenceTrim(rawLine);
    if (line.empty()) continue;
    if (line.front() == ';')
      ++comments;
    else
      expected.push_back(ReferencePhrase(line));
  }

  TRecordingHost host;
  host.Phrase = "typed";
  TCommandContext context(host);
  LoadDataBaseText(context, "fuzz.txt", content, {.Append = false, .Echo = false});

  const TTask& task = context.Task();
  Require(task.ClauseCount() == static_cast<int32_t>(expected.size()), "one phrase a phrase line");
  for (int32_t i = 0; i < task.ClauseCount(); ++i) {
    const TClause& clause = *task.GetClause(i);
    Require(!clause.Text().empty() && clause.Text().front() == StartSymbol, "start symbol first");
    Require(TReferencePhrase{clause.Text().substr(1), clause.Grade()} ==
                expected[static_cast<size_t>(i)],
            "the phrase and grade of its line");
  }
  // The clear command's line and footer, the file line, the line of a NUL byte that ends the
  // text, one line a comment, the count, a footer.
  const size_t nulLine = content.find('\0') == std::string_view::npos ? 0 : 1;
  Require(host.Lines.size() == comments + nulLine + 5,
          "the log has a line per comment, and one for a NUL byte");
  Require(host.Phrase == "typed", "the phrase field is given back");
  Require(host.Progress.empty() || host.Progress.back().Kind == 'H', "the progress is closed");
  return 0;
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static QCoreApplication application(*argc, *argv);
  return 0;
}
