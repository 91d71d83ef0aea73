// The resend loop on its own, driven over a scripted cable: what it reports, how long it asks to
// wait, what it writes and reads, and how the run ends, for answering, silent and failing cables.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "programming/frame.h"
#include "programming/resend_loop.h"

using namespace q7::core;

namespace {

constexpr std::uint16_t kCrc = 0x1234;
constexpr DWORD kFrameLength = 206;

struct Poll {
  FT_STATUS status = FT_OK;
  DWORD waiting = 0;
};

struct Read {
  FT_STATUS status = FT_OK;
  std::vector<std::uint8_t> bytes;
};

// What the cable answers, in order; once a list runs out, polls find nothing and reads return
// nothing.
struct Script {
  FT_STATUS open = FT_OK;
  std::vector<FT_STATUS> writes;  // missing ones succeed
  std::vector<Poll> polls;
  std::vector<Read> reads;
  int stopInWait = 0;  // > 0: a stop is asked during this wait (1-based)
  int stopInPoll = 0;  // > 0: a stop is asked during this poll (1-based)

  Script& Writes(std::vector<FT_STATUS> w) {
    writes = std::move(w);
    return *this;
  }
  Script& Polls(std::vector<Poll> p) {
    polls = std::move(p);
    return *this;
  }
  Script& Reads(std::vector<Read> r) {
    reads = std::move(r);
    return *this;
  }
  Script& StopInWait(int n) {
    stopInWait = n;
    return *this;
  }
  Script& StopInPoll(int n) {
    stopInPoll = n;
    return *this;
  }
};

struct Transcript {
  std::vector<int> progress;
  std::vector<std::uint16_t> crcs;  // with each report of 100
  std::vector<int> waits;
  int setUps = 0;
  std::vector<DWORD> writeLengths;
  std::vector<DWORD> readLengths;
  int closes = 0;
  LinkEnd end = LinkEnd::kStopped;
  bool ended = false;
};

template <class T>
T Take(std::vector<T>& list, std::size_t& next, T otherwise) {
  return next < list.size() ? list[next++] : otherwise;
}

Transcript Drive(Script script) {
  ResendLoop loop(kFrameLength, kCrc);
  Transcript t;
  std::size_t writes = 0, polls = 0, reads = 0;
  int pollsAsked = 0;
  // Enough for dozens of attempts; a run that has not ended by then never ends.
  for (int steps = 0; steps < 10000; ++steps) {
    const LinkStep step = loop.Next();
    switch (step.kind) {
      case LinkStep::Kind::kOpen:
        loop.Opened(script.open);
        break;
      case LinkStep::Kind::kSetUp:
        ++t.setUps;
        loop.Done();
        break;
      case LinkStep::Kind::kReport:
        t.progress.push_back(step.progress);
        if (step.progress == 100) t.crcs.push_back(step.crc);
        loop.Done();
        break;
      case LinkStep::Kind::kWrite:
        t.writeLengths.push_back(step.length);
        loop.Written(Take<FT_STATUS>(script.writes, writes, FT_OK));
        break;
      case LinkStep::Kind::kWait:
        t.waits.push_back(step.waitMs);
        if (static_cast<int>(t.waits.size()) == script.stopInWait) loop.Stop();
        loop.Done();
        break;
      case LinkStep::Kind::kPoll: {
        const Poll p = Take<Poll>(script.polls, polls, Poll{});
        if (++pollsAsked == script.stopInPoll) loop.Stop();
        loop.Polled(p.status, p.waiting);
        break;
      }
      case LinkStep::Kind::kRead: {
        t.readLengths.push_back(step.length);
        const Read r = Take<Read>(script.reads, reads, Read{});
        loop.ReadBack(r.status, r.bytes.data(), static_cast<DWORD>(r.bytes.size()));
        break;
      }
      case LinkStep::Kind::kClose:
        ++t.closes;
        loop.Done();
        break;
      case LinkStep::Kind::kEnd:
        t.end = step.end;
        t.ended = true;
        return t;
    }
  }
  return t;
}

std::vector<std::uint8_t> Ack(std::uint16_t crc) {
  const auto ack = MakeAck(crc);
  return {ack.begin(), ack.end()};
}

std::vector<Poll> Nothing(int polls) {
  return std::vector<Poll>(static_cast<std::size_t>(polls), Poll{});
}

template <class T>
std::vector<T> Join(std::vector<T> a, const std::vector<T>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

template <class T>
std::vector<T> Times(const std::vector<T>& once, int times) {
  std::vector<T> all;
  for (int i = 0; i < times; ++i) all = Join(all, once);
  return all;
}

// An attempt that finds nothing: its progress and its waits.
const std::vector<int> kSilent{15, 35, 45, 50, 55, 60, 65, 70, 75, 80, 85};
const std::vector<int> kSilentWaits{800, 300, 300, 300, 300, 300, 300, 300, 300, 300};
constexpr int kAttemptWaits = 10;

struct Case {
  const char* name;
  Script script;
  LinkEnd end;
  std::vector<int> progress;
  std::vector<int> waits;
  int writes;
  std::vector<DWORD> readLengths;
};

TEST(ResendLoop, RunsAsTheCableAnswers) {
  const Case cases[] = {
      {"reply at the first poll",
       Script().Polls({{FT_OK, 5}}).Reads({{FT_OK, Ack(kCrc)}}),
       LinkEnd::kAcknowledged,
       {15, 35, 45, 100},
       {800, 300},
       1,
       {5}},
      {"reply at the fourth poll",
       Script().Polls(Join(Nothing(3), {{FT_OK, 5}})).Reads({{FT_OK, Ack(kCrc)}}),
       LinkEnd::kAcknowledged,
       {15, 35, 45, 50, 55, 60, 100},
       {800, 300, 300, 300, 300},
       1,
       {5}},
      {"reply at the ninth poll",
       Script().Polls(Join(Nothing(8), {{FT_OK, 5}})).Reads({{FT_OK, Ack(kCrc)}}),
       LinkEnd::kAcknowledged,
       Join(kSilent, {100}),
       kSilentWaits,
       1,
       {5}},
      {"reply to the second frame",
       Script().Polls(Join(Nothing(9), {{FT_OK, 5}})).Reads({{FT_OK, Ack(kCrc)}}),
       LinkEnd::kAcknowledged,
       Join(kSilent, {15, 35, 45, 100}),
       Join(kSilentWaits, {800, 300}),
       2,
       {5}},
      {"more bytes than the buffer holds",
       Script().Polls({{FT_OK, 5000}}).Reads({{FT_OK, Ack(kCrc)}}),
       LinkEnd::kAcknowledged,
       {15, 35, 45, 100},
       {800, 300},
       1,
       {1024}},
      {"reply of another frame, then silence until a stop",
       Script().Polls({{FT_OK, 5}}).Reads({{FT_OK, Ack(0x4321)}}).StopInWait(2 + kAttemptWaits),
       LinkEnd::kStopped,
       Join({15, 35, 45}, kSilent),
       Join({800, 300}, kSilentWaits),
       2,
       {5}},
      {"reply too short, then silence until a stop",
       Script().Polls({{FT_OK, 3}}).Reads({{FT_OK, {kAckStart, 0x34, 0x12}}}).StopInWait(2),
       LinkEnd::kStopped,
       {15, 35, 45},
       {800, 300},
       1,
       {3}},
      {"silent device until a stop in the third attempt",
       Script().StopInWait(3 * kAttemptWaits),
       LinkEnd::kStopped,
       Times(kSilent, 3),
       Times(kSilentWaits, 3),
       3,
       {}},
      {"stop during the write wait ends the polling at its first poll",
       Script().StopInWait(1),
       LinkEnd::kStopped,
       {15, 35},
       {800},
       1,
       {}},
      {"stop at the poll that finds the reply: it is still read",
       Script().Polls(Join(Nothing(2), {{FT_OK, 5}})).Reads({{FT_OK, Ack(kCrc)}}).StopInPoll(3),
       LinkEnd::kAcknowledged,
       {15, 35, 45, 50, 100},
       {800, 300, 300},
       1,
       {5}},
      {"failed polls count as empty ones",
       Script().Polls(Times<Poll>({{FT_IO_ERROR, 5}}, 9)).StopInWait(kAttemptWaits),
       LinkEnd::kStopped,
       kSilent,
       kSilentWaits,
       1,
       {}},
      {"a failed poll after one with data decides",
       Script().Polls(Join(Nothing(8), {{FT_IO_ERROR, 5}})).StopInWait(kAttemptWaits),
       LinkEnd::kStopped,
       kSilent,
       kSilentWaits,
       1,
       {}},
      {"failed write is reported and the attempt goes on",
       Script().Writes({FT_IO_ERROR}).Polls({{FT_OK, 5}}).Reads({{FT_OK, Ack(kCrc)}}),
       LinkEnd::kAcknowledged,
       {15, 0, 35, 45, 100},
       {800, 300},
       1,
       {5}},
      {"failed read ends the run at once",
       Script().Polls({{FT_OK, 5}}).Reads({{FT_IO_ERROR, {}}}),
       LinkEnd::kCableLost,
       {15, 35, 45},
       {800, 300},
       1,
       {5}},
      {"failed read is not taken for a reply, whatever its bytes",
       Script().Polls(Join(Nothing(9), {{FT_OK, 5}})).Reads({{FT_DEVICE_NOT_FOUND, Ack(kCrc)}}),
       LinkEnd::kCableLost,
       Join(kSilent, {15, 35, 45}),
       Join(kSilentWaits, {800, 300}),
       2,
       {5}},
      {"failed read with a stop asked ends as a lost cable",
       Script().Polls({{FT_OK, 5}}).Reads({{FT_IO_ERROR, {}}}).StopInPoll(1),
       LinkEnd::kCableLost,
       {15, 35},
       {800},
       1,
       {5}},
  };
  for (const Case& c : cases) {
    const Transcript t = Drive(c.script);
    ASSERT_TRUE(t.ended) << c.name;
    EXPECT_EQ(t.end, c.end) << c.name;
    EXPECT_EQ(t.progress, c.progress) << c.name;
    EXPECT_EQ(t.waits, c.waits) << c.name;
    EXPECT_EQ(t.setUps, 1) << c.name;
    EXPECT_EQ(t.writeLengths, std::vector<DWORD>(static_cast<std::size_t>(c.writes), kFrameLength))
        << c.name;
    EXPECT_EQ(t.readLengths, c.readLengths) << c.name;
    EXPECT_EQ(t.closes, 1) << c.name;
    const bool acknowledged = c.end == LinkEnd::kAcknowledged;
    EXPECT_EQ(t.crcs,
              acknowledged ? std::vector<std::uint16_t>{kCrc} : std::vector<std::uint16_t>{})
        << c.name;
  }
}

TEST(ResendLoop, CableThatCannotBeOpenedEndsTheRunBeforeAnythingIsSent) {
  for (FT_STATUS status : {FT_DEVICE_NOT_FOUND, FT_DEVICE_NOT_OPENED, FT_DRIVER_NOT_LOADED}) {
    Script script;
    script.open = status;
    const Transcript t = Drive(script);
    ASSERT_TRUE(t.ended) << status;
    EXPECT_EQ(t.end, LinkEnd::kOpenFailed) << status;
    EXPECT_TRUE(t.progress.empty()) << status;
    EXPECT_TRUE(t.waits.empty()) << status;
    EXPECT_EQ(t.setUps, 0) << status;
    EXPECT_TRUE(t.writeLengths.empty()) << status;
    EXPECT_EQ(t.closes, 0) << status;
  }
}

TEST(ResendLoop, StopAskedBeforeTheFirstAttemptSendsNothing) {
  ResendLoop loop(kFrameLength, kCrc);
  loop.Opened(FT_OK);
  ASSERT_EQ(loop.Next().kind, LinkStep::Kind::kSetUp);
  loop.Stop();
  loop.Done();
  ASSERT_EQ(loop.Next().kind, LinkStep::Kind::kClose);
  loop.Done();
  ASSERT_EQ(loop.Next().kind, LinkStep::Kind::kEnd);
  EXPECT_EQ(loop.Next().end, LinkEnd::kStopped);
}

TEST(ResendLoop, AnswersThatDoNotFitTheStepAreIgnored) {
  ResendLoop loop(kFrameLength, kCrc);
  loop.Done();
  loop.Written(FT_OK);
  loop.Polled(FT_OK, 5);
  const auto ack = MakeAck(kCrc);
  loop.ReadBack(FT_OK, ack.data(), static_cast<DWORD>(ack.size()));
  EXPECT_EQ(loop.Next().kind, LinkStep::Kind::kOpen);
  loop.Opened(FT_OK);
  loop.Opened(FT_DEVICE_NOT_FOUND);
  EXPECT_EQ(loop.Next().kind, LinkStep::Kind::kSetUp);
}

}  // namespace
