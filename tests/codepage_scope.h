// A process code page for the length of a scope, for this process and the
// programs it starts (ZARVEL_CODEPAGE): a test that runs in 850 and in 1208
// in one process; the code page it found is restored at the end.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#include "dos/codepage.h"

class InCodepage {
 public:
  explicit InCodepage(ULONG cp) : before_(zarvel::dos::ProcessCodepage()) {
    if (const char *env = std::getenv("ZARVEL_CODEPAGE")) envBefore_ = env;
    zarvel::dos::SetProcessCodepage(cp);
    setenv("ZARVEL_CODEPAGE", std::to_string(cp).c_str(), 1);
  }
  ~InCodepage() {
    zarvel::dos::SetProcessCodepage(before_);
    if (envBefore_)
      setenv("ZARVEL_CODEPAGE", envBefore_->c_str(), 1);
    else
      unsetenv("ZARVEL_CODEPAGE");
  }
  InCodepage(const InCodepage &) = delete;
  InCodepage &operator=(const InCodepage &) = delete;

 private:
  ULONG before_;
  std::optional<std::string> envBefore_;
};
