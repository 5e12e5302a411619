#include <QCoreApplication>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "Arguments.h"
#include "ConsoleHost.h"
#include "Runner.h"

// sentoria-cli: the commands of the window on a console (see UsageText for the usage). Exit
// status: 0 done, 1 a core guard fired (the core ends the process itself), 2 bad usage or an
// unusable input, 3 an error raised by the core while running, 130 interrupted by SIGINT.
int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  QCoreApplication application(argc, argv);
  // Every line reaches a pipe as soon as it is printed, so that a reader follows a long command
  // and an interrupted one leaves its output whole.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  try {
    const TCliRequest request = ParseArguments(arguments);
    if (request.Command == TCliCommand::Help) {
      std::fputs(UsageText(request.HelpTopic).c_str(), stdout);
      return 0;
    }
    const TPreparedInputs inputs = PrepareInputs(request);
    TConsoleHost host(stdout, stderr,
                      request.Cp1251Output ? TConsoleHost::TOutputEncoding::Cp1251
                                           : TConsoleHost::TOutputEncoding::Utf8);
    if (RunRequest(request, inputs, host) == TRunOutcome::Interrupted) {
      host.Finish();
      std::fputs("sentoria-cli: interrupted\n", stderr);
      return 130;
    }
    return 0;
  } catch (const TUsageError& error) {
    std::fprintf(stderr, "sentoria-cli: %s\nRun 'sentoria-cli --help' for the usage.\n",
                 error.what());
    return 2;
  } catch (const TInputError& error) {
    std::fprintf(stderr, "sentoria-cli: %s\n", error.what());
    return 2;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "sentoria-cli: the command failed: %s\n", error.what());
    return 3;
  }
}
