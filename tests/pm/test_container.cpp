// Containers in details view: record order through CM_QUERYRECORD, what the
// columns show from the records (before and after the program changes
// them), the split bar, in-place editing accepted, refused and escaped (and
// in 1208 with names of every script), Enter and double clicks, emphasis,
// drag notifications, and bad input.
#include <QLocale>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codepage_cases.h"
#include "pm_fixture.h"

namespace pmtest {
namespace {

// The owner reads this id from the low half of mp1 in WM_CONTROL, and the message test compares it
// there. A test that makes a second container beside the fixture's own takes the next number.
constexpr ULONG kCnrId = 102;

// The program's kind of record: RECORDCORE, then text pointers and values
// the columns show, then the buffers the pointers point at.
struct LINKREC {
  // Must stay the first member: the tests cast between PRECORDCORE and LINKREC * in both
  // directions, and the extra bytes asked of CM_ALLOCRECORD are counted from the end of this part.
  RECORDCORE rc;
  // A text column's offset names the pointer, not the buffer, so a test can empty a cell by
  // setting the pointer to null while szName keeps its bytes.
  PSZ pszName;
  PSZ pszPath;
  PSZ pszNothing;  // stays null
  ULONG ulError;
  CDATE date;
  CTIME time;
  // An accepted edit is written into these buffers, since the owner in this fixture answers
  // CN_REALLOCPSZ without supplying a bigger one. A test may therefore let through at most 31
  // bytes for a name and 63 for a path, plus the closing zero.
  CHAR szName[32];
  CHAR szPath[64];
};
// CM_ALLOCRECORD takes the bytes wanted beyond RECORDCORE, not the whole size. If it were less
// than this, the buffers at the end of LINKREC would lie outside the allocated record.
constexpr ULONG kExtra = sizeof(LINKREC) - sizeof(RECORDCORE);

// What the owner was told, copied while the notification was on.
struct Note {
  USHORT code;
  PRECORDCORE record;
  PFIELDINFO field;
  ULONG cbText;     // CNREDITDATA
  ULONG id;         // CNREDITDATA
  ULONG fKey;       // NOTIFYRECORDENTER
  ULONG mask;       // NOTIFYRECORDEMPHASIS
  PVOID dragInfo;   // CNRDRAGINFO
  std::string text;  // the edited field's text when the notification came
};

// Every member takes part, so a value in a member that the notification does not use also fails a
// comparison. Expected notes must hold zero, null or an empty text there.
bool operator==(const Note &a, const Note &b) {
  return a.code == b.code && a.record == b.record && a.field == b.field && a.cbText == b.cbText && a.id == b.id &&
         a.fKey == b.fKey && a.mask == b.mask && a.dragInfo == b.dragInfo && a.text == b.text;
}
// Lets a failed comparison print the notes readably. The stream keeps its number base, so it goes
// back to decimal after the id; otherwise the key and the mask would come out in hexadecimal.
std::ostream &operator<<(std::ostream &os, const Note &n) {
  return os << "{CN " << n.code << " rec " << n.record << " field " << n.field << " cb " << n.cbText << " id 0x"
            << std::hex << n.id << std::dec << " key " << n.fKey << " mask " << n.mask << " drag " << n.dragInfo
            << " text '" << n.text << "'}";
}

// Expected note for the three edit notifications. For a title edit the record and the field are
// null, and the id tells which part of the container was edited.
Note Edit(USHORT code, PRECORDCORE r, PFIELDINFO f, ULONG cb, ULONG id, std::string text) {
  return Note{code, r, f, cb, id, 0, 0, nullptr, std::move(text)};
}
// fKey is TRUE when the Enter key brought the notification and FALSE for a double click; a null
// record stands for a double click on empty space.
Note Enter(PRECORDCORE r, ULONG fKey) { return Note{CN_ENTER, r, nullptr, 0, 0, fKey, 0, nullptr, {}}; }
// The mask names the attributes that changed, not their new state: a record that gains the
// selection and one that loses it give equal notes.
Note Emphasis(PRECORDCORE r, ULONG mask) { return Note{CN_EMPHASIS, r, nullptr, 0, 0, 0, mask, nullptr, {}}; }

// One container in a frame, with the test as its owner: WM_CONTROL arriving at the client goes
// through the react hook to Heard, which stores a Note and answers from acceptEdit_ and
// cbAllowed_. Tests set those two first, drive the container by messages or Pmt helpers, then
// compare notes_ and what the panes show.
class PmContainer : public PmTest {
 protected:
  // The hook goes in after the container has been made, so notifications from its creation are not
  // in notes_. It is set under the record's mutex, as it is cleared.
  void SetUp() override {
    PmTest::SetUp();
    frame_ = MakeFrame(&client_, 50, 50, 640, 360);
    cnr_ = MakeContainer(client_);
    ASSERT_NE(cnr_, NULLHANDLE);
    std::lock_guard lock(TheRecord().mutex);
    // The lambda holds this, so it must be removed before the fixture goes away. The id in mp1 is
    // not looked at: a second container that notifies the same client adds to the same notes_.
    TheRecord().react = [this](HWND, ULONG msg, MPARAM mp1, MPARAM mp2) -> std::optional<MRESULT> {
      if (msg != WM_CONTROL) return std::nullopt;
      return Heard(SHORT2FROMMP(mp1), mp2);
    };
  }
  void TearDown() override {
    {
      // The hook is cleared before the windows are destroyed, so notifications sent during
      // destruction no longer reach the fixture. The inner block releases the mutex first; holding
      // it across WinDestroyWindow would block whatever needs it meanwhile.
      std::lock_guard lock(TheRecord().mutex);
      TheRecord().react = nullptr;
    }
    WinDestroyWindow(frame_);
    PmTest::TearDown();
  }

  HWND MakeContainer(HWND client) {
    // CCS_SINGLESEL matters to the emphasis tests: selecting one record takes the selection from
    // the other, which brings a notification of its own.
    return Control(client, WC_CONTAINER, "", WS_VISIBLE | WS_TABSTOP | CCS_SINGLESEL, 0, 0, 620, 320, kCnrId);
  }

  // Turns one notification into a Note and gives the owner's answer. Codes without a case return
  // nullopt: they are neither noted nor answered here. Of the listed codes, CN_REALLOCPSZ and
  // CN_DRAGOVER get an answer of their own, the rest a null one.
  std::optional<MRESULT> Heard(USHORT code, MPARAM mp2) {
    Note n{code, nullptr, nullptr, 0, 0, 0, 0, nullptr, {}};
    MRESULT answer = nullptr;
    switch (code) {
      case CN_BEGINEDIT:
      case CN_REALLOCPSZ:
      case CN_ENDEDIT: {
        auto *ed = static_cast<PCNREDITDATA>(mp2);
        n.record = ed->pRecord;
        n.field = ed->pFieldInfo;
        // The count is noted before the owner's limit overwrites it below, so the note keeps what
        // the container asked for. With "\abcdef" typed and 3 bytes allowed, the CN_REALLOCPSZ
        // note says 7 and the later CN_ENDEDIT note says 3.
        n.cbText = ed->cbText;
        n.id = ed->id;
        // Copied as a string because the buffer behind the pointer changes during the edit: up to
        // CN_REALLOCPSZ it holds the old text, at CN_ENDEDIT the new one. A null at either level
        // becomes an empty text.
        n.text = ed->ppszText && *ed->ppszText ? *ed->ppszText : "";
        if (code == CN_REALLOCPSZ) {
          // A negative cbAllowed_ leaves the container's count alone; 0 or more replaces it, and
          // the container then stores no more than that many bytes.
          if (cbAllowed_ >= 0) ed->cbText = static_cast<ULONG>(cbAllowed_);
          answer = MRFROMLONG(acceptEdit_ ? TRUE : FALSE);
        }
        break;
      }
      case CN_ENTER: {
        auto *e = static_cast<PNOTIFYRECORDENTER>(mp2);
        n.record = e->pRecord;
        n.fKey = e->fKey;
        break;
      }
      case CN_EMPHASIS: {
        auto *e = static_cast<PNOTIFYRECORDEMPHASIS>(mp2);
        n.record = e->pRecord;
        n.mask = e->fEmphasisMask;
        break;
      }
      // For these two codes mp2 is the record itself rather than a pointer to a structure. It is
      // null when the click was on empty space.
      case CN_CONTEXTMENU:
      case CN_DELETEKEY:
        n.record = static_cast<PRECORDCORE>(mp2);
        break;
      case CN_INITDRAG: {
        auto *d = static_cast<PCNRDRAGINIT>(mp2);
        n.record = d->pRecord;
        // The whole structure is copied, so that a test can look at its window and coordinates
        // after the notification has returned.
        dragInit_ = *d;
        break;
      }
      case CN_DRAGOVER:
      case CN_DROP:
      case CN_DRAGLEAVE: {
        auto *d = static_cast<PCNRDRAGINFO>(mp2);
        n.record = d->pRecord;
        // Kept as a bare pointer and used for comparison: the tests check that the container hands
        // on the very DRAGINFO it was sent.
        n.dragInfo = d->pDragInfo;
        // This answer travels back through the container as the result of DM_DRAGOVER, where the
        // drag test reads both halves again.
        if (code == CN_DRAGOVER) answer = MRFROM2SHORT(DOR_DROP, DO_COPY);
        break;
      }
      default:
        return std::nullopt;
    }
    notes_.push_back(n);
    return answer;
  }

