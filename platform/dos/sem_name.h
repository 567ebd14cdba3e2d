// Semaphore names: "\SEM32\" followed by at least one character, compared
// without regard to case.
#pragma once

#include <string>

#include "dos.h"

namespace zarvel::dos {

// NO_ERROR and the name in its canonical (upper-case) form, or
// ERROR_INVALID_NAME.
APIRET CanonicalSemName(PCSZ name, std::string &canonical);

}  // namespace zarvel::dos
