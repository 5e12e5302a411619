#pragma once

#include <fcntl.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

// A whole process run with arguments of any bytes, its standard input fed from a pipe and its
// standard output sent to a file of the test's choice (such as /dev/full) or into a pipe whose
// reader has gone away.

struct TChildOutput {
  std::optional<std::string> File;  // standard output goes there; else it is kept and returned
  bool ReaderGone = false;          // standard output is a pipe that nobody reads any more
};

struct TChildResult {
  int ExitCode = -1;  // -1 when the process did not end by itself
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

// Runs Program with Arguments; Input is its standard input.
inline TChildResult RunChild(const std::string& program, const std::vector<std::string>& arguments,
                             const std::string& input = {}, const TChildOutput& output = {}) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  int in[2];
  int gone[2];
  EXPECT_EQ(pipe(in), 0);
  EXPECT_EQ(pipe(gone), 0);
  close(gone[0]);
  const pid_t child = fork();
  if (child == 0) {
    int outDescriptor = fileno(out);
    if (output.File) outDescriptor = open(output.File->c_str(), O_WRONLY);
    if (output.ReaderGone) outDescriptor = gone[1];
    close(in[1]);
    dup2(in[0], STDIN_FILENO);
    dup2(outDescriptor, STDOUT_FILENO);
    dup2(fileno(err), STDERR_FILENO);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(in[0]);
  close(gone[1]);
  // The child may stop reading early; its input is then cut off, which is no failure here.
  const sighandler_t savedHandler = signal(SIGPIPE, SIG_IGN);
  for (size_t written = 0; written < input.size();) {
    const ssize_t count = write(in[1], input.data() + written, input.size() - written);
    if (count <= 0) break;
    written += static_cast<size_t>(count);
  }
  close(in[1]);
  signal(SIGPIPE, savedHandler);
  int status = 0;
  EXPECT_EQ(waitpid(child, &status, 0), child);
  TChildResult result;
  result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.Out = ReadWholeTemporary(out);
  result.Err = ReadWholeTemporary(err);
  return result;
}
