// Drag information blocks: a DRAGINFO followed by its items, known to the
// platform from allocation to release, so that a freed or foreign pointer
// is refused instead of read. Freed blocks stay allocated, zeroed, for a
// while, so that a program that still reads one sees no items.
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "drg_internal.h"

namespace zarvel::drg {
namespace {

// One allocation holding the DRAGINFO and, right behind it, its items.
struct Block {
  std::unique_ptr<std::byte[]> memory;
  size_t size = 0;
  int accesses = 0;    // targets that accessed it and have not freed it
  int deliveries = 0;  // drags or drops delivering it now
};

struct Blocks {
  std::mutex mutex;
  // Keyed by the address of the block's own memory, which stays the same when the Block is moved.
  std::unordered_map<PDRAGINFO, Block> live;
  std::deque<Block> freed;  // zeroed, kept for a while
};

constexpr size_t kKeptFreed = 64;

Blocks &TheBlocks() {
  static Blocks blocks;
  return blocks;
}

// The caller holds the mutex. Moving the Block keeps its memory where it is, so an old pointer
// reads zeros, and no new block can get that address until the 65th burial after it pushes this
// one out.
void Bury(Blocks &b, std::unordered_map<PDRAGINFO, Block>::iterator it) {
  std::memset(it->second.memory.get(), 0, it->second.size);
  b.freed.push_back(std::move(it->second));
  b.live.erase(it);
  if (b.freed.size() > kKeptFreed) b.freed.pop_front();
}

}  // namespace

// Takes the mutex, which is not recursive, so it must not be called with the mutex held. The
// answer holds only for the moment: another thread may free the block right after.
bool IsLiveDraginfo(PDRAGINFO pdinfo) {
  auto &b = TheBlocks();
  std::lock_guard lock(b.mutex);
  return b.live.count(pdinfo) != 0;
}

void BeginDelivery(PDRAGINFO pdinfo) {
  auto &b = TheBlocks();
  std::lock_guard lock(b.mutex);
  if (auto it = b.live.find(pdinfo); it != b.live.end()) it->second.deliveries++;
}

void EndDelivery(PDRAGINFO pdinfo) {
  auto &b = TheBlocks();
  std::lock_guard lock(b.mutex);
  if (auto it = b.live.find(pdinfo); it != b.live.end() && it->second.deliveries > 0) {
    it->second.deliveries--;
    // Accesses a target never gave back end with the last delivery, so the next drag starts from
    // zero.
    if (it->second.deliveries == 0) it->second.accesses = 0;
  }
}

void ReleaseDraginfo(PDRAGINFO pdinfo) {
  if (!IsLiveDraginfo(pdinfo)) return;
  // Needs the block still live and takes the mutex itself, so it comes before both the lock and
  // the burial. The block is looked up again afterwards, as it may have gone in between.
  DrgDeleteDraginfoStrHandles(pdinfo);
  auto &b = TheBlocks();
  std::lock_guard lock(b.mutex);
  if (auto it = b.live.find(pdinfo); it != b.live.end()) Bury(b, it);
}

// Overwrites the item without deleting handles it held. The target name starts as the source name
// but gets a handle of its own, since each of the five is deleted separately.
void FillItem(DRAGITEM &item, HWND hwndItem, ULONG ulItemID, const std::string &type, const std::string &rmf,
              const std::string &containerName, const std::string &sourceName, USHORT fsControl,
              USHORT fsSupportedOps) {
  item = DRAGITEM{};
  item.hwndItem = hwndItem;
  item.ulItemID = ulItemID;
  item.hstrType = DrgAddStrHandle(type.c_str());
  item.hstrRMF = DrgAddStrHandle(rmf.c_str());
  item.hstrContainerName = DrgAddStrHandle(containerName.c_str());
  item.hstrSourceName = DrgAddStrHandle(sourceName.c_str());
  item.hstrTargetName = DrgAddStrHandle(sourceName.c_str());
  item.fsControl = fsControl;
  item.fsSupportedOps = fsSupportedOps;
}

}  // namespace zarvel::drg

using namespace zarvel::drg;

