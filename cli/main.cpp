#include <QCoreApplication>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "cli/Arguments.h"
#include "cli/ConsoleHost.h"
#include "cli/Runner.h"

namespace {

constexpr int kOutputFailed = 4;

int OutputFailure(const std::string& description) {
  std::fprintf(stderr, "sentoria-cli: cannot write to standard output: %s\n", description.c_str());
  return kOutputFailed;
}

}  // namespace

// sentoria-cli: the commands of the window on a console (see UsageText for the usage). Exit
// status: 0 done, 1 a core guard fired (the core ends the process itself), 2 bad usage or an
// unusable input, 3 an error raised by the core while running, 4 standard output could not be
// written, 130 interrupted by SIGINT.
int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  QCoreApplication application(argc, argv);
  // A closed pipe is a failed write with a message, not a silent end.
  std::signal(SIGPIPE, SIG_IGN);
  // Every line reaches a pipe as soon as it is printed, so that a reader follows a long command
  // and an interrupted one leaves its output whole.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  try {
    const TCliRequest request = ParseArguments(arguments);
    if (request.Command == TCliCommand::Help) {
      if (std::fputs(UsageText(request.HelpTopic).c_str(), stdout) < 0 || std::fflush(stdout) != 0)
        return OutputFailure(std::strerror(errno));
      return 0;
    }
    const std::optional<unsigned> threads = ThreadCount(request);
    TPreparedInputs inputs = PrepareInputs(request);
    for (const std::string& warning : inputs.Warnings)
      std::fprintf(stderr, "sentoria-cli: warning: %s\n", warning.c_str());
    TConsoleHost host(stdout, stderr,
                      request.Cp1251Output ? TConsoleHost::TOutputEncoding::Cp1251
                                           : TConsoleHost::TOutputEncoding::Utf8);
    const TRunOutcome outcome = RunRequest(request, inputs, threads, host);
    host.Finish();
    if (host.OutputError()) return OutputFailure(*host.OutputError());
    if (outcome == TRunOutcome::Interrupted) {
      std::fputs("sentoria-cli: interrupted\n", stderr);
      return 130;
    }
    return outcome == TRunOutcome::Done ? 0 : 3;
  } catch (const TUsageError& error) {
    std::fprintf(stderr, "sentoria-cli: %s\nRun 'sentoria-cli --help' for the usage.\n",
                 error.what());
    return 2;
  } catch (const TInputError& error) {
    std::fprintf(stderr, "sentoria-cli: %s\n", error.what());
    return 2;
  } catch (const std::bad_alloc&) {
    std::fputs(
        "sentoria-cli: the command failed: Not enough memory for this command: the system "
        "gave no more.\n",
        stderr);
    return 3;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "sentoria-cli: the command failed: %s\n", error.what());
    return 3;
  }
}
