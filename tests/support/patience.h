// How long a test waits for what takes milliseconds on an idle machine (a window shown, a
// colleague's change arriving, an answer from the server): a busy machine with two cores, under a
// sanitizer, may take far longer. A wait ends as soon as what it waits for holds; how fast it was
// belongs in a benchmark.
#pragma once

namespace q7::test {

inline constexpr int kPatienceMs = 60'000;

}  // namespace q7::test
