// Joins and cuts the words of a child program's command line.
#include "spawn_words.h"

namespace zarvel::dos {

// Flattens the arguments into one text and splits it anew, so the caller's argument borders are
// lost: an argument with a blank becomes two words unless its text carries quotes.
std::string JoinArguments(const char *const argv[]) {
  std::string text;
  if (argv == nullptr || argv[0] == nullptr) return text;
  for (size_t i = 1; argv[i] != nullptr; i++) {
    if (i > 1) text.push_back(' ');
    text += argv[i];
  }
  return text;
}

std::vector<std::string> CutWords(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  bool quoted = false;
  for (char c : text) {
    if (c == '"') {
      // Quotes may open inside a word: a"b c"d gives the one word ab cd.
      quoted = !quoted;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word.push_back(c);
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

}  // namespace zarvel::dos
