// A crash of the program writes none of its secrets to the disk.
#include <gtest/gtest.h>

#include "platform/crash_dumps.h"

#if !defined(_WIN32)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#if defined(__linux__)
#include <sys/prctl.h>
#endif
#endif

#if !defined(_WIN32)
// A child that turned dumps off and then crashes leaves no core behind, whatever the limit was.
TEST(CrashDumps, ACrashAfterwardsLeavesNoCoreFile) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    ::setrlimit(RLIMIT_CORE, &unlimited);
    if (!q7::core::KeepSecretsOutOfCrashDumps()) ::_exit(3);
    rlimit now{};
    ::getrlimit(RLIMIT_CORE, &now);
    if (now.rlim_cur != 0) ::_exit(4);
#if defined(__linux__)
    if (::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != 0) ::_exit(5);
#endif
    std::raise(SIGQUIT);
    ::_exit(6);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGQUIT);
  EXPECT_FALSE(WCOREDUMP(status));
}
#else
TEST(CrashDumps, TheSystemsReportsLeaveTheHeapOut) {
  EXPECT_TRUE(q7::core::KeepSecretsOutOfCrashDumps());
}
#endif
