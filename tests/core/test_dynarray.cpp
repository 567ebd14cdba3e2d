// The dynamic array: capacity steps, order across growth and removal, the
// error codes and the hook's calls, the scratch copy, growth failure.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "dynarray.h"

namespace {

// The number identifies a record in the order checks; the text shows that the bytes behind it were
// copied too.
struct Rec {
  ULONG n;
  char text[12];
};

Rec MakeRec(ULONG n) {
  Rec r{};
  r.n = n;
  // The longest text is "r" with ten digits and the terminator, exactly 12 bytes.
  snprintf(r.text, sizeof r.text, "r%u", n);
  return r;
}

// Global because the hook is a plain function that gets only the array, with no place for a test's
// own data.
std::vector<LONG> g_hookCalls;
LONG RecordingHook(_Array *arr) {
  g_hookCalls.push_back(arr->ErrCode);
  return arr->ErrCode;
}

// At 0 the counter stays there, so every later allocation fails too until a test sets it again.
int g_failAfter = -1; // allocations to allow before failing; -1 = never fail
void *FailingRealloc(void *p, size_t cb) {
  // Like a real failed realloc, this leaves the old block valid and owned by the caller.
  if (g_failAfter == 0) return nullptr;
  if (g_failAfter > 0) g_failAfter--;
  return realloc(p, cb);
}

class DynArray : public ::testing::Test {
 protected:
  // The hooks are globals that outlive a test; left in place, a failing allocator or a recording
  // hook would carry over into the next one.
  void TearDown() override {
    ArrayErrorFunction = _ArrayErrorFunction;
    ArrayRealloc = [](void *p, size_t cb) { return realloc(p, cb); };
    g_hookCalls.clear();
    g_failAfter = -1;
  }
  // Each ArrayGet here calls the error hook and resets ErrCode, so a test must check the code and
  // the recorded calls before it asks for the contents.
  std::vector<ULONG> Contents(_Array *arr) {
    std::vector<ULONG> v;
    for (ULONG i = 0; i < arr->ArrCount; i++) v.push_back(reinterpret_cast<Rec *>(ArrayGet(arr, i))->n);
    return v;
  }
};

TEST_F(DynArray, NewArrayAndCapacitySteps) {
  _Array *arr = ArrayStart(sizeof(Rec));
  ASSERT_NE(arr, nullptr);
  EXPECT_EQ(a, arr);
  EXPECT_EQ(arr->ArrSize, 10u);
  EXPECT_EQ(arr->ArrCount, 0u);
  EXPECT_EQ(arr->ItemSize, sizeof(Rec));
  EXPECT_EQ(arr->AllocSize, 10u);
  EXPECT_EQ(arr->ErrCode, 0);

  // The adds are running totals. Capacity grows by ten only when a record no longer fits: the 10th
  // add still fits in 10, the 11th makes it 20, the 21st 30 and the 31st 40.
  struct Step { ULONG adds; ULONG size; } steps[] = {{10, 10}, {11, 20}, {20, 20}, {21, 30}, {31, 40}};
  ULONG added = 0;
  for (auto s : steps) {
    while (added < s.adds) {
      Rec r = MakeRec(added++);
      ASSERT_EQ(ArrayAdd(arr, &r), arr);
    }
    EXPECT_EQ(arr->ArrSize, s.size) << "after " << s.adds << " adds";
  }
  std::vector<ULONG> want;
  for (ULONG i = 0; i < added; i++) want.push_back(i);
  EXPECT_EQ(Contents(arr), want);
  EXPECT_STREQ(reinterpret_cast<Rec *>(ArrayGet(arr, 30))->text, "r30");
  ArrayKill(arr);
}

TEST_F(DynArray, GetOutOfRangeAndHookCalls) {
  _Array *arr = ArrayStart(sizeof(Rec));
  ArrayErrorFunction = RecordingHook;
  Rec r = MakeRec(7);
  ArrayAdd(arr, &r);
  // The hook runs on success as well, with code 0.
  EXPECT_EQ(g_hookCalls, (std::vector<LONG>{0}));

  g_hookCalls.clear();
  EXPECT_EQ(ArrayGet(arr, 1), nullptr); // pos == ArrCount
  EXPECT_EQ(arr->ErrCode, ARRAY_ERR_RANGE);
  // A failing call reaches the hook twice, first with the cleared code and then with the error.
  EXPECT_EQ(g_hookCalls, (std::vector<LONG>{0, ARRAY_ERR_RANGE}));

  g_hookCalls.clear();
  EXPECT_NE(ArrayGet(arr, 0), nullptr);
  EXPECT_EQ(arr->ErrCode, 0);
  EXPECT_EQ(g_hookCalls, (std::vector<LONG>{0}));
  ArrayKill(arr);
}

TEST_F(DynArray, DeleteMovesTailAndKeepsScratchCopy) {
  struct Case { ULONG count; size_t pos; std::vector<ULONG> after; };
  const Case cases[] = {
      {5, 0, {1, 2, 3, 4}},
      {5, 4, {0, 1, 2, 3}},
      {5, 2, {0, 1, 3, 4}},
      {5, 3, {0, 1, 2, 4}},  // the second-to-last: one record moves
      {12, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
  };
  for (const Case &c : cases) {
    _Array *arr = ArrayStart(sizeof(Rec));
    for (ULONG i = 0; i < c.count; i++) {
      Rec r = MakeRec(i);
      ArrayAdd(arr, &r);
    }
    ULONG sizeBefore = arr->ArrSize;
    // The result points to a copy outside the records, since the tail moves over the freed slot.
    // With 12 records the capacity is 20 and stays 20 when 11 are left.
    Rec *removed = reinterpret_cast<Rec *>(ArrayDel(arr, c.pos));
    ASSERT_NE(removed, nullptr);
    EXPECT_EQ(removed->n, c.pos);
    EXPECT_EQ(Contents(arr), c.after);
    EXPECT_EQ(arr->ArrSize, sizeBefore) << "capacity never shrinks";

    // The scratch copy holds the removed record until the next Del or Chg.
    Rec r = MakeRec(99);
    ArrayAdd(arr, &r);
    EXPECT_EQ(removed->n, c.pos);
    Rec *replaced = reinterpret_cast<Rec *>(ArrayChg(arr, &r, 0));
    // Both calls share one scratch buffer, so the earlier pointer now shows the replaced record. A
    // caller who needs a removed record for longer must copy it.
    EXPECT_EQ(replaced, removed);
    EXPECT_EQ(replaced->n, c.after[0]);
    EXPECT_EQ(reinterpret_cast<Rec *>(ArrayGet(arr, 0))->n, 99u);
    ArrayKill(arr);
  }
}

TEST_F(DynArray, ChangeAndDeleteOutOfRangeChangeNothing) {
  _Array *arr = ArrayStart(sizeof(Rec));
  Rec r0 = MakeRec(0), r1 = MakeRec(1);
  ArrayAdd(arr, &r0);
  // With one record, position 1 equals the count and is already out of range.
  EXPECT_EQ(ArrayChg(arr, &r1, 1), nullptr);
  EXPECT_EQ(arr->ErrCode, ARRAY_ERR_RANGE);
  EXPECT_EQ(ArrayDel(arr, 1), nullptr);
  EXPECT_EQ(arr->ErrCode, ARRAY_ERR_RANGE);
  EXPECT_EQ(arr->ArrCount, 1u);
  EXPECT_EQ(Contents(arr), (std::vector<ULONG>{0}));
  ArrayKill(arr);
}

TEST_F(DynArray, GrowthFailureKeepsExactlyTheRecords) {
  _Array *arr = ArrayStart(sizeof(Rec));
  // Ten records fill the first capacity exactly, so the next add has to allocate.
  for (ULONG i = 0; i < 10; i++) {
    Rec r = MakeRec(i);
    ArrayAdd(arr, &r);
  }
  PBYTE blockBefore = arr->Arr;
  // Swapped in only after the filling, so that the growth is the first allocation to fail.
  ArrayRealloc = FailingRealloc;
  ArrayErrorFunction = RecordingHook;
  g_failAfter = 0;
  Rec extra = MakeRec(10);
  EXPECT_EQ(ArrayAdd(arr, &extra), nullptr);
  EXPECT_EQ(arr->ErrCode, ARRAY_ERR_NOMEM);
  EXPECT_EQ(g_hookCalls, (std::vector<LONG>{0, ARRAY_ERR_NOMEM}));
  EXPECT_EQ(arr->ArrSize, 10u);
  EXPECT_EQ(arr->ArrCount, 10u);
  // The null result must not replace the block pointer, or the ten records would be lost.
  EXPECT_EQ(arr->Arr, blockBefore);
  EXPECT_EQ(Contents(arr), (std::vector<ULONG>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));

  g_failAfter = -1; // memory is back: the same add now succeeds
  EXPECT_EQ(ArrayAdd(arr, &extra), arr);
  EXPECT_EQ(arr->ArrSize, 20u);
  EXPECT_EQ(Contents(arr).back(), 10u);
  ArrayKill(arr);
}

TEST_F(DynArray, StartFailsAtEachAllocation) {
  ArrayRealloc = FailingRealloc;
  // Start makes several allocations through the hook: 0 fails the first, 1 the second and 2 the
  // third, and each time the result must be null.
  for (int allowed = 0; allowed < 3; allowed++) {
    g_failAfter = allowed;
    EXPECT_EQ(ArrayStart(sizeof(Rec)), nullptr) << "failing allocation " << allowed;
    EXPECT_EQ(a, nullptr);
  }
  // Under ASan a leak of the earlier allocations would be reported here.
}

}  // namespace