  // Notes of some codes only, in the order they came.
  std::vector<Note> NotesOf(std::initializer_list<USHORT> codes) const {
    std::vector<Note> out;
    for (const Note &n : notes_)
      if (std::find(codes.begin(), codes.end(), n.code) != codes.end()) out.push_back(n);
    return out;
  }

  // The cast to a signed LONG lets a refusal compare equal to -1. Messages that answer with a
  // record or another pointer are sent with WinSendMsg directly instead.
  LONG Send(ULONG msg, MPARAM mp1 = nullptr, MPARAM mp2 = nullptr) {
    return static_cast<LONG>(LONGFROMMR(WinSendMsg(cnr_, msg, mp1, mp2)));
  }

  // Five columns: Name (editable, separator), Path (editable; last of the
  // left pane), Nothing (a null text), Error, Date and Time (read-only).
  void SetUpColumns(ULONG flWindowAttr = CV_DETAIL | CA_CONTAINERTITLE | CA_TITLESEPARATOR |
                                         CA_DETAILSVIEWTITLES | CA_TITLEREADONLY) {
    // The count asked for here must match the rows of cols and the count in FIELDINFOINSERT below,
    // because the loop follows one pNextFieldInfo link for each row.
    auto first = static_cast<PFIELDINFO>(WinSendMsg(cnr_, CM_ALLOCDETAILFIELDINFO, MPFROMSHORT(6), nullptr));
    ASSERT_NE(first, nullptr);
    struct Col {
      ULONG flData;
      const char *title;
      size_t offset;
    } cols[] = {
        {CFA_STRING | CFA_LEFT | CFA_SEPARATOR | CFA_HORZSEPARATOR, "Name", offsetof(LINKREC, pszName)},
        {CFA_STRING | CFA_LEFT | CFA_HORZSEPARATOR, "Path", offsetof(LINKREC, pszPath)},
        {CFA_STRING | CFA_CENTER | CFA_FIREADONLY | CFA_HORZSEPARATOR, "Nothing", offsetof(LINKREC, pszNothing)},
        {CFA_ULONG | CFA_RIGHT | CFA_FIREADONLY | CFA_HORZSEPARATOR, "Error", offsetof(LINKREC, ulError)},
        {CFA_DATE | CFA_CENTER | CFA_FIREADONLY | CFA_HORZSEPARATOR, "Date", offsetof(LINKREC, date)},
        {CFA_TIME | CFA_CENTER | CFA_FIREADONLY | CFA_HORZSEPARATOR, "Time", offsetof(LINKREC, time)},
    };
    PFIELDINFO f = first;
    for (const Col &c : cols) {
      f->flData = c.flData;
      // The titles are string literals behind a const_cast, so they must stay read-only: an edit
      // that wrote into one would be undefined behaviour.
      f->flTitle = CFA_CENTER | CFA_FITITLEREADONLY;
      f->pTitleData = const_cast<char *>(c.title);
      f->offStruct = static_cast<ULONG>(c.offset);
      // Columns are appended, not replaced. A test that sets up a second container has to clear
      // fields_ first, or fields_[1] below would still name a column of the earlier one.
      fields_.push_back(f);
      f = f->pNextFieldInfo;
    }
    // The order member takes either a column to insert after or a CMA_ constant cast to a pointer.
    // The answer is the number of columns the container then has.
    FIELDINFOINSERT fii{sizeof fii, reinterpret_cast<PFIELDINFO>(CMA_FIRST), TRUE, 6};
    ASSERT_EQ(Send(CM_INSERTDETAILFIELDINFO, first, &fii), 6);
    CNRINFO ci{};
    ci.cb = sizeof ci;
    // The left pane ends with this column and the right one starts with fields_[2]. The columns
    // have to be inserted before this, since a pointer to something that is not a column of the
    // container is refused.
    ci.pFieldInfoLast = fields_[1];
    // The container works on the fixture's own buffer, so an accepted title edit shows up in
    // title_.
    ci.pszCnrTitle = title_;
    ci.flWindowAttr = flWindowAttr;
    // The flags say which members of ci are taken over. The others stay zero in ci without
    // changing anything in the container.
    ASSERT_TRUE(Send(CM_SETCNRINFO, &ci, MPFROMLONG(CMA_PFIELDINFOLAST | CMA_CNRTITLE | CMA_FLWINDOWATTR)));
  }

  LINKREC *NewRecord(const char *name, const char *path, ULONG err = 0) {
    // The record belongs to the container's storage but is not in its list until Insert. Names and
    // paths too long for their buffers are cut by snprintf, and a failed allocation gives null.
    auto *r = static_cast<LINKREC *>(WinSendMsg(cnr_, CM_ALLOCRECORD, MPFROMLONG(kExtra), MPFROMSHORT(1)));
    if (r == nullptr) return nullptr;
    std::snprintf(r->szName, sizeof r->szName, "%s", name);
    std::snprintf(r->szPath, sizeof r->szPath, "%s", path);
    r->pszName = r->szName;
    r->pszPath = r->szPath;
    r->ulError = err;
    // Day, month and year, then hours, minutes, seconds and hundredths: the German locale shows
    // these as 24.12.23 and 13:05:09.
    r->date = CDATE{24, 12, 2023};
    r->time = CTIME{13, 5, 9, 0};
    return r;
  }

  // A given `after` takes precedence over `order`. With a count above 1, r is the head of a chain
  // linked by preccNextRecord. The answer is the number of records in the container afterwards, or
  // 0 if the insertion was refused.
  LONG Insert(LINKREC *r, ULONG order = CMA_END, ULONG count = 1, PRECORDCORE after = nullptr) {
    RECORDINSERT ri{sizeof ri, after ? after : reinterpret_cast<PRECORDCORE>(static_cast<uintptr_t>(order)), nullptr,
                    TRUE, CMA_TOP, count};
    return Send(CM_INSERTRECORD, r, &ri);
  }

  LINKREC *Add(const char *name, const char *path, ULONG err = 0) {
    LINKREC *r = NewRecord(name, path, err);
    // EXPECT rather than ASSERT, because an ASSERT cannot be used in a function that returns a
    // value. The record is returned even if the insertion failed.
    EXPECT_GT(Insert(r), 0);
    return r;
  }

  // The records in the order CM_QUERYRECORD walks them.
  std::vector<PRECORDCORE> Walk() {
    std::vector<PRECORDCORE> out;
    MRESULT mr = WinSendMsg(cnr_, CM_QUERYRECORD, nullptr, MPFROM2SHORT(CMA_FIRST, CMA_ITEMORDER));
    // The walk ends at 0 after the last record and at -1 on an error. The cap of 100 keeps a list
    // that loops back on itself from hanging the test; tests with more records use WalkAll.
    while (mr && LONGFROMMR(mr) != static_cast<ULONG>(-1) && out.size() < 100) {
      out.push_back(static_cast<PRECORDCORE>(mr));
      mr = WinSendMsg(cnr_, CM_QUERYRECORD, mr, MPFROM2SHORT(CMA_NEXT, CMA_ITEMORDER));
    }
    return out;
  }

