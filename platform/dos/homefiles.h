// What every reader and writer of the system directory's small files
// shares: hex numbers, drive letters, UTF-8 decoding, fields of a line, a reader that never
// blocks or runs out of memory, and the crash-safe replacement of a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarvel::dos {

// The value of a hex digit (either case); -1 for any other character.
int HexDigit(char c);
// 1 to 8 hex digits, with an optional "0x" in front; nothing otherwise.
std::optional<uint32_t> ParseHex32(std::string_view text);

// 'a' to 'z' -> 'A' to 'Z'; any other character unchanged.
char UpperLetter(char c);
// "L:" (either case) -> 'L' when L lies in `first` to 'Z'; 0 otherwise.
char DriveLetterWord(std::string_view word, char first = 'A');

// Decodes one UTF-8 sequence at s[i] and advances i past it. -1 for an
// invalid sequence (overlong, surrogate, beyond U+10FFFF, cut short).
long DecodeUtf8(std::string_view s, size_t &i);
bool IsValidUtf8(std::string_view s);
// Appends the UTF-8 form of a character (U+0000 to U+10FFFF).
void AppendUtf8(std::string &out, char32_t ch);
bool IsAscii(std::string_view s);

// The fields of `text` between the separators; "" has none, and a
// separator at the end opens no empty field.
std::vector<std::string_view> SplitFields(std::string_view text, char separator);

enum class ReadStatus {
  Ok,
  Missing,     // no such file
  NotRegular,  // a directory, pipe, device, socket (or, without following, a link)
  TooLarge,    // more than the cap
  Failed,      // any other error
};

// Why a read failed, for messages: "too large", "not a regular file", ...
const char *ReadStatusText(ReadStatus status);

struct ReadLimits {
  size_t cap = 4096;         // largest size accepted
  bool followLinks = true;   // false: a symbolic link as the last component is refused
  bool headOnly = false;     // true: the first `cap` bytes of a larger file are Ok
};

// Reads a small file whole. Only regular files are read; the file is
// opened non-blocking so that a FIFO put in its place is refused at once,
// never waited on; nothing larger than the cap is read into memory.
ReadStatus ReadSmallFile(const std::filesystem::path &file, const ReadLimits &limits,
                         std::string &out);
// The same for `name` relative to the directory open at `dirFd`.
ReadStatus ReadSmallFileAt(int dirFd, const std::string &name, const ReadLimits &limits,
                           std::string &out);

// Writes all of `bytes` to `fd`, again after a short write or EINTR.
bool WriteAll(int fd, std::string_view bytes);

// Replaces `target` with `bytes` so that a crash leaves the old file or the
// new one, never a mix: a new file beside it (created exclusively, under an
// unpredictable name, never through a link), written and synced, renamed
// over the target, then the directory synced. The new file keeps the old
// one's permissions, else gets `mode`. False when the target was not
// replaced; the temporary never stays behind except after a crash.
bool ReplaceFile(const std::filesystem::path &target, std::string_view bytes,
                 unsigned mode = 0644);
// The same for `name` in the directory open at `dirFd`. With `sync` false
// neither the new file nor the directory is synced: for a caller that
// writes many files and syncs them together.
bool ReplaceFileAt(int dirFd, const std::string &name, std::string_view bytes,
                   unsigned mode = 0644, bool sync = true);

}  // namespace zarvel::dos
