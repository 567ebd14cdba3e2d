// A process code page for the length of a scope: a test that runs in 850
// and in 1208 in one process, the code page it found restored at the end.
#pragma once

#include "dos/codepage.h"

class InCodepage {
 public:
  explicit InCodepage(ULONG cp) : before_(zarvel::dos::ProcessCodepage()) { zarvel::dos::SetProcessCodepage(cp); }
  ~InCodepage() { zarvel::dos::SetProcessCodepage(before_); }
  InCodepage(const InCodepage &) = delete;
  InCodepage &operator=(const InCodepage &) = delete;

 private:
  ULONG before_;
};
