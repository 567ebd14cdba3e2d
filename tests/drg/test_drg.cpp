// Direct manipulation call by call: string handles, drag information, the
// mechanisms of an item, and the messages a target window hears during a
// drag with each key combination and each answer.
#include <cstring>

#include "codepage_scope.h"
#include "drg_fixture.h"

using namespace pmtest;
using namespace drgtest;

namespace {

// Tests direct manipulation from single calls up to whole drags. The first groups use string
// handles, drag information and mechanism strings without any window. DrgDragTest then adds a
// source and a target frame and a startDrag_ function that builds one item, runs DrgDrag and frees
// everything again, while DrgtDrag leads the pointer through a list of points. Each drag test sets
// verdict_ as the target's answer, then compares the recorded messages, the operations in ops_ and
// the window DrgDrag returned.
TEST(DrgStrings, HandlesKeepTheirTextsUntilDeleted) {
  HSTR h = DrgAddStrHandle("E:\\DATA\\");
  ASSERT_NE(h, NULLHANDLE);
  HSTR other = DrgAddStrHandle("");
  EXPECT_NE(other, h);
  // The length leaves out the terminating zero, while the buffer size below counts it: a size of 4
  // gives 3 characters.
  EXPECT_EQ(DrgQueryStrNameLen(h), 8u);
  char buf[16];
  EXPECT_EQ(DrgQueryStrName(h, sizeof buf, buf), 8u);
  EXPECT_STREQ(buf, "E:\\DATA\\");
  EXPECT_EQ(DrgQueryStrName(h, 4, buf), 3u);  // cut, always terminated
  EXPECT_STREQ(buf, "E:\\");
  EXPECT_EQ(DrgQueryStrNameLen(other), 0u);
  EXPECT_TRUE(DrgDeleteStrHandle(h));
  EXPECT_FALSE(DrgDeleteStrHandle(h));
  // A deleted handle still gets the buffer emptied; it held "E:\" from the call before.
  EXPECT_EQ(DrgQueryStrName(h, sizeof buf, buf), 0u);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(DrgQueryStrNameLen(h), 0u);
  // A null text gives no handle, unlike the empty text above, which has a handle of its own that
  // can be deleted.
  EXPECT_EQ(DrgAddStrHandle(nullptr), NULLHANDLE);
  EXPECT_TRUE(DrgDeleteStrHandle(other));
}

// A text cut to the buffer never ends inside a character: in 850 every
// byte is one, in 1208 a character of two to four bytes goes whole or not.
TEST(DrgStrings, CutsEndBetweenCharacters) {
  HSTR h = DrgAddStrHandle("E:\\\xD0\xA4\xE9\x9F\xB3\xF0\x90\x90\x80");  // E:\ Ф 音 U+10400
  char buf[16];
  // The text has 12 bytes: 3 for E:\, then characters of 2, 3 and 4 bytes. One byte of cb goes to
  // the terminator, so cb 8 leaves 7: in 850 all 7 are used, but in 1208 that would cut the
  // three-byte character, and the result goes back to 5. From cb 13 on the whole text fits.
  struct Case {
    ULONG cb, in850, in1208;
  } cases[] = {{4, 3, 3}, {5, 4, 3}, {6, 5, 5}, {8, 7, 5}, {9, 8, 8}, {12, 11, 8}, {13, 12, 12}, {16, 12, 12}};
  for (ULONG cp : {850u, 1208u}) {
    // The handle was made before the switch, so the cut follows the code page in force at the
    // query.
    InCodepage in(cp);
    for (const Case &c : cases) {
      ULONG want = cp == 850 ? c.in850 : c.in1208;
      EXPECT_EQ(DrgQueryStrName(h, c.cb, buf), want) << cp << " " << c.cb;
      EXPECT_EQ(std::strlen(buf), want) << cp << " " << c.cb;
    }
  }
  EXPECT_TRUE(DrgDeleteStrHandle(h));
}

TEST(DrgInfo, ItemsAreZeroedSetAndQueried) {
  EXPECT_EQ(DrgAllocDraginfo(0), nullptr);
  PDRAGINFO p = DrgAllocDraginfo(3);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(DrgQueryDragitemCount(p), 3u);
  EXPECT_EQ(p->cbDragitem, sizeof(DRAGITEM));
  for (ULONG i = 0; i < 3; i++) {
    PDRAGITEM item = DrgQueryDragitemPtr(p, i);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->hstrSourceName, NULLHANDLE);
    EXPECT_EQ(item->fsControl, 0);
  }
  // Items are counted from 0, so 3 is the first index past the end.
  EXPECT_EQ(DrgQueryDragitemPtr(p, 3), nullptr);
  DRAGITEM di{};
  di.ulItemID = 77;
  di.fsControl = DC_CONTAINER;
  EXPECT_TRUE(DrgSetDragitem(p, &di, sizeof di, 2));
  // Neither an index past the end nor a size one byte short of a DRAGITEM is accepted.
  EXPECT_FALSE(DrgSetDragitem(p, &di, sizeof di, 3));
  EXPECT_FALSE(DrgSetDragitem(p, &di, sizeof di - 1, 0));
  DRAGITEM back{};
  EXPECT_TRUE(DrgQueryDragitem(p, sizeof back, &back, 2));
  EXPECT_EQ(back.ulItemID, 77u);
  EXPECT_EQ(DrgQueryDragitemPtr(p, 2)->fsControl, DC_CONTAINER);
  EXPECT_TRUE(DrgFreeDraginfo(p));
}

