// The second-copy check against real processes: copies of a small program under a test name.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/instance_check.h"

using namespace q7;
using namespace q7::core;

extern char** environ;

namespace {

namespace fs = std::filesystem;

class RunningCopies : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fs::temp_directory_path() / ("q7-instance-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    name = "Q7probe" + std::to_string(::getpid());
    fs::copy_file("/bin/sleep", folder / name, fs::copy_options::overwrite_existing);
  }
  void TearDown() override {
    for (pid_t pid : children) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    fs::remove_all(folder);
  }

  // Starts one copy and waits until the process runs the copied program.
  void StartCopy() {
    const std::string path = (folder / name).string();
    char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>("30"), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ), 0);
    children.push_back(pid);
    const std::string exe = "/proc/" + std::to_string(pid) + "/exe";
    for (int i = 0; i < 500; ++i) {
      std::error_code ec;
      if (fs::read_symlink(exe, ec).filename() == name) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    FAIL() << "the copy did not start";
  }

  static std::string Upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
  }

  fs::path folder;
  std::string name;
  std::vector<pid_t> children;
};

}  // namespace

TEST_F(RunningCopies, OneCopyIsNotASecondOne) {
  EXPECT_FALSE(IsAlreadyRunning(name));
  StartCopy();
  EXPECT_FALSE(IsAlreadyRunning(name));
}

TEST_F(RunningCopies, TwoCopiesAreRecognisedIgnoringCase) {
  StartCopy();
  StartCopy();
  EXPECT_TRUE(IsAlreadyRunning(name));
  EXPECT_TRUE(IsAlreadyRunning(Upper(name)));
  // The whole name must match, not a part of it.
  EXPECT_FALSE(IsAlreadyRunning(name.substr(0, name.size() - 1)));
  EXPECT_FALSE(IsAlreadyRunning(name + "x"));
}

TEST(InstanceCheck, OwnNameAndPlatform) {
  EXPECT_TRUE(PlatformSupported());
  EXPECT_EQ(OwnExecutableName(), "test_instance_check");
  // This test runs once: it is the only process under its name.
  EXPECT_FALSE(IsAlreadyRunning(OwnExecutableName()));
}

TEST(InstanceCheck, ExecutableFileNameOfListedPaths) {
  const std::pair<const char*, const char*> cases[] = {
      {"/usr/bin/ProgramQ7Twin", "ProgramQ7Twin"},
      {"C:\\Tools\\ProgramQ7Twin.exe", "ProgramQ7Twin.exe"},
      {"ProgramQ7Twin", "ProgramQ7Twin"},
      {"/opt/q7/ProgramQ7Twin (deleted)", "ProgramQ7Twin"},
      {"./build/ProgramQ7Twin", "ProgramQ7Twin"},
      {"", ""},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(ExecutableFileName(path), expected) << path;
}