PDRAGINFO DrgAllocDraginfo(ULONG cditem) {
  // cditem is a USHORT: 65536 items would be stored as 0.
  if (cditem == 0 || cditem > 0xFFFF) return nullptr;
  size_t size = sizeof(DRAGINFO) + size_t{cditem} * sizeof(DRAGITEM);
  Block block;
  block.memory.reset(new (std::nothrow) std::byte[size]());
  if (!block.memory) return nullptr;
  block.size = size;
  auto *p = reinterpret_cast<PDRAGINFO>(block.memory.get());
  p->cbDraginfo = sizeof(DRAGINFO);
  p->cbDragitem = sizeof(DRAGITEM);
  p->cditem = static_cast<USHORT>(cditem);
  p->usOperation = DO_DEFAULT;
  auto &b = TheBlocks();
  std::lock_guard lock(b.mutex);
  b.live.emplace(p, std::move(block));
  return p;
}

BOOL DrgAccessDraginfo(PDRAGINFO pdinfo) {
  auto &b = TheBlocks();
  std::lock_guard lock(b.mutex);
  auto it = b.live.find(pdinfo);
  if (it == b.live.end()) return FALSE;
  it->second.accesses++;
  return TRUE;
}

// During a delivery this only gives back one access and the block stays live, because the drag
// still uses it. Outside one it buries the block at once, whatever its access count. String
// handles are left alone.
BOOL DrgFreeDraginfo(PDRAGINFO pdinfo) {
  auto &b = TheBlocks();
  std::lock_guard lock(b.mutex);
  auto it = b.live.find(pdinfo);
  if (it == b.live.end()) return FALSE;
  if (it->second.deliveries > 0) {
    if (it->second.accesses > 0) it->second.accesses--;
    return TRUE;
  }
  Bury(b, it);
  return TRUE;
}

BOOL DrgDeleteDraginfoStrHandles(PDRAGINFO pdinfo) {
  if (!IsLiveDraginfo(pdinfo)) return FALSE;
  for (ULONG i = 0; i < pdinfo->cditem; i++) {
    // The items start right after the header, so pdinfo + 1 is the address of item 0.
    DRAGITEM &item = reinterpret_cast<PDRAGITEM>(pdinfo + 1)[i];
    for (HSTR *h : {&item.hstrType, &item.hstrRMF, &item.hstrContainerName, &item.hstrSourceName,
                    &item.hstrTargetName}) {
      DrgDeleteStrHandle(*h);
      *h = NULLHANDLE;
    }
  }
  return TRUE;
}

// The pointer leads into the block itself, so writing through it changes the item, and it is good
// only as long as the block lives.
PDRAGITEM DrgQueryDragitemPtr(PDRAGINFO pdinfo, ULONG i) {
  if (!IsLiveDraginfo(pdinfo) || i >= pdinfo->cditem) return nullptr;
  return reinterpret_cast<PDRAGITEM>(pdinfo + 1) + i;
}

ULONG DrgQueryDragitemCount(PDRAGINFO pdinfo) { return IsLiveDraginfo(pdinfo) ? pdinfo->cditem : 0; }

// Handles are copied as plain values: those of the item replaced are not deleted, and the caller's
// copy names the same strings as the block's.
BOOL DrgSetDragitem(PDRAGINFO pdinfo, PDRAGITEM pditem, ULONG cbBuffer, ULONG iItem) {
  PDRAGITEM slot = DrgQueryDragitemPtr(pdinfo, iItem);
  if (slot == nullptr || pditem == nullptr || cbBuffer < sizeof(DRAGITEM)) return FALSE;
  *slot = *pditem;
  return TRUE;
}

BOOL DrgQueryDragitem(PDRAGINFO pdinfo, ULONG cbBuffer, PDRAGITEM pditem, ULONG iItem) {
  PDRAGITEM slot = DrgQueryDragitemPtr(pdinfo, iItem);
  // A larger buffer is accepted, but only sizeof(DRAGITEM) bytes of it are written.
  if (slot == nullptr || pditem == nullptr || cbBuffer < sizeof(DRAGITEM)) return FALSE;
  *pditem = *slot;
  return TRUE;
}
