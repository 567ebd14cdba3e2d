// A process code page for the length of a scope, for this process and the
// programs it starts (ZARVEL_CODEPAGE): a test that runs in 850 and in 1208
// in one process; the code page it found is restored at the end.
#pragma once

#include <string>

#include "dos/codepage.h"
#include "support/temp_home.h"

class InCodepage {
 public:
  explicit InCodepage(ULONG cp)
      : before_(zarvel::dos::ProcessCodepage()), env_("ZARVEL_CODEPAGE", std::to_string(cp).c_str()) {
    zarvel::dos::SetProcessCodepage(cp);
  }
  ~InCodepage() { zarvel::dos::SetProcessCodepage(before_); }
  InCodepage(const InCodepage &) = delete;
  InCodepage &operator=(const InCodepage &) = delete;

 private:
  ULONG before_;
  testhome::ScopedEnv env_;
};
