// Another process for tests that need one: a program started with its input and output as pipes,
// ended when the object goes.
#pragma once

#include <string>
#include <vector>

namespace q7::test {

class ChildProcess {
 public:
  // Starts `program` with `args`; Started() tells whether it runs.
  ChildProcess(const std::string& program, const std::vector<std::string>& args);
  ~ChildProcess();  // closes its input, waits a moment, then ends it
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const;
  // The next byte it writes, or -1 when its output ends.
  int ReadByte();

 private:
  struct Impl;
  Impl* m_impl;
};

}  // namespace q7::test
