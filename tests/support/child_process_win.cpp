#include <windows.h>

#include "platform/windows_text.h"
#include "support/child_process.h"

namespace q7::test {

namespace {

// One argument of a command line as the C runtime splits it again.
std::wstring Quoted(const std::wstring& arg) {
  std::wstring out = L"\"";
  int backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(static_cast<std::size_t>(c == L'"' ? backslashes * 2 + 1 : backslashes), L'\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(static_cast<std::size_t>(backslashes * 2), L'\\');
  out.push_back(L'"');
  return out;
}

}  // namespace

struct ChildProcess::Impl {
  PROCESS_INFORMATION process{};
  HANDLE input = nullptr;   // our end of its standard input
  HANDLE output = nullptr;  // our end of its standard output
  bool started = false;
};

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args)
    : m_impl(new Impl) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE childIn = nullptr;
  HANDLE childOut = nullptr;
  if (!::CreatePipe(&childIn, &m_impl->input, &inherit, 0)) return;
  if (!::CreatePipe(&m_impl->output, &childOut, &inherit, 0)) {
    ::CloseHandle(childIn);
    return;
  }
  ::SetHandleInformation(m_impl->input, HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(m_impl->output, HANDLE_FLAG_INHERIT, 0);
  std::wstring command = Quoted(q7::core::WideFromUtf8(program));
  for (const std::string& arg : args) command += L" " + Quoted(q7::core::WideFromUtf8(arg));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = childIn;
  startup.hStdOutput = childOut;
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  const std::wstring exe = q7::core::WideFromUtf8(program);
  m_impl->started = ::CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, TRUE, 0,
                                     nullptr, nullptr, &startup, &m_impl->process) != FALSE;
  ::CloseHandle(childIn);
  ::CloseHandle(childOut);
}

ChildProcess::~ChildProcess() {
  if (m_impl->input) ::CloseHandle(m_impl->input);
  if (m_impl->started) {
    if (::WaitForSingleObject(m_impl->process.hProcess, 5000) != WAIT_OBJECT_0) {
      ::TerminateProcess(m_impl->process.hProcess, 1);
      ::WaitForSingleObject(m_impl->process.hProcess, INFINITE);
    }
    ::CloseHandle(m_impl->process.hThread);
    ::CloseHandle(m_impl->process.hProcess);
  }
  if (m_impl->output) ::CloseHandle(m_impl->output);
  delete m_impl;
}

bool ChildProcess::Started() const {
  return m_impl->started;
}

int ChildProcess::ReadByte() {
  unsigned char byte = 0;
  DWORD got = 0;
  if (!::ReadFile(m_impl->output, &byte, 1, &got, nullptr) || got != 1) return -1;
  return byte;
}

}  // namespace q7::test
