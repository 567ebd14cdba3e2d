// DosError: the switch for hard-error pop-ups and exception pop-ups. Nothing
// on this system ever asks the user about a drive, so the call only checks
// its flags.
#include "dos.h"

APIRET DosError(ULONG error) {
  constexpr ULONG kKnownFlags = FERR_ENABLEHARDERR | FERR_DISABLEEXCEPTION;
  return (error & ~kKnownFlags) == 0 ? NO_ERROR : ERROR_INVALID_PARAMETER;
}
