// The console tool's arguments: any argument list either parses or is refused as bad usage (no
// other error), a refusal's message is UTF-8 without control characters, and every FILE named
// opens by the very bytes that were given.

#include <algorithm>

#include "cli/Arguments.h"
#include "tests/fuzz/FuzzSupport.h"
#include "text/Encoding.h"
#include "util/Utf8.h"

namespace {

bool IsSafeMessage(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    const size_t length = Utf8SequenceLength(text, at);
    const auto byte = static_cast<uint8_t>(text[at]);
    const bool c1Control = length == 2 && byte == 0xC2 && static_cast<uint8_t>(text[at + 1]) < 0xA0;
    if (length == 0 || byte < 32 || byte == 127 || c1Control) return false;
    at += length;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> arguments(1);
  for (const char c : BytesOf(data, size)) {
    if (c == '\0')
      arguments.emplace_back();
    else
      arguments.back() += c;
  }
  TCliRequest request;
  try {
    request = ParseArguments(arguments);
  } catch (const TUsageError& error) {
    Require(IsSafeMessage(error.what()), "a usage message shows bad bytes escaped");
    return 0;
  }
  const auto given = [&](const QString& file) {
    return std::find(arguments.begin(), arguments.end(), NativeFileName(file)) != arguments.end();
  };
  for (const QString& file : request.DataBaseFiles) Require(given(file), "a --db FILE as given");
  if (request.QuestionsFile)
    Require(given(*request.QuestionsFile), "the --questions FILE as given");
  if (request.Command == TCliCommand::Anketa)
    Require(given(request.AnketaFile), "the anketa FILE as given");
  // A --test FILE is an argument as given, or what follows the first "=" of one (NAME=FILE).
  const auto givenAfterName = [&](const QString& file) {
    const std::string name = NativeFileName(file);
    return given(file) ||
           std::any_of(arguments.begin(), arguments.end(), [&](const std::string& argument) {
             const size_t equals = argument.find('=');
             return equals != std::string::npos && argument.substr(equals + 1) == name;
           });
  };
  for (const TCliRequest::TTestFile& test : request.TestFiles)
    Require(givenAfterName(test.Path), "a --test FILE as given");
  for (const QString& file : request.MergeFiles) Require(given(file), "a shard FILE as given");
  if (request.DetailsFile) Require(given(*request.DetailsFile), "the --details FILE as given");
  return 0;
}