  HWND frame_ = NULLHANDLE, client_ = NULLHANDLE, cnr_ = NULLHANDLE;
  std::vector<PFIELDINFO> fields_;
  // Writable and 32 bytes long, since title edits are stored here; a new title must leave room for
  // the closing zero.
  char title_[32] = "Overview of Links";
  std::vector<Note> notes_;
  bool acceptEdit_ = true;
  // Negative: accept the length the container reports. Otherwise the number of bytes the owner
  // allows.
  LONG cbAllowed_ = -1;
  CNRDRAGINIT dragInit_{};
};

PRECORDCORE R(LINKREC *r) { return &r->rc; }

// Traces one list through its changes: a, b; then first in front (3); then a chain of two after a
// (5), giving first, a, pair, second, b. Removing a and second leaves 3, removing first leaves 2,
// and putting first back at the end makes 3 again.
TEST_F(PmContainer, QueryRecordWalksInItemOrderAfterInsertsAndRemovals) {
  SetUpColumns();
  LINKREC *a = Add("a", "A:\\");
  LINKREC *b = Add("b", "B:\\");
  LINKREC *first = NewRecord("first", "F:\\");
  EXPECT_EQ(Insert(first, CMA_FIRST), 3);
  // A chain of two inserted after a.
  auto *pair = static_cast<LINKREC *>(WinSendMsg(cnr_, CM_ALLOCRECORD, MPFROMLONG(kExtra), MPFROMSHORT(2)));
  ASSERT_NE(pair, nullptr);
  // Allocating two records at once gives the first, with the second linked behind it. The
  // insertion below hands over the head and the count 2, and both must land together after a.
  auto *second = reinterpret_cast<LINKREC *>(pair->rc.preccNextRecord);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(Insert(pair, 0, 2, R(a)), 5);
  EXPECT_EQ(Walk(), (std::vector<PRECORDCORE>{R(first), R(a), R(pair), R(second), R(b)}));

  struct Step {
    const char *what;
    PRECORDCORE record;
    USHORT cmd;
    PRECORDCORE answer;
  } steps[] = {
      {"last", nullptr, CMA_LAST, R(b)},
      {"next of the last is 0", R(b), CMA_NEXT, nullptr},
      {"prev of the first is 0", R(first), CMA_PREV, nullptr},
      {"prev", R(pair), CMA_PREV, R(a)},
      {"no parent in details view", R(a), CMA_PARENT, nullptr},
  };
  for (const Step &s : steps)
    EXPECT_EQ(WinSendMsg(cnr_, CM_QUERYRECORD, s.record, MPFROM2SHORT(s.cmd, CMA_ITEMORDER)), s.answer) << s.what;

  // These two are freed along with their removal, so a and second must not be read from here on.
  PRECORDCORE gone[] = {R(a), R(second)};
  EXPECT_EQ(Send(CM_REMOVERECORD, gone, MPFROM2SHORT(2, CMA_FREE | CMA_INVALIDATE)), 3);
  // Removed without CMA_FREE, so the record and its texts stay valid and can be inserted again
  // below.
  PRECORDCORE kept[] = {R(first)};
  EXPECT_EQ(Send(CM_REMOVERECORD, kept, MPFROM2SHORT(1, CMA_INVALIDATE)), 2);
  EXPECT_EQ(Walk(), (std::vector<PRECORDCORE>{R(pair), R(b)}));
  // A removed record that was not freed can come back.
  EXPECT_EQ(Insert(first, CMA_END), 3);
  EXPECT_EQ(Walk(), (std::vector<PRECORDCORE>{R(pair), R(b), R(first)}));
  EXPECT_EQ(PmtCnrRows(cnr_, PMTPANE_LEFT).back(), (std::vector<std::string>{"first", "F:\\"}));
  // A count of 0 removes them all.
  EXPECT_EQ(Send(CM_REMOVERECORD, nullptr, MPFROM2SHORT(0, CMA_FREE)), 0);
  EXPECT_EQ(WinSendMsg(cnr_, CM_QUERYRECORD, nullptr, MPFROM2SHORT(CMA_FIRST, CMA_ITEMORDER)), nullptr);
}

// Each step breaks one rule and gives the answer expected for it: inserting and allocating refuse
// with 0, removing and querying with -1, the remaining requests with FALSE. A window that is no
// container, or no longer exists, answers 0.
TEST_F(PmContainer, BadInputIsRefusedWithoutHarm) {
  SetUpColumns();
  LINKREC *a = Add("a", "A:\\");
  HWND other = Control(client_, WC_CONTAINER, "", WS_VISIBLE, 0, 0, 10, 10, 103);
  // Properly allocated, but by the other container. It tells a check of the record's owner apart
  // from a check that the record is known at all, which onStack covers.
  auto *foreign = static_cast<LINKREC *>(WinSendMsg(other, CM_ALLOCRECORD, MPFROMLONG(kExtra), MPFROMSHORT(1)));
  ASSERT_NE(foreign, nullptr);
  HWND list = Control(client_, WC_LISTBOX, "", WS_VISIBLE, 0, 0, 10, 10, 104);
  HWND stale = Control(client_, WC_CONTAINER, "", WS_VISIBLE, 0, 0, 10, 10, 105);
  WinDestroyWindow(stale);
  LINKREC onStack{};
  PRECORDCORE twice[] = {R(a), R(a)};
  PRECORDCORE foreignArr[] = {R(foreign)};
  PRECORDCORE stackArr[] = {&onStack.rc};
  PRECORDCORE insertedArr[] = {R(a)};
  PFIELDINFO fieldArr[] = {fields_[0]};
  RECORDINSERT ri{sizeof ri, reinterpret_cast<PRECORDCORE>(CMA_END), nullptr, TRUE, CMA_TOP, 1};
  RECORDINSERT riNoCb{0, reinterpret_cast<PRECORDCORE>(CMA_END), nullptr, TRUE, CMA_TOP, 1};
  RECORDINSERT riAfterForeign{sizeof ri, R(foreign), nullptr, TRUE, CMA_TOP, 1};
  // A good record of this container, so that a refused insertion can only come from the
  // RECORDINSERT or the window. It must still be outside the list at the end.
  LINKREC *fresh = NewRecord("fresh", "");
  FIELDINFOINSERT fii{sizeof fii, reinterpret_cast<PFIELDINFO>(CMA_END), TRUE, 1};
  CNRINFO ci{};
  ci.cb = sizeof ci;
  // An address that is not a column. The container has to compare it with its own columns and must
  // not follow it.
  ci.pFieldInfoLast = reinterpret_cast<PFIELDINFO>(&onStack);
  struct Step {
    const char *what;
    HWND hwnd;
    ULONG msg;
    MPARAM mp1, mp2;
    LONG answer;
  } steps[] = {
      {"inserting a record twice", cnr_, CM_INSERTRECORD, R(a), &ri, 0},
      {"inserting another container's record", cnr_, CM_INSERTRECORD, R(foreign), &ri, 0},
      {"inserting a record not allocated by a container", cnr_, CM_INSERTRECORD, &onStack.rc, &ri, 0},
      {"RECORDINSERT without its size", cnr_, CM_INSERTRECORD, R(fresh), &riNoCb, 0},
      {"inserting after a record of another container", cnr_, CM_INSERTRECORD, R(fresh), &riAfterForeign, 0},
      {"removing from the wrong container", cnr_, CM_REMOVERECORD, foreignArr, MPFROM2SHORT(1, CMA_FREE), -1},
      {"removing a record twice in one call", cnr_, CM_REMOVERECORD, twice, MPFROM2SHORT(2, 0), -1},
      {"removing a stranger", cnr_, CM_REMOVERECORD, stackArr, MPFROM2SHORT(1, 0), -1},
      {"freeing an inserted record", cnr_, CM_FREERECORD, insertedArr, MPFROMSHORT(1), FALSE},
      {"next of a stranger", cnr_, CM_QUERYRECORD, &onStack.rc, MPFROM2SHORT(CMA_NEXT, CMA_ITEMORDER), -1},
      {"unknown query", cnr_, CM_QUERYRECORD, R(a), MPFROM2SHORT(0x7000, CMA_ITEMORDER), -1},
      {"emphasis of a stranger", cnr_, CM_SETRECORDEMPHASIS, &onStack.rc, MPFROM2SHORT(TRUE, CRA_SELECTED), FALSE},
      {"invalidating a stranger", cnr_, CM_INVALIDATERECORD, stackArr, MPFROM2SHORT(1, CMA_TEXTCHANGED), FALSE},
      {"inserting a column twice", cnr_, CM_INSERTDETAILFIELDINFO, fields_[0], &fii, 0},
      {"freeing an inserted column", cnr_, CM_FREEDETAILFIELDINFO, fieldArr, MPFROMSHORT(1), FALSE},
      {"split after a stranger column", cnr_, CM_SETCNRINFO, &ci, MPFROMLONG(CMA_PFIELDINFOLAST), FALSE},
      {"wrong-class handle", list, CM_QUERYRECORD, nullptr, MPFROM2SHORT(CMA_FIRST, CMA_ITEMORDER), 0},
      {"wrong-class insert", list, CM_INSERTRECORD, R(fresh), &ri, 0},
      {"stale handle", stale, CM_QUERYRECORD, nullptr, MPFROM2SHORT(CMA_FIRST, CMA_ITEMORDER), 0},
      {"stale allocation", stale, CM_ALLOCRECORD, MPFROMLONG(kExtra), MPFROMSHORT(1), 0},
      {"allocating no record", cnr_, CM_ALLOCRECORD, MPFROMLONG(kExtra), MPFROMSHORT(0), 0},
  };
  // The steps run in order on the same container, so one that wrongly succeeded would also disturb
  // the checks after the loop. Removing a twice, for example, must fail as a whole and leave a in
  // the list.
  for (const Step &s : steps)
    EXPECT_EQ(static_cast<LONG>(LONGFROMMR(WinSendMsg(s.hwnd, s.msg, s.mp1, s.mp2))), s.answer) << s.what;
  // Nothing changed on the way.
  EXPECT_EQ(Walk(), (std::vector<PRECORDCORE>{R(a)}));
  EXPECT_EQ(PmtCnrRows(cnr_, PMTPANE_LEFT), (std::vector<std::vector<std::string>>{{"a", "A:\\"}}));
  EXPECT_EQ(WinSendMsg(other, CM_QUERYRECORD, nullptr, MPFROM2SHORT(CMA_FIRST, CMA_ITEMORDER)), nullptr);
}

TEST_F(PmContainer, ColumnsShowWhatTheRecordsHold) {
  // The default locale decides how dates and times are written. It belongs to the whole process,
  // so the last line of the test puts the system's back for the tests that follow.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  SetUpColumns();
  LINKREC *a = Add("CD-Archiv", "E:\\DATA", 0);
  // The highest 32-bit value must appear as 4294967295; a column that treated it as signed would
  // show -1. The byte 0x81 has to reach the cell as the two UTF-8 bytes C3 BC.
  LINKREC *b = Add("M\x81sik", "F:\\", 4294967295u);  // ü in code page 850
  EXPECT_EQ(PmtCnrTitle(cnr_), "Overview of Links");
  EXPECT_EQ(PmtCnrHeadings(cnr_, PMTPANE_LEFT), (std::vector<std::string>{"Name", "Path"}));
  EXPECT_EQ(PmtCnrHeadings(cnr_, PMTPANE_RIGHT), (std::vector<std::string>{"Nothing", "Error", "Date", "Time"}));
  EXPECT_EQ(PmtCnrRows(cnr_, PMTPANE_LEFT),
            (std::vector<std::vector<std::string>>{{"CD-Archiv", "E:\\DATA"}, {"M\xC3\xBCsik", "F:\\"}}));
  EXPECT_EQ(PmtCnrRows(cnr_, PMTPANE_RIGHT),
            (std::vector<std::vector<std::string>>{{"", "0", "24.12.23", "13:05:09"},
                                                   {"", "4294967295", "24.12.23", "13:05:09"}}));

  // The program changes its records and has the columns read them again.
  std::strcpy(a->szPath, "E:\\NEU");
  b->pszName = nullptr;  // a null text paints empty
  a->ulError = 87;
  a->date = CDATE{1, 2, 2024};
  a->time = CTIME{7, 0, 30, 0};
  // The message names no columns, so the container reads all of them again. The untouched values
  // of b must come out the same as before.
  EXPECT_TRUE(Send(CM_INVALIDATEDETAILFIELDINFO));
  EXPECT_EQ(PmtCnrRows(cnr_, PMTPANE_LEFT),
            (std::vector<std::vector<std::string>>{{"CD-Archiv", "E:\\NEU"}, {"", "F:\\"}}));
  EXPECT_EQ(PmtCnrRows(cnr_, PMTPANE_RIGHT),
            (std::vector<std::vector<std::string>>{{"", "87", "01.02.24", "07:00:30"},
                                                   {"", "4294967295", "24.12.23", "13:05:09"}}));

  // Without titles, the headings go; a column removed leaves its pane.
  PFIELDINFO gone[] = {fields_[2]};
  // Five columns remain of six. CMA_FREE ends the life of fields_[2], so that entry must not be
  // used again.
  EXPECT_EQ(Send(CM_REMOVEDETAILFIELDINFO, gone, MPFROM2SHORT(1, CMA_FREE | CMA_INVALIDATE)), 5);
  CNRINFO ci{};
  ci.cb = sizeof ci;
  // The attributes are replaced, not added to: leaving out the title flags takes away the
  // container's title and the headings together.
  ci.flWindowAttr = CV_DETAIL;
  EXPECT_TRUE(Send(CM_SETCNRINFO, &ci, MPFROMLONG(CMA_FLWINDOWATTR)));
  EXPECT_EQ(PmtCnrTitle(cnr_), "");
  EXPECT_TRUE(PmtCnrHeadings(cnr_, PMTPANE_RIGHT).empty());
  EXPECT_EQ(PmtCnrRows(cnr_, PMTPANE_RIGHT)[0], (std::vector<std::string>{"87", "01.02.24", "07:00:30"}));
  QLocale::setDefault(QLocale::system());
}

// Sixty rows are more than the window can show, which gives the vertical scrolling something to
// do. The bar is set to 150, dragged to 260, and must stand at 260 through a resize.
TEST_F(PmContainer, SplitBarStandsWhereSetAndFollowsTheUser) {
  SetUpColumns();
  for (int i = 0; i < 60; i++) {
    char name[16];
    std::snprintf(name, sizeof name, "row %d", i);
    Add(name, "C:\\");
  }
  CNRINFO ci{};
  ci.cb = sizeof ci;
  ci.xVertSplitbar = 150;
  ASSERT_TRUE(Send(CM_SETCNRINFO, &ci, MPFROMLONG(CMA_XVERTSPLITBAR)));
  EXPECT_EQ(PmtCnrSplitPos(cnr_), 150);
  CNRINFO q{};
  // A successful query answers with the number of bytes filled in, here the whole structure.
  EXPECT_EQ(Send(CM_QUERYCNRINFO, &q, MPFROMSHORT(sizeof q)), static_cast<LONG>(sizeof q));
  EXPECT_EQ(q.xVertSplitbar, 150);
  EXPECT_EQ(q.pFieldInfoLast, fields_[1]);
  EXPECT_EQ(q.cRecords, 60u);
  EXPECT_EQ(q.cFields, 6u);
  EXPECT_STREQ(q.pszCnrTitle, "Overview of Links");

  ASSERT_TRUE(PmtCnrDragSplit(cnr_, 260));
  EXPECT_EQ(PmtCnrSplitPos(cnr_), 260);
  EXPECT_EQ(Send(CM_QUERYCNRINFO, &q, MPFROMSHORT(sizeof q)), static_cast<LONG>(sizeof q));
  EXPECT_EQ(q.xVertSplitbar, 260);
  // A resize keeps the bar where it stands.
  WinSetWindowPos(cnr_, HWND_TOP, 0, 0, 560, 300, SWP_SIZE);
  PmtProcessMessages();
  EXPECT_EQ(PmtCnrSplitPos(cnr_), 260);

  // Up and down both panes move together; sideways each on its own.
  EXPECT_TRUE(Send(CM_SCROLLWINDOW, MPFROMSHORT(CMA_VERTICAL), MPFROMLONG(400)));
  LONG top = PmtCnrTopRow(cnr_, PMTPANE_RIGHT);
  // A loose bound, so that the row height may vary with the font: scrolling 400 pixels passes six
  // rows as long as a row is no higher than 66.
  EXPECT_GT(top, 5);
  EXPECT_EQ(PmtCnrTopRow(cnr_, PMTPANE_LEFT), top);
  // Moves the right pane sideways; both the position of the rows and the left pane have to stay
  // where they were.
  EXPECT_TRUE(Send(CM_HORZSCROLLSPLITWINDOW, MPFROMSHORT(CMA_RIGHT), MPFROMLONG(30)));
  EXPECT_EQ(PmtCnrTopRow(cnr_, PMTPANE_LEFT), top);

  // Without a last left column there is one pane.
  ci.pFieldInfoLast = nullptr;
  // ci still holds 150 as the bar's position, but the flag hands over just the null column. The
  // split then goes, reported as -1, and the left pane takes all six columns.
  ASSERT_TRUE(Send(CM_SETCNRINFO, &ci, MPFROMLONG(CMA_PFIELDINFOLAST)));
  EXPECT_EQ(PmtCnrSplitPos(cnr_), -1);
  EXPECT_EQ(PmtCnrHeadings(cnr_, PMTPANE_LEFT).size(), 6u);
}

// The split bar reads back where the program set it, on a container shown
// or one that has never been laid out, until the user drags it.
TEST_F(PmContainer, SplitBarReadsBackAsSetUntilTheUserMovesIt) {
  struct Case {
    const char *what;
    bool shown;
    LONG cx, set;
  } cases[] = {
      {"shown", true, 400, 120},
      {"not shown", false, 400, 120},
      {"not shown, the bar right of the middle", false, 400, 300},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // SetUpColumns appends to fields_ and uses fields_[1] as the last left column, so entries of
    // the previous case's container have to go first.
    fields_.clear();
    // The helpers all work on cnr_, so it is pointed at the new container. The fixture's first one
    // is still destroyed with the frame.
    cnr_ = Control(client_, WC_CONTAINER, "", c.shown ? WS_VISIBLE : 0, 0, 0, c.cx, 300, kCnrId + 1);
    SetUpColumns();
    Add("row", "C:\\");
    CNRINFO ci{};
    ci.cb = sizeof ci;
    ci.xVertSplitbar = c.set;
    ASSERT_TRUE(Send(CM_SETCNRINFO, &ci, MPFROMLONG(CMA_XVERTSPLITBAR)));
    // Lets pending layout work run before the first reading, which must not move a bar that the
    // program has placed.
    PmtProcessMessages();
    CNRINFO q{};
    ASSERT_EQ(Send(CM_QUERYCNRINFO, &q, MPFROMSHORT(sizeof q)), static_cast<LONG>(sizeof q));
    EXPECT_EQ(q.xVertSplitbar, c.set);
    WinShowWindow(cnr_, TRUE);
    EXPECT_EQ(PmtCnrSplitPos(cnr_), c.set) << "shown where it was set";
    // 200 differs from both positions set by the program, so the reading after it cannot be a
    // leftover of the old value.
    ASSERT_TRUE(PmtCnrDragSplit(cnr_, 200));
    ASSERT_EQ(Send(CM_QUERYCNRINFO, &q, MPFROMSHORT(sizeof q)), static_cast<LONG>(sizeof q));
    EXPECT_EQ(q.xVertSplitbar, 200) << "where the user put it";
    // Each case starts with a fresh container under the same id. After the last one cnr_ is a dead
    // handle, which TearDown does not use.
    WinDestroyWindow(cnr_);
  }
}

// One in-place edit per case: how it starts and ends, what the owner answers.
TEST_F(PmContainer, InPlaceEditAcceptedRefusedOrEscaped) {
  SetUpColumns();
  // One record serves all cases, so their order matters: the refused and the escaped edit expect
  // the "\cd" that the first case stored, and a new case has to fit the text left before it.
  LINKREC *a = Add("old", "E:\\DATA");
  struct Case {
    const char *what;
    LONG column;
    bool altClick;
    const char *typed;
    PmtKey end;
    bool accept;
    LONG cbAllowed;
    const char *stored;  // the record's text afterwards (code page 850)
    const char *shown;   // the cell afterwards (UTF-8)
    bool asked;          // CN_REALLOCPSZ came
    ULONG cbReported;    // its cbText
  } cases[] = {
      {"accepted: F2, Enter", 0, false, "\\cd", PMTKEY_ENTER, true, -1, "\\cd", "\\cd", true, 3},
      {"accepted: Alt+click, Enter", 1, true, "F:\\MUSIC", PMTKEY_ENTER, true, -1, "F:\\MUSIC", "F:\\MUSIC", true, 8},
      {"refused by the owner", 0, false, "too long", PMTKEY_ENTER, false, -1, "\\cd", "\\cd", true, 8},
      {"escaped", 0, true, "never", PMTKEY_ESCAPE, true, -1, "\\cd", "\\cd", false, 0},
      {"cut to what the owner allows", 0, false, "\\abcdef", PMTKEY_ENTER, true, 3, "\\ab", "\\ab", true, 7},
      {"code page 850 kept", 0, false, "Gr\x94\xE1" "e", PMTKEY_ENTER, true, -1, "Gr\x94\xE1" "e",
       "Gr\xC3\xB6\xC3\x9F" "e", true, 5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    PFIELDINFO f = fields_[static_cast<size_t>(c.column)];
    PSZ *slot = c.column == 0 ? &a->pszName : &a->pszPath;
    // A copy, because the accepted edit writes into the buffer that slot points at, and the old
    // text is still needed for the expected notes.
    std::string before = *slot;
    notes_.clear();
    acceptEdit_ = c.accept;
    cbAllowed_ = c.cbAllowed;
    ASSERT_TRUE(PmtCnrEditCell(cnr_, 0, c.column, c.altClick));
    ASSERT_TRUE(PmtCnrTypeEdit(cnr_, c.typed));
    ASSERT_TRUE(PmtCnrEndEdit(cnr_, c.end));
    EXPECT_EQ(std::string(*slot), c.stored);
    std::vector<Note> want{Edit(CN_BEGINEDIT, R(a), f, static_cast<ULONG>(before.size()), CID_LEFTDVWND, before)};
    // An escaped edit ends with the old length. Once the owner was asked, the end reports the
    // length allowed, or the one asked for: "too long" gives 8 even though the owner refused and
    // the record still holds the three bytes of "\cd".
    ULONG cbEnd = static_cast<ULONG>(before.size());
    if (c.asked) {
      want.push_back(Edit(CN_REALLOCPSZ, R(a), f, c.cbReported, CID_LEFTDVWND, before));
      cbEnd = c.cbAllowed >= 0 ? static_cast<ULONG>(c.cbAllowed) : c.cbReported;
    }
    want.push_back(Edit(CN_ENDEDIT, R(a), f, cbEnd, CID_LEFTDVWND, c.stored));
    EXPECT_EQ(NotesOf({CN_BEGINEDIT, CN_REALLOCPSZ, CN_ENDEDIT}), want);
    EXPECT_EQ(PmtCnrRows(cnr_, PMTPANE_LEFT)[0][static_cast<size_t>(c.column)], c.shown);
  }
  // The messages themselves: WM_CONTROL, sent to the owner with the id.
  ClearRecord();
  notes_.clear();
  acceptEdit_ = true;
  cbAllowed_ = -1;
  // Nothing is typed here, so Enter on an unchanged text has to ask CN_REALLOCPSZ as well.
  ASSERT_TRUE(PmtCnrEditCell(cnr_, 0, 0));
  ASSERT_TRUE(PmtCnrEndEdit(cnr_, PMTKEY_ENTER));
  // Emphasis changes may come with opening the cell and are left out, so that the order of the
  // three edit messages alone is compared. Their mp2 points at edit data whose address cannot be
  // foretold, hence kAny.
  std::vector<Msg> edits;
  for (const Msg &m : Notifications(client_))
    if (SHORT2FROMMP(reinterpret_cast<MPARAM>(m.mp1)) != CN_EMPHASIS) edits.push_back(m);
  EXPECT_EQ(edits, (std::vector<Msg>{{client_, WM_CONTROL, S2(kCnrId, CN_BEGINEDIT), kAny},
                                     {client_, WM_CONTROL, S2(kCnrId, CN_REALLOCPSZ), kAny},
                                     {client_, WM_CONTROL, S2(kCnrId, CN_ENDEDIT), kAny}}));
}

// The in-place edit refuses a character code page 850 lacks, with the
// alarm, typed or pasted; the record never gets a '?'.
TEST_F(PmContainer, InPlaceEditRefusesCharactersOutsideCodePage850) {
  SetUpColumns();
  LINKREC *a = Add("old", "E:\\DATA");
  acceptEdit_ = true;
  cbAllowed_ = -1;
  ASSERT_TRUE(PmtCnrEditCell(cnr_, 0, 0));
  // Opening the edit selects the old text, so this backslash replaces "old"; what follows goes in
  // behind it.
  ASSERT_TRUE(PmtCnrTypeEdit(cnr_, "\\"));
  ULONG before = PmtAlarms();
  // The literal is split because c and d are hexadecimal digits and would otherwise join the
  // escape before them. The euro sign is refused while c and d go in.
  ASSERT_TRUE(PmtTypeUtf8(cnr_, "\xE2\x82\xAC" "cd"));
  ASSERT_TRUE(PmtPasteUtf8(cnr_, "\xE2\x82\xAC"));
  ASSERT_TRUE(PmtPasteUtf8(cnr_, "\xC3\xA9"));
  // One alarm for the typed euro sign and one for the pasted one. The pasted é exists in code page
  // 850 and is taken silently; it ends up in the record as the byte 0x82.
  EXPECT_EQ(PmtAlarms() - before, 2u);
  ASSERT_TRUE(PmtCnrEndEdit(cnr_, PMTKEY_ENTER));
  EXPECT_STREQ(a->pszName, "\\cd\x82");
}

// In 1208 a cell edits any name: the record gets its bytes back, also those
// that are no UTF-8, CN_REALLOCPSZ tells their length in bytes, and as
// much as the owner allows ends at a character.
TEST_F(PmContainer, InPlaceEditCarriesEveryNameIn1208) {
  // Set after SetUp has already made the container, and put back when the test ends. The columns
  // and the records are made in 1208.
  InCodepage in(1208);
  SetUpColumns();
  LINKREC *a = Add("old", "E:\\DATA");
  acceptEdit_ = true;
  struct Case {
    std::string what, typed;  // nothing typed: Enter on the text as it was
    LONG cbAllowed;
    std::string stored;
  };
  std::vector<Case> cases;
  for (const Name &n : kNames) cases.push_back({n.what, n.text, -1, n.text});
  // Cyrillic letters take two bytes, so 3 allowed bytes hold one letter and 2 bytes are stored. In
  // the same way 5 bytes hold one CJK character of three, and 3 bytes hold nothing of a four-byte
  // one, which leaves an empty text.
  cases.push_back({"Cyrillic, 3 bytes allowed", kNames[0].text, 3, kNames[0].text.substr(0, 2)});
  cases.push_back({"CJK, 5 bytes allowed", kNames[2].text, 5, kNames[2].text.substr(0, 3)});
  cases.push_back({"four bytes, 3 allowed", kNames[3].text, 3, ""});
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    notes_.clear();
    cbAllowed_ = c.cbAllowed;
    ASSERT_TRUE(PmtCnrEditCell(cnr_, 0, 0));
    ASSERT_TRUE(PmtTypeUtf8(cnr_, c.typed.c_str()));  // in place of the old text, which the edit selects
    ASSERT_TRUE(PmtCnrEndEdit(cnr_, PMTKEY_ENTER));
    EXPECT_EQ(std::string(a->pszName), c.stored);
    std::vector<Note> asked = NotesOf({CN_REALLOCPSZ});
    ASSERT_EQ(asked.size(), 1u);
    // The owner is told the full length of the typed text, also in the cases where it then allows
    // fewer bytes.
    EXPECT_EQ(asked[0].cbText, c.typed.size());
    EXPECT_EQ(PmtCnrRows(cnr_, PMTPANE_LEFT)[0][0], c.stored);
  }
  // The bytes are put into the record behind the container's back, with no invalidation. The edit
  // therefore has to fetch the text from the record when it opens, and Enter without typing must
  // return it unchanged.
  std::snprintf(a->szName, sizeof a->szName, "%s", kNotUtf8.c_str());
  notes_.clear();
  cbAllowed_ = -1;
  ASSERT_TRUE(PmtCnrEditCell(cnr_, 0, 0));
  ASSERT_TRUE(PmtCnrEndEdit(cnr_, PMTKEY_ENTER));
  EXPECT_EQ(std::string(a->pszName), kNotUtf8);
  ASSERT_EQ(NotesOf({CN_REALLOCPSZ}).size(), 1u);
  EXPECT_EQ(NotesOf({CN_REALLOCPSZ})[0].cbText, kNotUtf8.size());

  std::snprintf(title_, sizeof title_, "%s", kNames[1].text.c_str());
  CNRINFO ci{};
  ci.cb = sizeof ci;
  ci.pszCnrTitle = title_;
  ASSERT_TRUE(Send(CM_SETCNRINFO, &ci, MPFROMLONG(CMA_CNRTITLE)));
  EXPECT_EQ(PmtCnrTitle(cnr_), kNames[1].text);
}

TEST_F(PmContainer, ReadOnlyCellsAndTitlesOpenNoEdit) {
  SetUpColumns();  // the title is read-only
  Add("name", "E:\\");
  // Columns are counted across both panes, so 3 is the Error column on the right. Both ways into
  // an edit are tried, the key and Alt+click.
  EXPECT_FALSE(PmtCnrEditCell(cnr_, 0, 3));         // CFA_FIREADONLY
  EXPECT_FALSE(PmtCnrEditCell(cnr_, 0, 3, true));
  EXPECT_FALSE(PmtCnrEditCell(cnr_, 0, 4, true));   // a date
  EXPECT_FALSE(PmtCnrEditTitle(cnr_));
  EXPECT_TRUE(NotesOf({CN_BEGINEDIT, CN_REALLOCPSZ, CN_ENDEDIT}).empty());
}

TEST_F(PmContainer, TitleEditAndOpenCloseByMessage) {
  // The same attributes as the default, less CA_TITLEREADONLY, which makes the container's title
  // editable.
  SetUpColumns(CV_DETAIL | CA_CONTAINERTITLE | CA_TITLESEPARATOR | CA_DETAILSVIEWTITLES);
  LINKREC *a = Add("name", "E:\\");
  ASSERT_TRUE(PmtCnrEditTitle(cnr_));
  ASSERT_TRUE(PmtCnrTypeEdit(cnr_, "Links"));
  ASSERT_TRUE(PmtCnrEndEdit(cnr_, PMTKEY_ENTER));
  EXPECT_STREQ(title_, "Links");
  EXPECT_EQ(PmtCnrTitle(cnr_), "Links");
  // The title belongs to no record or column, so both are null. The lengths are 17 for "Overview
  // of Links" and 5 for "Links", and the old text is still in place when the owner is asked.
  EXPECT_EQ(NotesOf({CN_BEGINEDIT, CN_REALLOCPSZ, CN_ENDEDIT}),
            (std::vector<Note>{Edit(CN_BEGINEDIT, nullptr, nullptr, 17, CID_CNRTITLEWND, "Overview of Links"),
                               Edit(CN_REALLOCPSZ, nullptr, nullptr, 5, CID_CNRTITLEWND, "Overview of Links"),
                               Edit(CN_ENDEDIT, nullptr, nullptr, 5, CID_CNRTITLEWND, "Links")}));

  // CM_OPENEDIT opens a cell; CM_CLOSEEDIT ends it as Enter would.
  notes_.clear();
  // The text pointer and its length are left empty: record, column and window id are enough for
  // the container to find the text to edit.
  CNREDITDATA ed{sizeof ed, cnr_, R(a), fields_[1], nullptr, 0, CID_LEFTDVWND};
  EXPECT_TRUE(Send(CM_OPENEDIT, &ed));
  EXPECT_TRUE(PmtCnrIsEditing(cnr_));
  ASSERT_TRUE(PmtCnrTypeEdit(cnr_, "G:\\"));
  EXPECT_TRUE(Send(CM_CLOSEEDIT));
  EXPECT_FALSE(PmtCnrIsEditing(cnr_));
  EXPECT_STREQ(a->szPath, "G:\\");
  EXPECT_EQ(NotesOf({CN_BEGINEDIT, CN_REALLOCPSZ, CN_ENDEDIT}).size(), 3u);
  // Closing twice is harmless but answers FALSE, so a program can tell whether an edit was open.
  EXPECT_FALSE(Send(CM_CLOSEEDIT));  // nothing open
  CNREDITDATA readOnly{sizeof ed, cnr_, R(a), fields_[3], nullptr, 0, CID_RIGHTDVWND};
  EXPECT_FALSE(Send(CM_OPENEDIT, &readOnly));
}

// The order of the notes is part of the check. Moving from b to a first takes the cursor from b
// and gives it to a, then does the same with the selection, and CN_ENTER follows when a already
// has both. The double click on empty space changes no emphasis.
TEST_F(PmContainer, EnterAndDoubleClickOnRowsAndEmptySpace) {
  SetUpColumns();
  LINKREC *a = Add("a", "A:\\");
  LINKREC *b = Add("b", "B:\\");
  ASSERT_TRUE(PmtCnrSelectRow(cnr_, 1));
  EXPECT_EQ(PmtCnrSelectedRow(cnr_), 1);
  ASSERT_TRUE(PmtCnrPressEnter(cnr_));
  ASSERT_TRUE(PmtCnrDoubleClick(cnr_, 0));
  ASSERT_TRUE(PmtCnrDoubleClick(cnr_, -1));
  EXPECT_EQ(NotesOf({CN_ENTER, CN_EMPHASIS}),
            (std::vector<Note>{Emphasis(R(b), CRA_CURSORED), Emphasis(R(b), CRA_SELECTED), Enter(R(b), TRUE),
                               Emphasis(R(b), CRA_CURSORED), Emphasis(R(a), CRA_CURSORED),
                               Emphasis(R(b), CRA_SELECTED), Emphasis(R(a), CRA_SELECTED), Enter(R(a), FALSE),
                               Enter(nullptr, FALSE)}));
  // The notes do not say whether an attribute was gained or lost; the records' own flags do.
  EXPECT_EQ(a->rc.flRecordAttr & (CRA_SELECTED | CRA_CURSORED), CRA_SELECTED | CRA_CURSORED);
  EXPECT_EQ(b->rc.flRecordAttr & (CRA_SELECTED | CRA_CURSORED), 0u);
}

TEST_F(PmContainer, EmphasisByMessageAndContextMenu) {
  SetUpColumns();
  LINKREC *a = Add("a", "A:\\");
  LINKREC *b = Add("b", "B:\\");
  // Selecting by message does not move the cursor: the notes expected below contain no
  // CRA_CURSORED.
  EXPECT_TRUE(Send(CM_SETRECORDEMPHASIS, R(b), MPFROM2SHORT(TRUE, CRA_SELECTED)));
  EXPECT_EQ(WinSendMsg(cnr_, CM_QUERYRECORDEMPHASIS, reinterpret_cast<MPARAM>(CMA_FIRST), MPFROMSHORT(CRA_SELECTED)),
            R(b));
  EXPECT_EQ(PmtCnrSelectedRow(cnr_), 1);
  EXPECT_TRUE(Send(CM_SETRECORDEMPHASIS, R(a), MPFROM2SHORT(TRUE, CRA_SELECTED)));  // single selection
  EXPECT_EQ(WinSendMsg(cnr_, CM_QUERYRECORDEMPHASIS, reinterpret_cast<MPARAM>(CMA_FIRST), MPFROMSHORT(CRA_SELECTED)),
            R(a));
  // With a record given, the search starts behind it. Since a is the single selected record,
  // nothing more is found.
  EXPECT_EQ(WinSendMsg(cnr_, CM_QUERYRECORDEMPHASIS, R(a), MPFROMSHORT(CRA_SELECTED)), nullptr);
  EXPECT_TRUE(Send(CM_SETRECORDEMPHASIS, R(a), MPFROM2SHORT(FALSE, CRA_SELECTED)));
  EXPECT_EQ(PmtCnrSelectedRow(cnr_), -1);
  // The four notes are b selected, b deselected because a was selected, a selected, and a
  // deselected by the last message.
  EXPECT_EQ(NotesOf({CN_EMPHASIS}),
            (std::vector<Note>{Emphasis(R(b), CRA_SELECTED), Emphasis(R(b), CRA_SELECTED),
                               Emphasis(R(a), CRA_SELECTED), Emphasis(R(a), CRA_SELECTED)}));
  ASSERT_TRUE(PmtCnrContextClick(cnr_, 1));
  ASSERT_TRUE(PmtCnrContextClick(cnr_, -1));
  EXPECT_EQ(NotesOf({CN_CONTEXTMENU}), (std::vector<Note>{{CN_CONTEXTMENU, R(b), nullptr, 0, 0, 0, 0, nullptr, {}},
                                                          {CN_CONTEXTMENU, nullptr, nullptr, 0, 0, 0, 0, nullptr, {}}}));
}

// Delete tells the owner, naming the cursored record.
TEST_F(PmContainer, TheDeleteKeyIsANotification) {
  SetUpColumns();
  Add("a", "A:\\");
  LINKREC *b = Add("b", "B:\\");
  // Puts the cursor on the second row, so that naming b shows the cursored record is meant and not
  // simply the first.
  ASSERT_TRUE(PmtCnrSelectRow(cnr_, 1));
  notes_.clear();
  ASSERT_TRUE(PmtCnrPressDelete(cnr_));
  EXPECT_EQ(NotesOf({CN_DELETEKEY}), (std::vector<Note>{{CN_DELETEKEY, R(b), nullptr, 0, 0, 0, 0, nullptr, {}}}));
}

TEST_F(PmContainer, DragsStartAndArriveAsNotifications) {
  SetUpColumns();
  Add("a", "A:\\");
  LINKREC *b = Add("b", "B:\\");
  // Drags may start with either mouse button. With the second one, the press must turn into a drag
  // and must not open a context menu as well.
  for (bool button2 : {false, true}) {
    notes_.clear();
    ASSERT_TRUE(PmtCnrStartDrag(cnr_, 1, button2));
    ASSERT_EQ(NotesOf({CN_INITDRAG}).size(), 1u) << "button2 " << button2;
    EXPECT_EQ(dragInit_.hwndCnr, cnr_);
    EXPECT_EQ(dragInit_.pRecord, R(b));
    POINTL row;
    ASSERT_TRUE(PmtCnrRowPoint(cnr_, 1, &row));
    // The pointer went down in the row's first cell and moved right a little.
    EXPECT_EQ(dragInit_.y, row.y);
    // The horizontal position need only be near the row's point, as the pointer has to move a
    // little before a drag is recognised; the height must match exactly.
    EXPECT_LT(dragInit_.x, row.x + 20);
    EXPECT_TRUE(NotesOf({CN_CONTEXTMENU}).empty());
  }
  notes_.clear();
  ASSERT_TRUE(PmtCnrStartDrag(cnr_, -1));
  EXPECT_EQ(NotesOf({CN_INITDRAG}), (std::vector<Note>{{CN_INITDRAG, nullptr, nullptr, 0, 0, 0, 0, nullptr, {}}}));

  // A drag over the container asks the owner, who decides.
  DRAGINFO di{};
  di.cbDraginfo = sizeof di;
  di.usOperation = DO_COPY;
  POINTL ptl;
  ASSERT_TRUE(PmtCnrRowPoint(cnr_, 1, &ptl));
  notes_.clear();
  // Here the position comes in mp2, and the container finds the record under it. The result is
  // what the owner answered in Heard.
  MRESULT over = WinSendMsg(cnr_, DM_DRAGOVER, &di, MPFROM2SHORT(ptl.x, ptl.y));
  EXPECT_EQ(SHORT1FROMMR(over), DOR_DROP);
  EXPECT_EQ(SHORT2FROMMR(over), DO_COPY);
  // Leaving carries no position, so the note expected for it has no record.
  WinSendMsg(cnr_, DM_DRAGLEAVE, &di, nullptr);
  di.xDrop = static_cast<SHORT>(ptl.x);  // a drop tells its position in the drag information
  di.yDrop = static_cast<SHORT>(ptl.y);
  WinSendMsg(cnr_, DM_DROP, &di, nullptr);
  EXPECT_EQ(NotesOf({CN_DRAGOVER, CN_DRAGLEAVE, CN_DROP}),
            (std::vector<Note>{{CN_DRAGOVER, R(b), nullptr, 0, 0, 0, 0, &di, {}},
                               {CN_DRAGLEAVE, nullptr, nullptr, 0, 0, 0, 0, &di, {}},
                               {CN_DROP, R(b), nullptr, 0, 0, 0, 0, &di, {}}}));
  // Without drag information nothing is asked.
  notes_.clear();
  // Without a DRAGINFO the container answers by itself that nothing can be dropped, and the owner
  // hears nothing.
  EXPECT_EQ(SHORT1FROMMR(WinSendMsg(cnr_, DM_DRAGOVER, nullptr, MPFROM2SHORT(ptl.x, ptl.y))), DOR_NEVERDROP);
  EXPECT_TRUE(notes_.empty());
}

// The records in item order, every one of them, by CM_QUERYRECORD.
std::vector<PRECORDCORE> WalkAll(HWND cnr) {
  std::vector<PRECORDCORE> out;
  MRESULT mr = WinSendMsg(cnr, CM_QUERYRECORD, nullptr, MPFROM2SHORT(CMA_FIRST, CMA_ITEMORDER));
  // Ends like the fixture's Walk, but with a cap high enough for the hundreds of records in the
  // chain test.
  while (mr && LONGFROMMR(mr) != static_cast<ULONG>(-1) && out.size() < 100000) {
    out.push_back(static_cast<PRECORDCORE>(mr));
    mr = WinSendMsg(cnr, CM_QUERYRECORD, mr, MPFROM2SHORT(CMA_NEXT, CMA_ITEMORDER));
  }
  return out;
}

// Chains go in at the front, at the end and after a record, many times at
// the same place (so that the order keys run out of room there and are
// spread anew), and each record is then found where the walk, the previous
// record and the view say it is; removals from anywhere keep the rest in
// order.
TEST_F(PmContainer, ChainsLandAtTheirPositionsHoweverOftenAPlaceIsUsed) {
  SetUpColumns();
  // A plain vector models the container: each insertion and removal is made in both, and the
  // orders are compared after each case.
  std::vector<PRECORDCORE> expect;  // the order the container must hold
  int made = 0;
  auto chain = [&](USHORT n) {
    auto *first = static_cast<LINKREC *>(WinSendMsg(cnr_, CM_ALLOCRECORD, MPFROMLONG(kExtra), MPFROMSHORT(n)));
    std::vector<PRECORDCORE> out;
    // Follows the links for at most n records. A chain that turns out shorter gives a smaller
    // vector, which the ASSERT on its size catches. The running number makes each name unique, so
    // a row on screen identifies its record.
    for (PRECORDCORE p = R(first); p && out.size() < n; p = p->preccNextRecord) {
      auto *r = reinterpret_cast<LINKREC *>(p);
      std::snprintf(r->szName, sizeof r->szName, "r%d", made++);
      r->pszName = r->szName;
      out.push_back(p);
    }
    return out;
  };
  struct Case {
    const char *what;
    ULONG order;      // CMA_FIRST or CMA_END, or 0: after the record at index `after`
    size_t after;
    USHORT length;
    int times;
  } cases[] = {
      {"one at a time at the end", CMA_END, 0, 1, 40},
      {"chains at the end", CMA_END, 0, 3, 10},
      {"one at a time at the front", CMA_FIRST, 0, 1, 80},
      {"chains at the front", CMA_FIRST, 0, 4, 20},
      {"after the same record, one at a time", 0, 5, 1, 80},
      {"after the same record, in chains", 0, 5, 5, 20},
      {"after the record just inserted", 0, 30, 1, 80},
      {"after the last record", 0, SIZE_MAX, 2, 10},
  };
  for (const Case &c : cases) {
    for (int t = 0; t < c.times; t++) {
      std::vector<PRECORDCORE> ch = chain(c.length);
      ASSERT_EQ(ch.size(), c.length);
      size_t pos;
      PRECORDCORE after = nullptr;
      if (c.order == CMA_END) {
        pos = expect.size();
      } else if (c.order == CMA_FIRST) {
        pos = 0;
      } else {
        // SIZE_MAX means the record that is last at the moment. The case that starts at 30 moves
        // on by one each time, so every record follows the one just inserted; the cases at 5 keep
        // pressing new records into the same gap.
        size_t i = c.after == SIZE_MAX ? expect.size() - 1 : c.after + (c.after == 30 ? t : 0);
        after = expect[i];
        pos = i + 1;
      }
      EXPECT_EQ(Insert(reinterpret_cast<LINKREC *>(ch.front()), c.order, c.length, after),
                static_cast<LONG>(expect.size() + c.length))
          << c.what;
      expect.insert(expect.begin() + static_cast<long>(pos), ch.begin(), ch.end());
    }
    ASSERT_EQ(WalkAll(cnr_), expect) << c.what;
  }
  // Every record knows its neighbours, and the view shows the same order.
  for (size_t i = 0; i < expect.size(); i++) {
    PRECORDCORE prev = i ? expect[i - 1] : nullptr;
    ASSERT_EQ(WinSendMsg(cnr_, CM_QUERYRECORD, expect[i], MPFROM2SHORT(CMA_PREV, CMA_ITEMORDER)), prev) << i;
  }
  std::vector<std::vector<std::string>> rows = PmtCnrRows(cnr_, PMTPANE_LEFT);
  ASSERT_EQ(rows.size(), expect.size());
  for (size_t i = 0; i < expect.size(); i++)
    ASSERT_EQ(rows[i].front(), reinterpret_cast<LINKREC *>(expect[i])->szName) << i;
  // Places used again and again spread the keys now and then, not per record.
  EXPECT_GE(PmtCnrWorkDone(cnr_).cKeySpreads, 1u);
  EXPECT_LE(PmtCnrWorkDone(cnr_).cKeySpreads, 20u);

  // Several removed at once, in an order unlike theirs, from front, middle
  // and end; then something goes in after a record that followed them.
  std::vector<PRECORDCORE> gone = {expect[200], expect[0], expect.back(), expect[201], expect[57]};
  EXPECT_EQ(Send(CM_REMOVERECORD, gone.data(), MPFROM2SHORT(gone.size(), CMA_FREE)),
            static_cast<LONG>(expect.size() - gone.size()));
  // The freed pointers are compared as addresses and not followed. They leave the model before new
  // records are allocated, since a new record may get an address just released.
  for (PRECORDCORE p : gone) expect.erase(std::find(expect.begin(), expect.end(), p));
  std::vector<PRECORDCORE> ch = chain(2);
  // With 0, 57, 200 and 201 gone from before it, index 199 is the record that stood at 203, behind
  // the removed pair. The new chain belongs at 200.
  EXPECT_GT(Insert(reinterpret_cast<LINKREC *>(ch.front()), 0, 2, expect[199]), 0);
  expect.insert(expect.begin() + 200, ch.begin(), ch.end());
  EXPECT_EQ(WalkAll(cnr_), expect);
}

// Records inserted one by one at the end never spread the keys.
TEST_F(PmContainer, RecordsAddedAtTheEndRenumberNothing) {
  SetUpColumns();
  // These 3000 are allocated and not inserted, so the insertions below are checked with many loose
  // records present too.
  for (int i = 0; i < 3000; i++) ASSERT_NE(NewRecord("x", "X:\\"), nullptr);
  std::vector<LINKREC *> recs;
  for (int i = 0; i < 3000; i++) recs.push_back(NewRecord("r", "R:\\"));
  for (LINKREC *r : recs) ASSERT_GT(Insert(r), 0);
  EXPECT_EQ(PmtCnrWorkDone(cnr_).cKeySpreads, 0u);
  EXPECT_EQ(WinSendMsg(cnr_, CM_QUERYRECORD, R(recs[1234]), MPFROM2SHORT(CMA_NEXT, CMA_ITEMORDER)), R(recs[1235]));
}

// Records inserted one by one, invalidations and the monitor's repaint of
// the columns cost no layout each: the widths are measured, the rows laid
// out and the panes painted once, when the event loop runs. A question
// about positions in between is answered as if laid out.
TEST_F(PmContainer, InsertsAndInvalidationsWaitForTheEventLoop) {
  SetUpColumns();
  Add("a", "A:\\");
  // Finishes the first layout, so that the counters read next start from a settled view and
  // differences belong to the work below.
  PmtProcessMessages();
  CNRINFO before{};
  ASSERT_GT(Send(CM_QUERYCNRINFO, &before, MPFROMSHORT(sizeof before)), 0);
  const PmtCnrWork w0 = PmtCnrWorkDone(cnr_);

  std::vector<LINKREC *> recs;
  for (int i = 0; i < 300; i++) {
    char name[40];
    // The long name comes early, at 7, so the widest text is not in the last record added.
    // NewRecord cuts it to 31 bytes, which is still far wider than "n299".
    std::snprintf(name, sizeof name, i == 7 ? "a much longer name than any before %d" : "n%d", i);
    recs.push_back(Add(name, "B:\\"));
    PRECORDCORE one[] = {R(recs.back())};
    Send(CM_INVALIDATERECORD, one, MPFROM2SHORT(1, CMA_TEXTCHANGED));
    Send(CM_INVALIDATEDETAILFIELDINFO);
  }
  // The counters are read before anything asks for positions or rows, because such a question may
  // do the postponed work itself.
  PmtCnrWork w1 = PmtCnrWorkDone(cnr_);
  EXPECT_EQ(w1.cWidths, w0.cWidths);
  EXPECT_EQ(w1.cItemLayouts, w0.cItemLayouts);
  EXPECT_EQ(w1.cPaints, w0.cPaints);

  PmtProcessMessages();
  PmtCnrWork w2 = PmtCnrWorkDone(cnr_);
  EXPECT_EQ(w2.cWidths, w0.cWidths + 1);
  EXPECT_LE(w2.cItemLayouts, w0.cItemLayouts + 2);  // one per pane
  EXPECT_GE(w2.cPaints, w0.cPaints + 1);
  EXPECT_LE(w2.cPaints, w0.cPaints + 2);
  EXPECT_EQ(PmtCnrRows(cnr_, PMTPANE_LEFT).size(), 301u);
  CNRINFO laid{};
  ASSERT_GT(Send(CM_QUERYCNRINFO, &laid, MPFROMSHORT(sizeof laid)), 0);
  // The long name widened the left pane.
  EXPECT_GT(laid.xVertSplitbar, before.xVertSplitbar);

  // The same again, but a question comes before the loop runs: it gets the
  // answer the loop would have given, and the loop has no width work left.
  PRECORDCORE gone[] = {R(recs[7])};
  ASSERT_EQ(Send(CM_REMOVERECORD, gone, MPFROM2SHORT(1, CMA_FREE | CMA_INVALIDATE)), 300);
  CNRINFO early{};
  // This query has to measure the widths at once: with the long name removed, the bar must already
  // stand further left.
  ASSERT_GT(Send(CM_QUERYCNRINFO, &early, MPFROMSHORT(sizeof early)), 0);
  EXPECT_EQ(early.cRecords, 300u);
  EXPECT_LT(early.xVertSplitbar, laid.xVertSplitbar);
  EXPECT_EQ(PmtCnrWorkDone(cnr_).cWidths, w2.cWidths + 1);
  PmtProcessMessages();
  // The count stays the same after the loop has run, so the early measurement was kept and not
  // repeated.
  EXPECT_EQ(PmtCnrWorkDone(cnr_).cWidths, w2.cWidths + 1);
  CNRINFO after{};
  ASSERT_GT(Send(CM_QUERYCNRINFO, &after, MPFROMSHORT(sizeof after)), 0);
  EXPECT_EQ(after.xVertSplitbar, early.xVertSplitbar);
}

// Scrolling right after inserts, before the event loop has run, reaches
// rows that the view has not laid out yet.
TEST_F(PmContainer, ScrollRightAfterInsertsReachesTheNewRows) {
  SetUpColumns();
  // Lays out the container while it is empty, so the view's last known layout has no rows when the
  // scroll comes.
  PmtProcessMessages();
  for (int i = 0; i < 200; i++) Add("row", "C:\\");
  // Far more pixels than 200 rows need; the scroll must stop at the real end. If the range still
  // came from the empty layout, the top row would remain near 0.
  EXPECT_TRUE(Send(CM_SCROLLWINDOW, MPFROMSHORT(CMA_VERTICAL), MPFROMLONG(100000)));
  EXPECT_GT(PmtCnrTopRow(cnr_, PMTPANE_RIGHT), 150);
  EXPECT_EQ(PmtCnrTopRow(cnr_, PMTPANE_LEFT), PmtCnrTopRow(cnr_, PMTPANE_RIGHT));
}

}  // namespace
}  // namespace pmtest
