// `cmake --install` into a temporary prefix holds every command the README
// names: the README's commands are the programs of the build whose names
// it writes as code (`mkdrivemap`, `tvmount T:`), and each is in bin.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

std::set<std::string> Words(const std::string &text) {
  std::set<std::string> out;
  std::istringstream in(text);
  for (std::string w; in >> w;) out.insert(w);
  return out;
}

// The first word of every `code` span of the text.
std::set<std::string> CodeWords(const std::string &text) {
  std::set<std::string> out;
  for (size_t open = text.find('`'); open != std::string::npos;) {
    size_t close = text.find('`', open + 1);
    if (close == std::string::npos) break;
    std::string span = text.substr(open + 1, close - open - 1);
    out.insert(span.substr(0, span.find(' ')));
    open = text.find('`', close + 1);
  }
  return out;
}

}  // namespace

TEST(Install, PutsInPlaceEveryCommandTheReadmeNames) {
  std::ifstream readme(fs::path(ZARVEL_SOURCE_DIR) / "README.md");
  std::string text((std::istreambuf_iterator<char>(readme)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(text.empty());
  std::set<std::string> programs = Words(ZARVEL_PROGRAMS);
  std::set<std::string> named;
  for (const std::string &w : CodeWords(text))
    if (programs.count(w)) named.insert(w);
  // The parse finds what the README certainly names.
  for (const char *cmd : {"zarvel", "tvmount", "mediactl", "mkdrivemap", "inidump"})
    EXPECT_TRUE(named.count(cmd)) << cmd << " not found among the README's commands";

  char tmpl[] = "/tmp/zarvel-install-XXXXXX";
  fs::path prefix = mkdtemp(tmpl);
  std::string cmd = std::string("'") + ZARVEL_CMAKE + "' --install '" + ZARVEL_BUILD_DIR + "' --prefix '" +
                    prefix.string() + "' >'" + (prefix / "install.log").string() + "' 2>&1";
  int rc = std::system(cmd.c_str());
  std::ifstream log(prefix / "install.log");
  std::string logText((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  ASSERT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << logText;
  for (const std::string &c : named) {
    struct stat st {};
    fs::path exe = prefix / "bin" / c;
    EXPECT_TRUE(stat(exe.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXOTH))
        << c << " is named in the README but not installed";
  }
  std::error_code ec;
  fs::remove_all(prefix, ec);
}