TEST(DrgInfo, FreedOrForeignDragInformationIsRefused) {
  PDRAGINFO p = DrgAllocDraginfo(1);
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(DrgAccessDraginfo(p));
  EXPECT_TRUE(DrgFreeDraginfo(p));
  // After the last free the old pointer has to be recognised as dead by every call: the queries
  // answer 0 or null and a second free is refused.
  EXPECT_FALSE(DrgAccessDraginfo(p));
  EXPECT_FALSE(DrgFreeDraginfo(p));
  EXPECT_EQ(DrgQueryDragitemCount(p), 0u);
  EXPECT_EQ(DrgQueryDragitemPtr(p, 0), nullptr);
  // Readable memory of the right type is not enough: this block never came from DrgAllocDraginfo,
  // so it is refused.
  DRAGINFO foreign{};
  EXPECT_FALSE(DrgAccessDraginfo(&foreign));
  EXPECT_FALSE(DrgFreeDraginfo(&foreign));
  EXPECT_FALSE(DrgAccessDraginfo(nullptr));
  EXPECT_EQ(DrgQueryDragitemPtr(nullptr, 0), nullptr);
}

TEST(DrgVerify, MechanismsAndFormatsOfAnItem) {
  struct Case {
    const char *rmf, *mech, *fmt;
    BOOL expected;
  };
  // The form (A,B)x(C,D) allows every mechanism with every format, so DRM_DISCARD goes with
  // DRF_TEXT. The form <A,B> allows just the pair named, so DRM_PRINT does not go with the
  // DRF_TEXT of the other pair. A null format asks for the mechanism alone. An unclosed pair
  // matches nothing, even though the mechanism stands in it.
  const Case cases[] = {
      {"(DRM_DISCARD)x(DRF_UNKNOWN)", DRM_DISCARD, DRF_UNKNOWN, TRUE},
      {"(DRM_DISCARD)x(DRF_UNKNOWN)", DRM_DISCARD, nullptr, TRUE},
      {"(DRM_DISCARD)x(DRF_UNKNOWN)", DRM_OS2FILE, nullptr, FALSE},
      {"(DRM_OS2FILE,DRM_DISCARD)x(DRF_TEXT,DRF_UNKNOWN)", DRM_DISCARD, DRF_TEXT, TRUE},
      {"<DRM_OS2FILE,DRF_TEXT>,<DRM_PRINT,DRF_UNKNOWN>", DRM_PRINT, DRF_UNKNOWN, TRUE},
      {"<DRM_OS2FILE,DRF_TEXT>,<DRM_PRINT,DRF_UNKNOWN>", DRM_PRINT, DRF_TEXT, FALSE},
      {"<DRM_OS2FILE,DRF_TEXT", DRM_OS2FILE, nullptr, FALSE},
      {"", nullptr, nullptr, FALSE},
  };
  for (const Case &c : cases) {
    DRAGITEM item{};
    item.hstrRMF = DrgAddStrHandle(c.rmf);
    EXPECT_EQ(DrgVerifyRMF(&item, c.mech, c.fmt), c.expected) << c.rmf << " " << (c.mech ? c.mech : "-");
    DrgDeleteStrHandle(item.hstrRMF);
  }
  EXPECT_FALSE(DrgVerifyRMF(nullptr, DRM_DISCARD, nullptr));
}

