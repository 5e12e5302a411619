#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

// A directory that imitates the system files that figures of the process's limits come from
// (/proc, the control groups), removed with its content when it goes.
class TFakeRoot {
 public:
  TFakeRoot() {
    FRoot = std::filesystem::temp_directory_path() /
            ("sentoria-system-" + std::to_string(getpid()) + "-" + std::to_string(++FCount));
    std::filesystem::create_directories(FRoot);
  }
  ~TFakeRoot() { std::filesystem::remove_all(FRoot); }
  TFakeRoot(const TFakeRoot&) = delete;
  TFakeRoot& operator=(const TFakeRoot&) = delete;

  // Writes the file at Path (absolute, as on the system) under the root.
  void Write(const std::string& path, const std::string& content) const {
    const std::filesystem::path file = FRoot / path.substr(1);
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << content;
  }
  std::string Root() const { return FRoot.string(); }

 private:
  static inline int FCount = 0;
  std::filesystem::path FRoot;
};
