#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// A whole process run with arguments of any bytes, its standard input fed from a pipe and its
// standard output sent to a file of the test's choice (such as /dev/full) or into a pipe whose
// reader has gone away.

struct TChildOutput {
  std::optional<std::string> File;  // standard output goes there; else it is kept and returned
  bool ReaderGone = false;          // standard output is a pipe that nobody reads any more
  bool ReadByTest = false;          // a pipe that the test reads (ReadOutLine) and may close
};

struct TChildResult {
  int ExitCode = -1;  // -1 when the process did not end by itself
  bool Hung = false;  // it did not end within the watchdog's time and was killed
  std::string Out;
  std::string Err;
};

inline std::string ReadWholeTemporary(std::FILE* file) {
  std::rewind(file);
  std::string content;
  for (int c; (c = std::fgetc(file)) != EOF;) content.push_back(static_cast<char>(c));
  std::fclose(file);
  return content;
}

// A running child process: Program (a path, or a name looked up in PATH) with Arguments and the
// test's environment, with the variables of Environment ("NAME=VALUE") set besides.
class TChild {
 public:
  TChild(const std::string& program, const std::vector<std::string>& arguments,
         const TChildOutput& output = {}, const std::vector<std::string>& environment = {})
      : FOut(std::tmpfile()), FErr(std::tmpfile()) {
    int in[2];
    int gone[2];
    int byTest[2];
    EXPECT_EQ(pipe(in), 0);
    EXPECT_EQ(pipe(gone), 0);
    EXPECT_EQ(pipe(byTest), 0);
    close(gone[0]);
    FPid = fork();
    if (FPid == 0) {
      int outDescriptor = fileno(FOut);
      if (output.File) outDescriptor = open(output.File->c_str(), O_WRONLY);
      if (output.ReaderGone) outDescriptor = gone[1];
      if (output.ReadByTest) outDescriptor = byTest[1];
      close(in[1]);
      close(byTest[0]);  // the test alone reads it, so that its leaving leaves no reader
      dup2(in[0], STDIN_FILENO);
      dup2(outDescriptor, STDOUT_FILENO);
      dup2(fileno(FErr), STDERR_FILENO);
      std::vector<char*> argv{const_cast<char*>(program.c_str())};
      for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
      argv.push_back(nullptr);
      for (const std::string& variable : environment) putenv(const_cast<char*>(variable.c_str()));
      execvp(program.c_str(), argv.data());
      _exit(127);
    }
    close(in[0]);
    close(gone[1]);
    close(byTest[1]);
    FIn = in[1];
    if (output.ReadByTest)
      FRead = byTest[0];
    else
      close(byTest[0]);
  }
  ~TChild() {
    if (FIn >= 0) close(FIn);
    CloseOut();
    if (!FEnded) {
      kill(FPid, SIGKILL);
      waitpid(FPid, nullptr, 0);
    }
    if (FOut) std::fclose(FOut);
    if (FErr) std::fclose(FErr);
  }
  TChild(const TChild&) = delete;
  TChild& operator=(const TChild&) = delete;

  pid_t Pid() const { return FPid; }

  // Writes Input to the child's standard input and closes it.
  void Feed(const std::string& input) {
    // The child may stop reading early; its input is then cut off, which is no failure here.
    const sighandler_t savedHandler = signal(SIGPIPE, SIG_IGN);
    for (size_t written = 0; written < input.size();) {
      const ssize_t count = write(FIn, input.data() + written, input.size() - written);
      if (count <= 0) break;
      written += static_cast<size_t>(count);
    }
    close(FIn);
    FIn = -1;
    signal(SIGPIPE, savedHandler);
  }

  // What the child has written to standard output so far (when it goes to a temporary file).
  std::string OutSoFar() const {
    std::string content;
    char buffer[4096];
    for (off_t at = 0;;) {
      const ssize_t count = pread(fileno(FOut), buffer, sizeof buffer, at);
      if (count <= 0) return content;
      content.append(buffer, static_cast<size_t>(count));
      at += count;
    }
  }

  // With ReadByTest: the next line of the child's standard output (without its line break), read
  // as it comes; what there is when the output ends first.
  std::string ReadOutLine() {
    std::string line;
    char c = 0;
    while (FRead >= 0 && ::read(FRead, &c, 1) == 1 && c != '\n') line.push_back(c);
    return line;
  }
  // With ReadByTest: the test reads no more, as a reader that leaves (head -n 1).
  void CloseOut() {
    if (FRead >= 0) close(FRead);
    FRead = -1;
  }

  // True once the child has a handler of its own for Signal (SigCgt of /proc/PID/status).
  bool Catches(int signal) const {
    std::ifstream status("/proc/" + std::to_string(FPid) + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("SigCgt:", 0) == 0)
        return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1) & 1) != 0;
    return false;
  }

  // Waits for the child's end, at most Watchdog when one is given: past it, the child is killed
  // and the result says it hung.
  TChildResult Wait(std::optional<std::chrono::milliseconds> watchdog = std::nullopt) {
    if (FIn >= 0) Feed({});
    TChildResult result;
    int status = 0;
    const auto deadline =
        std::chrono::steady_clock::now() + watchdog.value_or(std::chrono::milliseconds::zero());
    while (true) {
      const pid_t ended = waitpid(FPid, &status, watchdog ? WNOHANG : 0);
      if (ended == FPid) break;
      if (ended < 0) {
        ADD_FAILURE() << "waitpid failed";
        break;
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        result.Hung = true;
        kill(FPid, SIGKILL);
        waitpid(FPid, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    FEnded = true;
    result.ExitCode = !result.Hung && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.Out = ReadWholeTemporary(FOut);
    result.Err = ReadWholeTemporary(FErr);
    FOut = FErr = nullptr;
    return result;
  }

 private:
  std::FILE* FOut;
  std::FILE* FErr;
  pid_t FPid = -1;
  int FIn = -1;
  int FRead = -1;
  bool FEnded = false;
};

// Runs Program with Arguments to its end (or until Watchdog, when given, has passed); Input is its
// standard input.
inline TChildResult RunChild(const std::string& program, const std::vector<std::string>& arguments,
                             const std::string& input = {}, const TChildOutput& output = {},
                             std::optional<std::chrono::milliseconds> watchdog = std::nullopt,
                             const std::vector<std::string>& environment = {}) {
  TChild child(program, arguments, output, environment);
  child.Feed(input);
  return child.Wait(watchdog);
}