// Holds the two frames' drag and its results. startDrag_ is only stored in SetUp; it runs once for
// each drag and allocates afresh, so a test with two drags must read droppedInfo_ again after the
// second.
class DrgDragTest : public DrgTest {
 protected:
  void SetUp() override {
    DrgTest::SetUp();
    MakeFrame(&source_, 20, 300, 200, 150);
    MakeFrame(&target_, 320, 250, 260, 220);
    // Handles the messages left from making the frames before any drag begins.
    PmtProcessMessages();
    startDrag_ = [this] {
      pdinfo_ = DrgAllocDraginfo(1);
      DRAGITEM di{};
      di.hwndItem = source_;
      di.hstrRMF = DrgAddStrHandle("(DRM_DISCARD)x(DRF_UNKNOWN)");
      di.hstrSourceName = DrgAddStrHandle("E:\\DATA");
      di.fsSupportedOps = DO_COPYABLE;
      DrgSetDragitem(pdinfo_, &di, sizeof di, 0);
      // Cleared right before the drag, so the lists hold nothing from the setup or from an earlier
      // drag.
      ClearRecord();
      ops_.clear();
      dropResult_ = DrgDrag(source_, pdinfo_, nullptr, 0, VK_ENDDRAG, nullptr);
      // Keeps the address just for comparison with the messages' parameter; the block is freed
      // below, so it must not be read through this pointer.
      droppedInfo_ = pdinfo_;
      // Must come before the free, as the string handles are found through the items.
      DrgDeleteDraginfoStrHandles(pdinfo_);
      DrgFreeDraginfo(pdinfo_);
    };
  }

  PDRAGINFO pdinfo_ = nullptr, droppedInfo_ = nullptr;
  HWND dropResult_ = NULLHANDLE;
};

TEST_F(DrgDragTest, EachKeyCombinationAndVerdict) {
  struct Case {
    DrgtKeys keys;
    USHORT op;
  };
  // The operation follows the keys alone: the item supports only DO_COPYABLE, yet Shift still asks
  // the target for DO_MOVE and both keys for DO_LINK.
  const Case keys[] = {{DRGT_NONE, DO_DEFAULT}, {DRGT_CTRL, DO_COPY}, {DRGT_SHIFT, DO_MOVE}, {DRGT_CTRLSHIFT, DO_LINK}};
  const USHORT verdicts[] = {DOR_DROP, DOR_NODROP, DOR_NODROPOP, DOR_NEVERDROP};
  for (const Case &k : keys)
    for (USHORT verdict : verdicts) {
      SCOPED_TRACE(testing::Message() << "keys " << k.keys << " verdict " << verdict);
      verdict_ = verdict;
      bool noDropSign = false;
      // The pointer's sign is read in the callback, while the drag is still going on; after the
      // release it would tell nothing about the verdict.
      ASSERT_TRUE(DrgtDrag(DrgtWindowPoint(source_, 40, 40), {DrgtWindowCentre(target_)}, k.keys, DRGT_RELEASE,
                           [&](size_t) { noDropSign = DrgtPointerShowsNoDrop(); }));
      uintptr_t info = P(droppedInfo_);
      std::vector<Msg> expected = {{target_, DM_DRAGOVER, info, kAny}};
      // A release over a target that refused ends in DM_DRAGLEAVE instead of DM_DROP, so the
      // target can tidy up in either case.
      expected.push_back({target_, verdict == DOR_DROP ? ULONG(DM_DROP) : ULONG(DM_DRAGLEAVE), info, kAny});
      EXPECT_EQ(DragMessages(target_), expected);
      EXPECT_EQ(ops_, std::vector<USHORT>{k.op});
      EXPECT_EQ(noDropSign, verdict != DOR_DROP);
      EXPECT_EQ(dropResult_, verdict == DOR_DROP ? target_ : NULLHANDLE);
    }
}

TEST_F(DrgDragTest, NeverDropStopsAskingUntilThePointerLeaves) {
  verdict_ = DOR_NEVERDROP;
  DrgtPoint a = DrgtWindowPoint(target_, 50, 50), b = DrgtWindowPoint(target_, 90, 60);
  // Three points inside the target, but just one DM_DRAGOVER is expected: after DOR_NEVERDROP the
  // moves to b and back to a ask nothing.
  ASSERT_TRUE(DrgtDrag(DrgtWindowPoint(source_, 40, 40), {a, b, a}, DRGT_NONE));
  uintptr_t info = P(droppedInfo_);
  EXPECT_EQ(DragMessages(target_), (std::vector<Msg>{{target_, DM_DRAGOVER, info, kAny},
                                                     {target_, DM_DRAGLEAVE, info, kAny}}));

  // Crossing empty space ends the first visit with DM_DRAGLEAVE, and coming back asks afresh,
  // which makes two pairs of messages.
  ASSERT_TRUE(DrgtDrag(DrgtWindowPoint(source_, 40, 40), {a, DrgtEmptySpace(), a}, DRGT_NONE));
  info = P(droppedInfo_);
  EXPECT_EQ(DragMessages(target_), (std::vector<Msg>{{target_, DM_DRAGOVER, info, kAny},
                                                     {target_, DM_DRAGLEAVE, info, kAny},
                                                     {target_, DM_DRAGOVER, info, kAny},
                                                     {target_, DM_DRAGLEAVE, info, kAny}}));
}

