// A team tests' fixture on a server of the test's own (OwnTeamServer) in place of the shared one:
// for a test that crashes and restarts its server. `Fixture` takes the server it works on in its
// constructor and makes its database in its SetUp.
#pragma once

#include <gtest/gtest.h>

#include "support/team_server.h"

namespace q7::test {

// Comes first among the bases, so that the server is there before the fixture is made.
struct OwnServerHolder {
  OwnTeamServer own;
};

template <class Fixture>
class OnOwnServer : protected OwnServerHolder, public Fixture {
 protected:
  OnOwnServer() : Fixture(own.Server()) {}

  void SetUp() override {
#if defined(_WIN32)
    GTEST_SKIP() << "the server is stopped from the build machine's shell";
#endif
    if (!TeamServer::Get().Available()) GTEST_SKIP() << "no test server (Q7_TEAM_SERVER)";
    ASSERT_TRUE(own.Started()) << own.Error();
    Fixture::SetUp();
  }
};

}  // namespace q7::test
