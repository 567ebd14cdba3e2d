// The resource tables: every dialog template against its layout, the
// geometry of all dialogs, the string table, the icon and code page 850
// texts; and the translator zarvel_rc on sources of its own: its code page
// 850 output and its errors, which name file and line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <iconv.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "pm/cnr.h"
#include "pm/pm.h"
#include "pm/resource.h"
#include "temp_home.h"

// Checks the built-in resource tables through their query functions, then runs the resource
// translator as a child process on small sources written to a temporary directory. The table half
// compares templates, strings and the icon with expected rows kept here, and tests the layout by
// rules on rectangles instead of copied coordinates. In the translator half a fixture writes a
// source, spawns the program, and hands back its exit code and error text; the tests then read the
// generated code or check that none was written. Nothing is shared between the halves but Str,
// which turns a null text into a printable one so that comparisons fail instead of crashing.
extern char **environ;

namespace {

namespace fs = std::filesystem;

// ---- the dialog templates ---------------------------------------------------

std::string Str(PCSZ s) { return s ? s : "(null)"; }

// Rows are filled by position, so the order of the fields is part of every entry in kFrames.
struct FrameRow {
  ULONG id;
  PCSZ title;
  LONG x, y, cx, cy;
  ULONG style;
  ULONG frame;
  PCSZ font;
  BOOL fForeground;
  // Compared only when the flag before it is set, so the 0 in a row without a colour is a filler
  // and not an expectation of black.
  ULONG rgbForeground;
  BOOL fBackground;
  ULONG rgbBackground;
  ULONG cControls;
};

// What the program and the user rely on in a control of a page: its id,
// class, text, style bits and font. Where it sits is the geometry tests'
// concern, not a copy of the numbers here.
struct ControlRow {
  ULONG id;
  PCSZ cls;
  PCSZ text;  // null: a text of the program's own, checked apart
  ULONG style;
  // Unlike a null text, a null font is not skipped: ExpectControls compares both sides through
  // Str, so the template itself must hold a null font too.
  PCSZ font;  // null: the dialog's
};

// Controls whose place is the program's own choice: no position and font.
struct ControlKind {
  ULONG id;
  PCSZ cls;
  PCSZ text;  // null: checked apart
  ULONG style;
};

// The style sets below are compared bit for bit, not as a minimum: a control that gains or loses
// one flag fails its row.
constexpr ULONG kStaticText = SS_TEXT | WS_VISIBLE | WS_GROUP;
constexpr ULONG kGroupBox = SS_GROUPBOX | WS_VISIBLE | WS_GROUP;
constexpr ULONG kPushButton = BS_PUSHBUTTON | WS_VISIBLE | WS_TABSTOP;
constexpr ULONG kCheckBox = BS_AUTOCHECKBOX | WS_VISIBLE | WS_TABSTOP;
constexpr ULONG kSpin = SPBS_NUMERICONLY | SPBS_MASTER | SPBS_JUSTCENTER | SPBS_FASTSPIN |
                        WS_VISIBLE | WS_GROUP | WS_TABSTOP;

// Dialogs 300 and 400 have frame tests of their own further down. The last number of a row is the
// count of controls and has to agree with the length of that dialog's table, such as 7 for dialog
// 200.
const FrameRow kFrames[] = {
    {100, "", 12, 6, 222, 152, WS_VISIBLE | WS_CLIPSIBLINGS | WS_SAVEBITS | WS_SYNCPAINT, 0,
     "8.Helv", FALSE, 0, FALSE, 0, 1},
    {200, "", 12, 6, 155, 102, WS_VISIBLE | WS_CLIPSIBLINGS | WS_SAVEBITS, 0, "8.Helv", FALSE, 0,
     FALSE, 0, 7},
    {500, "", 12, 6, 155, 102, WS_VISIBLE | WS_CLIPSIBLINGS | WS_SAVEBITS | FS_BORDER, 0, "10.Helv",
     TRUE, 0x000000, TRUE, 0xFFFFEC, 6},
};

const ControlRow kDialog100[] = {
    {102, WC_CONTAINER, "", WS_VISIBLE | WS_GROUP | WS_TABSTOP | CCS_SINGLESEL,
     nullptr},
};

const ControlRow kDialog200[] = {
    {201, WC_STATIC, "TVFS-Drives:", kGroupBox, nullptr},
    {202, WC_LISTBOX, "", WS_VISIBLE | WS_TABSTOP, "8.Courier"},
    {203, WC_BUTTON, "Mount", kPushButton, nullptr},
    {204, WC_BUTTON, "Unmount", kPushButton, nullptr},
    {205, WC_STATIC, "Virtual cache:", kStaticText, nullptr},
    {206, WC_SPINBUTTON, "", kSpin, nullptr},
    {207, WC_STATIC, "Drv  IFS        Status    Cache", kStaticText, "8.Courier"},
};

// The order is that of the template, not of the ids: rows are matched by index.
// InfoPageTextsOfTheProgram relies on it as well, taking index 1 for control 503 and 3 to 5 for
// 504 to 506.
const ControlRow kDialog500[] = {
    {502, WC_STATIC, "ZARVEL", kStaticText | DT_CENTER | DT_VCENTER | DT_WORDBREAK,
     "14.Helv"},
    {503, WC_STATIC, nullptr, kStaticText | DT_CENTER | DT_WORDBREAK | DT_MNEMONIC,
     nullptr},
    {501, WC_STATIC, "ZARVEL", kStaticText | DT_CENTER | DT_VCENTER, nullptr},
    {504, WC_STATIC, nullptr, kStaticText | DT_CENTER | DT_VCENTER | DT_WORDBREAK,
     nullptr},
    {505, WC_STATIC, nullptr, kStaticText | DT_CENTER | DT_VCENTER, "14.Helv"},
    {506, WC_STATIC, nullptr, kStaticText | DT_CENTER | DT_VCENTER, "8.Courier"},
};

// The null text of 303 is checked in StartupProgressDialog by its beginning and length, and in
// TemplateTextsAreCodePage850 byte for byte.
const ControlKind kDialog300[] = {
    {301, WC_STATIC, "", kGroupBox},
    {302, WC_STATIC, "#1000", SS_ICON | WS_VISIBLE | WS_GROUP},
    {303, WC_STATIC, nullptr, kStaticText | DT_LEFT | DT_VCENTER | DT_WORDBREAK},
    {304, WC_STATIC, "", kStaticText | DT_LEFT | DT_VCENTER},
};

const ControlKind kDialog400[] = {
    {401, WC_STATIC, "Directory-List:", kGroupBox},
    {402, WC_COMBOBOX, "", CBS_SIMPLE | WS_VISIBLE | WS_GROUP | WS_TABSTOP},
    {403, WC_STATIC, "TVFS-Parameter", kGroupBox},
    {404, WC_BUTTON, "read", kCheckBox},
    {405, WC_BUTTON, "write", kCheckBox},
    {406, WC_BUTTON, "subtrees autom.", kCheckBox},
    {407, WC_BUTTON, "excl. subdirs", kCheckBox},
    {408, WC_BUTTON, "TVFS-to-TVFS", kCheckBox},
    {409, WC_BUTTON, "directory", kCheckBox},
    {410, WC_SPINBUTTON, "", kSpin},
    {411, WC_STATIC, "Link position:", kStaticText | DT_LEFT | DT_VCENTER},
    {412, WC_STATIC, "Create normal Directory on TVFS-Drive:", kGroupBox},
    {413, WC_ENTRYFIELD, "", ES_LEFT | ES_MARGIN | ES_AUTOSCROLL | WS_VISIBLE | WS_GROUP | WS_TABSTOP},
    {414, WC_BUTTON, "Create", kPushButton},
    {415, WC_BUTTON, "Delete", kPushButton},
    {1, WC_BUTTON, "~Ok", kPushButton | BS_DEFAULT | WS_GROUP},
    {2, WC_BUTTON, "Cancel", kPushButton},
};

// A missing dialog is recorded as a failure but does not end the test, since gtest's fatal
// assertions cannot be used in a function that returns a value. The caller gets a zeroed template
// instead, whose control count of 0 makes the ASSERT on the count stop it before it indexes
// pControls.
const PMDIALOGTEMPLATE &Dialog(ULONG id) {
  const PMDIALOGTEMPLATE *d = PmQueryDialogTemplate(id);
  if (!d) {
    ADD_FAILURE() << "dialog " << id << " missing";
    // Static because the function returns a reference, which has to outlive the call.
    static const PMDIALOGTEMPLATE empty{};
    return empty;
  }
  return *d;
}

void ExpectKind(const PMCONTROLTEMPLATE &c, ULONG id, PCSZ cls, PCSZ text, ULONG style) {
  SCOPED_TRACE("control " + std::to_string(id));
  EXPECT_EQ(c.id, id);
  EXPECT_EQ(Str(c.pszClass), Str(cls));
  // A null expectation means the text is left to another test; an empty string is a real
  // expectation and is compared.
  if (text) {
    EXPECT_EQ(Str(c.pszText), Str(text));
  }
  EXPECT_EQ(c.flStyle, style) << std::hex << "got 0x" << c.flStyle << ", want 0x" << style;
}

// N is deduced from the table, so adding a row raises the expected number of controls without a
// count to keep in step.
template <size_t N>
void ExpectControls(ULONG dialogId, const ControlRow (&rows)[N]) {
  SCOPED_TRACE("dialog " + std::to_string(dialogId));
  const PMDIALOGTEMPLATE &d = Dialog(dialogId);
  // Has to be fatal: the loop indexes pControls up to N, which would run past the end of a shorter
  // template. It leaves this helper only, and the calling test goes on with its next dialog.
  ASSERT_EQ(d.cControls, N);
  for (size_t i = 0; i < N; i++) {
    const PMCONTROLTEMPLATE &c = d.pControls[i];
    const ControlRow &r = rows[i];
    ExpectKind(c, r.id, r.cls, r.text, r.style);
    EXPECT_EQ(Str(c.pszFont), Str(r.font)) << "control " << r.id;
    // The controls of these pages take no colours of their own, so either flag being set is a
    // failure.
    EXPECT_FALSE(c.fForeground || c.fBackground) << "control " << r.id;
  }
}

template <size_t N>
void ExpectKinds(ULONG dialogId, const ControlKind (&rows)[N]) {
  SCOPED_TRACE("dialog " + std::to_string(dialogId));
  const PMDIALOGTEMPLATE &d = Dialog(dialogId);
  ASSERT_EQ(d.cControls, N);
  for (size_t i = 0; i < N; i++) ExpectKind(d.pControls[i], rows[i].id, rows[i].cls, rows[i].text, rows[i].style);
}

TEST(ResourceDialogs, FramesOfThePages) {
  for (const FrameRow &f : kFrames) {
    SCOPED_TRACE("dialog " + std::to_string(f.id));
    const PMDIALOGTEMPLATE &d = Dialog(f.id);
    EXPECT_EQ(d.id, f.id);
    EXPECT_EQ(Str(d.pszTitle), Str(f.title));
    // Compared as one list so that a failure prints all four numbers together.
    EXPECT_EQ((std::vector<LONG>{d.x, d.y, d.cx, d.cy}), (std::vector<LONG>{f.x, f.y, f.cx, f.cy}));
    EXPECT_EQ(d.flStyle, f.style);
    EXPECT_EQ(d.flFrame, f.frame);
    EXPECT_EQ(Str(d.pszFont), Str(f.font));
    EXPECT_EQ(d.fForeground, f.fForeground);
    EXPECT_EQ(d.fBackground, f.fBackground);
    if (f.fForeground) {
      EXPECT_EQ(d.rgbForeground, f.rgbForeground);
    }
    if (f.fBackground) {
      EXPECT_EQ(d.rgbBackground, f.rgbBackground);
    }
    EXPECT_EQ(d.cControls, f.cControls);
  }
}

TEST(ResourceDialogs, PageControlsInOrder) {
  ExpectControls(100, kDialog100);
  ExpectControls(200, kDialog200);
  ExpectControls(500, kDialog500);
}

TEST(ResourceDialogs, InfoPageTextsOfTheProgram) {
  const PMDIALOGTEMPLATE &d = Dialog(500);
  ASSERT_EQ(d.cControls, 6u);
  // Index 1 is control 503, whose row in kDialog500 leaves the text open. Only key words are
  // looked for, so the sentence can be reworded around them.
  std::string sentence = Str(d.pControls[1].pszText);
  for (const char *word : {"TVFS", "removable", "CD-ROM"}) {
    EXPECT_NE(sentence.find(word), std::string::npos) << sentence;
  }
  EXPECT_NE(std::string(Str(d.pControls[3].pszText)).find("20"), std::string::npos)
      << "the maker's line carries a year";
  for (size_t i : {3, 4, 5}) EXPECT_STRNE(Str(d.pControls[i].pszText).c_str(), "") << i;
}

TEST(ResourceDialogs, StartupProgressDialog) {
  const PMDIALOGTEMPLATE &d = Dialog(300);
  EXPECT_STREQ(Str(d.pszTitle).c_str(), "Mounting");
  EXPECT_EQ(d.flFrame, FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER);
  EXPECT_TRUE(d.flStyle & WS_VISIBLE) << "the progress dialog shows itself";
  EXPECT_STREQ(Str(d.pszFont).c_str(), "8.Helv");
  ExpectKinds(300, kDialog300);
  // Asserted again because the ASSERT inside ExpectKinds returns from that helper only; without
  // this line a short template would still be indexed at 2.
  ASSERT_EQ(d.cControls, 4u);
  std::string title = Str(d.pControls[2].pszText);
  // rfind with position 0 can match at the start only, so this tests for a prefix.
  EXPECT_EQ(title.rfind("ZARVEL", 0), 0u) << title;
  // The prefix has 6 characters, so the text must be longer than 16 bytes.
  EXPECT_GT(title.size(), strlen("ZARVEL") + 10) << "and a maker's line";
  // The text of static 302 is "#1000"; the template would still match its row if the icon it names
  // were absent.
  EXPECT_NE(PmQueryIcon(1000), nullptr) << "static 302 shows icon 1000";
}

TEST(ResourceDialogs, DirectoryDialog) {
  const PMDIALOGTEMPLATE &d = Dialog(400);
  EXPECT_STREQ(Str(d.pszTitle).c_str(), "TVFS-Directory");
  EXPECT_EQ(d.cx, 246);
  EXPECT_EQ(d.cy, 133);
  EXPECT_EQ(d.flFrame, FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER);
  EXPECT_STREQ(Str(d.pszFont).c_str(), "8.Helv");
  ExpectKinds(400, kDialog400);
}

TEST(ResourceDialogs, AbsentIdsGiveNull) {
  // Several of these ids exist as something else: 102, 301 and 501 are controls, 1000 is the icon
  // and 10002 a string. Each kind of resource is looked up apart, so none of them may turn up as a
  // dialog.
  for (ULONG id : {0u, 1u, 99u, 101u, 102u, 301u, 450u, 501u, 1000u, 10002u}) {
    EXPECT_EQ(PmQueryDialogTemplate(id), nullptr) << id;
  }
}

// ---- geometry of every dialog -----------------------------------------------

struct Rect {
  // The upper edges are exclusive, so controls that merely touch do not overlap. With x ranges [0,
  // 10) and [10, 20) the test 10 < 10 in Overlap is false.
  LONG x0, y0, x1, y1;  // [x0, x1) x [y0, y1)
};

Rect RectOf(const PMCONTROLTEMPLATE &c) { return {c.x, c.y, c.x + c.cx, c.y + c.cy}; }
bool Overlap(const Rect &a, const Rect &b) {
  return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}
// Equal edges count as inside, so a control may reach right up to the border of its group box or
// dialog.
bool Contains(const Rect &outer, const Rect &inner) {
  return outer.x0 <= inner.x0 && inner.x1 <= outer.x1 && outer.y0 <= inner.y0 && inner.y1 <= outer.y1;
}
bool IsGroupBox(const PMCONTROLTEMPLATE &c) {
  // The mask drops the flags above the low four bits, such as WS_VISIBLE and WS_GROUP, which would
  // otherwise make the comparison with SS_GROUPBOX fail.
  return Str(c.pszClass) == Str(WC_STATIC) && (c.flStyle & 0x000F) == SS_GROUPBOX;
}
// Gives the first control with the id, or null, which callers must check before use.
const PMCONTROLTEMPLATE *Control(const PMDIALOGTEMPLATE &d, ULONG id) {
  for (ULONG i = 0; i < d.cControls; i++) {
    if (d.pControls[i].id == id) return &d.pControls[i];
  }
  return nullptr;
}

// Room at the top of a dialog with a title bar, in dialog units.
constexpr LONG kTitleBarUnits = 10;

class DialogGeometry : public ::testing::TestWithParam<ULONG> {};

TEST_P(DialogGeometry, ControlsInsideWithoutOverlap) {
  const PMDIALOGTEMPLATE &d = Dialog(GetParam());
  // Without this an empty or missing dialog would pass, as the loops below would have nothing to
  // check.
  ASSERT_GT(d.cControls, 0u);
  // y counts upwards from the bottom edge, so the title bar takes its room from the top end.
  // Dialog 400 is 133 high with a title bar, which leaves 123; dialog 200 has none and keeps its
  // full 102.
  LONG top = d.cy - ((d.flFrame & FCF_TITLEBAR) ? kTitleBarUnits : 0);
  std::set<ULONG> ids;
  for (ULONG i = 0; i < d.cControls; i++) {
    const PMCONTROLTEMPLATE &a = d.pControls[i];
    // insert reports false in second when the id is already in the set, which is how a duplicate
    // shows.
    EXPECT_TRUE(ids.insert(a.id).second) << "id " << a.id << " twice";
    EXPECT_GT(a.cx, 0) << a.id;
    EXPECT_GT(a.cy, 0) << a.id;
    EXPECT_TRUE(Contains({0, 0, d.cx, top}, RectOf(a))) << "control " << a.id << " leaves the dialog";
    // Starting at i + 1 looks at each pair once and never compares a control with itself.
    for (ULONG j = i + 1; j < d.cControls; j++) {
      const PMCONTROLTEMPLATE &b = d.pControls[j];
      if (!Overlap(RectOf(a), RectOf(b))) continue;
      // One overlap is allowed: a group box that holds the other control completely. A control
      // that crosses the edge of a box overlaps it without being contained, and fails. Both
      // directions are tried because the box may come before or after its members in the template.
      bool framed = (IsGroupBox(a) && Contains(RectOf(a), RectOf(b))) ||
                    (IsGroupBox(b) && Contains(RectOf(b), RectOf(a)));
      EXPECT_TRUE(framed) << "controls " << a.id << " and " << b.id << " overlap";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AllDialogs, DialogGeometry, ::testing::Values(100u, 200u, 300u, 400u, 500u));

// Complements DialogGeometry, which accepts a control lying wholly outside its box since the two
// do not overlap. Here each member is tied to the box it belongs to.
TEST(ResourceDialogs, GroupBoxesFrameTheirControls) {
  struct Group {
    ULONG dialog, box;
    std::vector<ULONG> members;
  } groups[] = {
      {200, 201, {202, 203, 204, 205, 206, 207}},
      {300, 301, {302, 303, 304}},
      {400, 401, {402}},
      {400, 403, {404, 405, 406, 407, 408, 409, 410, 411}},
      {400, 412, {413, 414, 415}},
  };
  for (const auto &g : groups) {
    const PMDIALOGTEMPLATE &d = Dialog(g.dialog);
    const PMCONTROLTEMPLATE *box = Control(d, g.box);
    ASSERT_NE(box, nullptr) << g.box;
    EXPECT_TRUE(IsGroupBox(*box)) << g.box;
    for (ULONG id : g.members) {
      const PMCONTROLTEMPLATE *c = Control(d, id);
      ASSERT_NE(c, nullptr) << id;
      EXPECT_TRUE(Contains(RectOf(*box), RectOf(*c))) << g.box << " does not frame " << id;
    }
  }
}

// ---- string table, icon, code page 850 --------------------------------------

TEST(ResourceStrings, EveryTextAndNothingElse) {
  struct Row {
    ULONG id;
    const char *text;
  } rows[] = {
      {10002, "Error!"},
      {10003, "Please do not enter any drive name!"},
      {11000, "DosError"},
      {11002, "File not found"},
      {11003, "Path not found"},
      {11005, "Access denied"},
      {11016, "Current Directory"},
      {11026, "Not DOS Disk"},
      {11087, "Invalid Parameter"},
      {11108, "Drive locked"},
      {11206, "Filename exceed range"},
      {11254, "Invalid EA-Name"},
      {11255, "EA-List inconsistent"},
  };
  // Str turns a missing entry into "(null)", so it is reported as a mismatch; building a
  // std::string from a null pointer would be undefined.
  for (const Row &r : rows) EXPECT_EQ(Str(PmQueryString(r.id)), r.text) << r.id;
  // Mostly direct neighbours of existing ids, such as 11015 and 11017 around 11016, where a search
  // that settles for the nearest entry would show, along with both ends of the 32-bit range.
  for (ULONG id : {0u, 1u, 10000u, 10001u, 10004u, 11001u, 11004u, 11015u, 11017u, 11088u, 11253u,
                   11256u, 12000u, 0xFFFFFFFFu}) {
    EXPECT_EQ(PmQueryString(id), nullptr) << id;
  }
}

TEST(ResourceIcons, ProgramIconIsDrawn) {
  const PMICONRESOURCE *icon = PmQueryIcon(1000);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->id, 1000u);
  EXPECT_EQ(icon->cx, 32);
  EXPECT_EQ(icon->cy, 32);
  // Fatal because the loop below reads through the pointer.
  ASSERT_NE(icon->pArgb, nullptr);
  size_t opaque = 0;
  std::set<uint32_t> colours;
  for (LONG i = 0; i < icon->cx * icon->cy; i++) {
    uint32_t p = icon->pArgb[i];
    // The top byte is the alpha value; pixels that are partly transparent count neither as drawn
    // nor as a colour.
    if ((p >> 24) == 0xFF) {
      opaque++;
      colours.insert(p);
    }
  }
  // Of 1024 pixels, between 513 and 1023 must be opaque, so both a nearly empty icon and a
  // completely filled square fail.
  EXPECT_GT(opaque, 32u * 32u / 2) << "most of the icon is drawn";
  EXPECT_LT(opaque, 32u * 32u) << "a round disc leaves transparent corners";
  EXPECT_GE(colours.size(), 4u) << "a drawing, not a filled square";
  EXPECT_EQ(PmQueryIcon(1001), nullptr);
  EXPECT_EQ(PmQueryIcon(0), nullptr);
}

TEST(ResourceCodePage, TemplateTextsAreCodePage850) {
  // The source writes the middle dot and the copyright sign in UTF-8.
  const PMCONTROLTEMPLATE *c = Control(Dialog(300), 303);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(Str(c->pszText), "ZARVEL \xFA TVFS media companion \xFA \xB8 2026");
  const PMCONTROLTEMPLATE *maker = Control(Dialog(500), 504);
  ASSERT_NE(maker, nullptr);
  // Only the sign and the space are fixed here; the rest of the maker's line may change.
  EXPECT_EQ(std::string(Str(maker->pszText)).substr(0, 2), "\xB8 ");
}

// ---- the translator ---------------------------------------------------------

class TempDir : public testhome::TempDir {
 public:
  // Supplies a default constructor, so the fixture can hold the directory as a plain member.
  TempDir() : testhome::TempDir("zarvel-rc", testhome::TmpDir()) {}
};

// Binary mode keeps the bytes as given, which matters for the sources with deliberately broken
// UTF-8. The stream closes on return, so the file is complete before the translator is started.
void WriteFile(const fs::path &path, const std::string &contents) {
  std::ofstream out(path, std::ios::binary);
  out << contents;
}

// A file that cannot be opened reads as an empty string, so a missing output shows up as a failed
// search or comparison.
std::string ReadFile(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct RunResult {
  // Stays at -1 when the process could not be started, which matches none of the exit codes the
  // tests expect.
  int exitCode = -1;
  std::string errors;
};

// Runs the translator with its standard error in a file of dir.
RunResult RunTranslator(const fs::path &dir, const std::vector<std::string> &args) {
  RunResult result;
  fs::path errPath = dir / "stderr.txt";
  std::vector<std::string> argv = {ZARVEL_RC_EXE};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char *> cargv;
  // The pointers lead into the strings of argv, so argv must not be changed from here until the
  // process has been spawned.
  for (auto &a : argv) cargv.push_back(a.data());
  // The argument list handed to posix_spawn has to end with a null pointer.
  cargv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptor 2 is standard error. O_TRUNC clears the text of an earlier run in the same
  // directory, so a test that runs the translator more than once sees the latest errors alone.
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid;
  int rc = posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself and need not set errno, hence strerror(rc).
  if (rc != 0) {
    ADD_FAILURE() << "cannot start " << cargv[0] << ": " << strerror(rc);
    return result;
  }
  int status = 0;
  // A signal may interrupt the wait before the child has ended; any other error leaves the loop.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A death by signal is moved above 128, so a crash with signal 11 gives 139 and cannot pass for
  // the exit codes 1 or 2 that the error tests expect.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.errors = ReadFile(errPath);
  return result;
}

// The bytes of the C++ string literals that follow `prefix` in generated
// code, joined and decoded as the compiler does: a \x escape takes every hex
// digit that follows it. Nothing when an escape does not fit a byte.
std::optional<std::string> LiteralAfter(const std::string &code, const std::string &prefix) {
  size_t pos = code.find(prefix);
  if (pos == std::string::npos) return std::nullopt;
  pos += prefix.size();
  std::string bytes;
  auto hexValue = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  // Each round decodes one literal. Literals parted by spaces are joined, as the compiler joins
  // them; the first other character, a comma or a line end included, finishes the result.
  for (;;) {
    while (pos < code.size() && code[pos] == ' ') pos++;
    if (pos >= code.size() || code[pos] != '"') return bytes;
    pos++;
    while (pos < code.size() && code[pos] != '"') {
      char c = code[pos++];
      if (c != '\\') {
        bytes += c;
        continue;
      }
      char e = code[pos++];
      if (e == 'x') {
        unsigned value = 0;
        size_t digits = 0;
        while (pos < code.size() && hexValue(code[pos]) >= 0) {
          value = value * 16 + hexValue(code[pos++]);
          // This is the fault the helper exists to find. The byte 0xFA followed by the text Be,
          // written in one literal, would be read as the single escape \xFABe with four digits;
          // the generator has to close the literal and open a new one after \xFA.
          if (++digits > 2) return std::nullopt;
        }
        if (digits == 0) return std::nullopt;
        bytes += static_cast<char>(value);
      } else if (e == '\\' || e == '"' || e == '\'' || e == '?') {
        bytes += e;
      } else {
        // Any other escape, such as \n or an octal one, is treated as unexpected output and not
        // decoded.
        return std::nullopt;
      }
    }
    pos++;
  }
}

// Code page 850 bytes 0x80 to 0xFF as UTF-8, by the C library's converter.
std::optional<std::string> UpperHalfAsUtf8() {
  iconv_t cd = iconv_open("UTF-8", "CP850");
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string in;
  for (int b = 0x80; b <= 0xFF; b++) in += static_cast<char>(b);
  // A character takes at most 4 bytes in UTF-8, so 512 bytes are enough for the 128 characters and
  // iconv cannot run out of room.
  std::string out(in.size() * 4, '\0');
  char *pin = in.data();
  char *pout = out.data();
  size_t inLeft = in.size(), outLeft = out.size();
  size_t rc = iconv(cd, &pin, &inLeft, &pout, &outLeft);
  iconv_close(cd);
  if (rc == static_cast<size_t>(-1)) return std::nullopt;
  // iconv lowers outLeft by what it wrote; the unused tail is cut off here.
  out.resize(out.size() - outLeft);
  return out;
}

class Translator : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so no file is written relative to
  // an empty path.
  void SetUp() override { ASSERT_FALSE(dir_.Path().empty()) << "no temporary directory"; }
  // Returns the full path because the error tests expect the translator to name the source exactly
  // as it was passed.
  fs::path Source(const std::string &name, const std::string &contents) {
    fs::path p = dir_.Path() / name;
    WriteFile(p, contents);
    return p;
  }
  fs::path Output() const { return dir_.Path() / "tables.cpp"; }
  RunResult Run(const std::vector<fs::path> &sources) {
    std::vector<std::string> args = {"-o", Output().string()};
    for (const auto &s : sources) args.push_back(s.string());
    return RunTranslator(dir_.Path(), args);
  }

  TempDir dir_;
};

TEST_F(Translator, TextsBecomeCodePage850Bytes) {
  std::optional<std::string> upper = UpperHalfAsUtf8();
  // The converter is needed to build the input, so a system without it skips the test instead of
  // failing it.
  if (!upper) GTEST_SKIP() << "the C library has no code page 850 converter";
  std::string expectUpper;
  for (int b = 0x80; b <= 0xFF; b++) expectUpper += static_cast<char>(b);

  fs::path src = Source("texts.rc",
                        "STRINGTABLE\nBEGIN\n"
                        "  1, \"" + *upper + "\"\n"
                        "  2, \"\xC2\xB7" "Be \xC3\xA4" "7\"\n"      // ·Be ä7: hex digits after an escape
                        "  3, \"say \\\"hi\\\" \\\\ ok\"\n"
                        "END\n");
  RunResult r = Run({src});
  ASSERT_EQ(r.exitCode, 0) << r.errors;
  std::string code = ReadFile(Output());
  // The prefix is the start of a generated row, id first, so the test depends on that form of the
  // output. A nullopt from LiteralAfter equals no string and fails the comparison.
  EXPECT_EQ(LiteralAfter(code, "{1, "), expectUpper);
  // C2 B7 becomes FA and C3 A4 becomes 84. Both are followed by characters that are also hex
  // digits, B and e in one case and 7 in the other.
  EXPECT_EQ(LiteralAfter(code, "{2, "), std::string("\xFA" "Be \x84" "7"));
  EXPECT_EQ(LiteralAfter(code, "{3, "), std::string("say \"hi\" \\ ok"));
}

TEST_F(Translator, StylesAreEmittedAsWritten) {
  fs::path src = Source("one.dlg",
                        "DIALOG 9, \"T\", 1, 2, 30, 40\n"
                        "  STYLE WS_VISIBLE | FS_BORDER\n"
                        "  FRAME FCF_TITLEBAR\n"
                        "BEGIN\n"
                        "  CONTROL 5, WC_BUTTON, \"b\", 1, 1, 10, 10, BS_PUSHBUTTON | 0x10 | WS_VISIBLE\n"
                        "END\n");
  RunResult r = Run({src});
  ASSERT_EQ(r.exitCode, 0) << r.errors;
  std::string code = ReadFile(Output());
  // The names and the bare 0x10 must come through unresolved and in the order of the source,
  // leaving their values to the compiler.
  EXPECT_NE(code.find("BS_PUSHBUTTON | 0x10 | WS_VISIBLE"), std::string::npos) << code;
  EXPECT_NE(code.find("WS_VISIBLE | FS_BORDER, FCF_TITLEBAR"), std::string::npos) << code;
}

struct BadSource {
  // Becomes the last part of the test's name, so it must be unique and made of letters and digits.
  const char *name;
  const char *file;
  const char *contents;
  int line;
  const char *message;
};

const BadSource kBadSources[] = {
    {"EuroSign", "bad.dlg",
     "DIALOG 1, \"x\", 0, 0, 9, 9\nBEGIN\n  CONTROL 2, WC_STATIC, \"5 \xE2\x82\xAC\", 0, 0, 4, 4, SS_TEXT\nEND\n",
     3, "not in code page 850"},
    {"BrokenUtf8", "bad.dlg", "DIALOG 1, \"x\xC3(\", 0, 0, 9, 9\nBEGIN\nEND\n", 1, "not valid UTF-8"},
    {"TabInText", "bad.rc", "STRINGTABLE\nBEGIN\n  7, \"a\tb\"\nEND\n", 3, "control character"},
    {"OpenQuote", "bad.rc", "STRINGTABLE\nBEGIN\n  7, \"abc\n  8, \"d\"\nEND\n", 3, "closing quote"},
    {"UnknownStatement", "bad.dlg", "// note\n\nMENU 1\n", 3, "expected DIALOG, STRINGTABLE or ICON"},
    {"StyleOfAnotherClass", "bad.dlg",
     "DIALOG 1, \"x\", 0, 0, 9, 9\nBEGIN\n  CONTROL 2, WC_STATIC, \"\", 0, 0, 4, 4,\n    SS_TEXT | BS_DEFAULT\nEND\n",
     4, "BS_DEFAULT does not belong here"},
    {"UnknownClass", "bad.dlg", "DIALOG 1, \"x\", 0, 0, 9, 9\nBEGIN\n  CONTROL 2, WC_SLIDER, \"\", 0, 0, 4, 4, 0\nEND\n",
     3, "control class"},
    {"ControlTwice", "bad.dlg",
     "DIALOG 1, \"x\", 0, 0, 9, 9\nBEGIN\n  CONTROL 2, WC_STATIC, \"\", 0, 0, 4, 4, 0\n"
     "  CONTROL 2, WC_STATIC, \"\", 4, 4, 4, 4, 0\nEND\n",
     4, "control id 2 appears twice"},
    {"MissingComma", "bad.dlg", "DIALOG 1, \"x\", 0, 0, 9 9\nBEGIN\nEND\n", 1, "expected ','"},
    {"ZeroSize", "bad.dlg", "DIALOG 1, \"x\", 0, 0,\n 0, 9\nBEGIN\nEND\n", 2, "above 0"},
    {"BadFont", "bad.dlg", "DIALOG 1, \"x\", 0, 0, 9, 9\n  FONT \"Helv\"\nBEGIN\nEND\n", 2, "size.face"},
    {"WideColour", "bad.dlg", "DIALOG 1, \"x\", 0, 0, 9, 9\n  BACKGROUND 0x1000000\nBEGIN\nEND\n", 2, "24 bits"},
    {"HugeNumber", "bad.rc", "STRINGTABLE\nBEGIN\n  99999999999, \"a\"\nEND\n", 3, "32 bits"},
    {"ShortIconRow", "bad.icon", "ICON 3, 2, 2\n  COLOR \".\", 0\nBEGIN\n  \"..\"\n  \".\"\nEND\n", 5,
     "row has 1 pixels"},
    {"PixelNotInPalette", "bad.icon", "ICON 3, 2, 1\n  COLOR \".\", 0\nBEGIN\n  \".x\"\nEND\n", 4,
     "pixel 'x' is not in the palette"},
    {"TooFewRows", "bad.icon", "ICON 3, 1, 2\n  COLOR \".\", 0\nBEGIN\n  \".\"\nEND\n", 5, "1 rows"},
    {"MissingEnd", "bad.rc", "STRINGTABLE\nBEGIN\n  7, \"a\"\n", 4, "expected a string id or END"},
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of BadSource.
// Without it a failing case is printed as raw bytes.
void PrintTo(const BadSource &bad, std::ostream *os) { *os << bad.name; }

class TranslatorErrors : public Translator, public ::testing::WithParamInterface<BadSource> {};

TEST_P(TranslatorErrors, NameFileAndLineAndWriteNothing) {
  const BadSource &bad = GetParam();
  fs::path src = Source(bad.file, bad.contents);
  RunResult r = Run({src});
  EXPECT_EQ(r.exitCode, 1);
  std::string where = src.string() + ":" + std::to_string(bad.line) + ": error: ";
  // The position must open the error text, with nothing printed before it.
  EXPECT_EQ(r.errors.rfind(where, 0), 0u) << r.errors;
  EXPECT_NE(r.errors.find(bad.message), std::string::npos) << r.errors;
  EXPECT_FALSE(fs::exists(Output()));
  // The temporary name must be gone too, so that a failed run leaves nothing behind beside the
  // output.
  EXPECT_FALSE(fs::exists(Output().string() + ".tmp"));
}

INSTANTIATE_TEST_SUITE_P(Sources, TranslatorErrors, ::testing::ValuesIn(kBadSources),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Translator, IdDefinedInTwoFiles) {
  fs::path first = Source("a.rc", "STRINGTABLE\nBEGIN\n  5, \"one\"\nEND\n");
  fs::path second = Source("b.rc", "// more\nSTRINGTABLE\nBEGIN\n  6, \"two\"\n  5, \"again\"\nEND\n");
  RunResult r = Run({first, second});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.errors.rfind(second.string() + ":5: error: ", 0), 0u) << r.errors;
  EXPECT_NE(r.errors.find("already defined at " + first.string() + ":3"), std::string::npos) << r.errors;
  EXPECT_FALSE(fs::exists(Output()));
}

TEST_F(Translator, FailureKeepsTheLastGoodOutput) {
  WriteFile(Output(), "previous tables\n");
  // The comma after 5 is missing, which makes the run fail while an output file already exists.
  fs::path src = Source("bad.rc", "STRINGTABLE\nBEGIN\n  5 \"one\"\nEND\n");
  RunResult r = Run({src});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(ReadFile(Output()), "previous tables\n");
}

TEST_F(Translator, MissingSourceAndWrongCommandLine) {
  RunResult missing = Run({dir_.Path() / "absent.dlg"});
  EXPECT_EQ(missing.exitCode, 1);
  // With no line to name, the message goes straight from the file to the error. It is searched for
  // anywhere since the path of the temporary directory comes before it.
  EXPECT_NE(missing.errors.find("absent.dlg: error: cannot read"), std::string::npos) << missing.errors;
  // Exit code 2 stands for a wrong command line, here an output without sources and next a source
  // without an output, as opposed to 1 for faults in the sources.
  EXPECT_EQ(RunTranslator(dir_.Path(), {"-o", Output().string()}).exitCode, 2);
  EXPECT_EQ(RunTranslator(dir_.Path(), {"x.dlg"}).exitCode, 2);
  EXPECT_FALSE(fs::exists(Output()));
}

}  // namespace