TEST_F(DrgDragTest, EveryMoveAsksAgainAndKeysChangeTheOperation) {
  verdict_ = DOR_DROP;
  DrgtPoint a = DrgtWindowPoint(target_, 50, 50), b = DrgtWindowPoint(target_, 90, 60);
  ASSERT_TRUE(DrgtDrag(DrgtWindowPoint(source_, 40, 40), {a, b}, DRGT_NONE, DRGT_RELEASE, [&](size_t i) {
    if (i == 0) DrgtChangeKeys(DRGT_CTRL);
  }));
  // The first point asks with DO_DEFAULT, pressing Ctrl there asks again with DO_COPY although the
  // pointer stands still, and the second point asks once more. Three questions and the drop make
  // the four messages below.
  EXPECT_EQ(ops_, (std::vector<USHORT>{DO_DEFAULT, DO_COPY, DO_COPY}));
  auto msgs = DragMessages(target_);
  ASSERT_EQ(msgs.size(), 4u);
  EXPECT_EQ(msgs.back().msg, ULONG(DM_DROP));
}

TEST_F(DrgDragTest, EscapeAndEmptySpaceDropNothing) {
  verdict_ = DOR_DROP;
  // The target is willing to take the drop, so it is Escape alone that turns it into a
  // DM_DRAGLEAVE.
  ASSERT_TRUE(DrgtDrag(DrgtWindowPoint(source_, 40, 40), {DrgtWindowCentre(target_)}, DRGT_NONE, DRGT_ESCAPE));
  uintptr_t info = P(droppedInfo_);
  EXPECT_EQ(DragMessages(target_), (std::vector<Msg>{{target_, DM_DRAGOVER, info, kAny},
                                                     {target_, DM_DRAGLEAVE, info, kAny}}));
  EXPECT_EQ(dropResult_, NULLHANDLE);

  // The target has already heard DM_DRAGLEAVE when the pointer moved off, so the release over
  // empty space must not send it a second one.
  ASSERT_TRUE(DrgtDrag(DrgtWindowPoint(source_, 40, 40), {DrgtWindowCentre(target_), DrgtEmptySpace()}, DRGT_NONE));
  info = P(droppedInfo_);
  EXPECT_EQ(DragMessages(target_), (std::vector<Msg>{{target_, DM_DRAGOVER, info, kAny},
                                                     {target_, DM_DRAGLEAVE, info, kAny}}));
  EXPECT_EQ(dropResult_, NULLHANDLE);
}

TEST_F(DrgDragTest, TargetsReleasingTheirAccessKeepTheDragAlive) {
  verdict_ = DOR_DROP;
  {
    // The lock covers the exchange of the handler and is released before the drag starts.
    std::lock_guard lock(TheRecord().mutex);
    // The fixture's own handler is kept and called at the end, so the answer still comes from it.
    auto inner = TheRecord().react;
    TheRecord().react = [this, inner](HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) -> std::optional<MRESULT> {
      if ((msg == DM_DRAGOVER || msg == DM_DROP) && hwnd == target_) {
        auto *p = static_cast<PDRAGINFO>(mp1);
        // The free gives back only the access taken here. The source's own hold remains, so the
        // information stays valid for the next move and for the drop.
        EXPECT_TRUE(DrgAccessDraginfo(p));
        EXPECT_TRUE(DrgFreeDraginfo(p));  // what every handler does before it answers
      }
      return inner(hwnd, msg, mp1, mp2);
    };
  }
  ASSERT_TRUE(DrgtDrag(DrgtWindowPoint(source_, 40, 40), {DrgtWindowPoint(target_, 50, 50), DrgtWindowPoint(target_, 60, 60)},
                       DRGT_SHIFT));
  EXPECT_EQ(dropped_.size(), 1u);
  // The name could still be read in the drop although the target had released its access by then.
  EXPECT_EQ(dropped_[0].source, "E:\\DATA");
  EXPECT_FALSE(DrgAccessDraginfo(droppedInfo_));  // the source freed it after the drag
}

TEST_F(DrgDragTest, ADragOfFreedInformationIsRefused) {
  PDRAGINFO p = DrgAllocDraginfo(1);
  ASSERT_TRUE(DrgFreeDraginfo(p));
  ClearRecord();
  // Refused before any window hears of it: neither the target nor the source gets a drag message.
  EXPECT_EQ(DrgDrag(source_, p, nullptr, 0, VK_ENDDRAG, nullptr), NULLHANDLE);
  EXPECT_TRUE(DragMessages(target_).empty());
  EXPECT_TRUE(DragMessages(source_).empty());
  // This information is valid, so the missing source window alone is the reason for the refusal.
  // The caller still owns it and frees it.
  PDRAGINFO q = DrgAllocDraginfo(1);
  EXPECT_EQ(DrgDrag(NULLHANDLE, q, nullptr, 0, VK_ENDDRAG, nullptr), NULLHANDLE);  // no source window
  DrgFreeDraginfo(q);
}

}  // namespace
