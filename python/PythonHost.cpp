/*
 * Keeps what a command shows until the Python module fetches it. Taking a value, or answering the
 * save dialog, moves it out with std::exchange and leaves the member empty. An explanation's JSON
 * replaces the stored one only when it was written whole.
 */
#include "python/PythonHost.h"

#include <dlfcn.h>

#include <utility>

#include "text/Encoding.h"
#include "core/Explanation.h"
#include "commands/results/ExplanationJson.h"

std::vector<QString> TPythonHost::TakeMessages() {
  return std::exchange(FMessages, {});
}

std::optional<std::string> TPythonHost::TakeExplanationJson() {
  return std::exchange(FExplanationJson, std::nullopt);
}

void TPythonHost::LogClear() {
  FLineCount = 0;
  FLastLine.clear();
}

void TPythonHost::LogAddLine(const std::string& line) {
  ++FLineCount;
  FLastLine = line;
}

void TPythonHost::ShowExplanation(std::unique_ptr<TExplanation> explanation) {
  std::string json;
  const bool whole = WriteExplanationJson(
      *explanation,
      [&json](const std::string& piece) {
        json += piece;
        return true;
      },
      FBreakRequest);
  if (whole) FExplanationJson = std::move(json);
}

std::optional<QString> TPythonHost::ChooseFileToSave(const TFileDialog& /*dialog*/) {
  return std::exchange(FSavePath, std::nullopt);
}

QString TPythonHost::ProgramFilePath() const {
  Dl_info module{};
  // dladdr finds the loaded file that holds this function's address, so a module gets its own
  // path, not the interpreter's.
  if (dladdr(reinterpret_cast<const void*>(&FileNameFromNative), &module) == 0 || !module.dli_fname)
    return {};
  return FileNameFromNative(module.dli_fname);
}
