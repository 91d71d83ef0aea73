// The second-copy check against real processes: copies of a small program under a test name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/instance_check.h"
#include "support/patience.h"

#if defined(_WIN32)
#include <windows.h>

#include "support/child_process.h"
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

using namespace q7;
using namespace q7::core;

namespace {

namespace fs = std::filesystem;

#if defined(_WIN32)
// The probe program is built beside this test.
fs::path ProbeProgram() {
  wchar_t own[MAX_PATH];
  const DWORD n = ::GetModuleFileNameW(nullptr, own, MAX_PATH);
  return fs::path(std::wstring(own, n)).parent_path() / "process_probe.exe";
}

int OwnProcessId() {
  return static_cast<int>(::GetCurrentProcessId());
}
#else
int OwnProcessId() {
  return static_cast<int>(::getpid());
}
#endif

class RunningCopies : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fs::temp_directory_path() / ("q7-instance-" + std::to_string(OwnProcessId()));
    fs::create_directories(folder);
#if defined(_WIN32)
    name = "Q7probe" + std::to_string(OwnProcessId()) + ".exe";
    fs::copy_file(ProbeProgram(), folder / name, fs::copy_options::overwrite_existing);
#else
    name = "Q7probe" + std::to_string(OwnProcessId());
    fs::copy_file("/bin/sleep", folder / name, fs::copy_options::overwrite_existing);
#endif
  }
  void TearDown() override {
#if defined(_WIN32)
    children.clear();
#else
    for (pid_t pid : children) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
#endif
    std::error_code ec;
    fs::remove_all(folder, ec);
  }

  // Starts one copy and waits until the process runs the copied program.
  void StartCopy() {
    const std::string path = (folder / name).string();
#if defined(_WIN32)
    auto child = std::make_unique<q7::test::ChildProcess>(path, std::vector<std::string>{"wait"});
    ASSERT_TRUE(child->Started());
    ASSERT_EQ(child->ReadByte(), 'r') << "the copy did not start";
    children.push_back(std::move(child));
#else
    // It sleeps until the test ends it, however slowly the machine goes, and off the test's own
    // output, which a copy outliving a crashed test would otherwise hold open.
    char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>("600"), nullptr};
    posix_spawn_file_actions_t quiet;
    ::posix_spawn_file_actions_init(&quiet);
    ::posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, path.c_str(), &quiet, nullptr, argv, environ);
    ::posix_spawn_file_actions_destroy(&quiet);
    ASSERT_EQ(spawned, 0);
    children.push_back(pid);
    const std::string exe = "/proc/" + std::to_string(pid) + "/exe";
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(q7::test::kPatienceMs);
    while (std::chrono::steady_clock::now() < until) {
      std::error_code ec;
      if (fs::read_symlink(exe, ec).filename() == name) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    FAIL() << "the copy did not start";
#endif
  }

  static std::string Upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
  }

  fs::path folder;
  std::string name;
#if defined(_WIN32)
  std::vector<std::unique_ptr<q7::test::ChildProcess>> children;
#else
  std::vector<pid_t> children;
#endif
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
#if defined(_WIN32)
  EXPECT_EQ(OwnExecutableName(), "test_instance_check.exe");
#else
  EXPECT_EQ(OwnExecutableName(), "test_instance_check");
#endif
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
