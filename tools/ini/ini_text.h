// The text form of a profile, shared by inidump and iniload. The usage text
// below is the description users see; ProfileToText and TextToProfile are
// exact inverses on the texts ProfileToText writes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "prf/profile.h"

namespace zarvel::initext {

extern const char *const kTextFormHelp;

std::string ProfileToText(const prf::Profile &profile);

struct TextError {
  size_t line = 0;
  std::string message;
};
std::optional<prf::Profile> TextToProfile(std::string_view text, TextError &error);

}  // namespace zarvel::initext
