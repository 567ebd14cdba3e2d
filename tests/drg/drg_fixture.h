// What the direct-manipulation tests share: the PM fixture with a drive map
// in its home (C: and, inside C:'s root, D: as fixed drives; E: simulated
// with a medium), and Recorder windows that answer DM_DRAGOVER with a
// chosen verdict and write down the items of each drop.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "drgtest.h"
#include "pm_fixture.h"

namespace drgtest {

// An item with its texts copied out of the string handles, since the source may delete the handles
// once the drag is over.
struct SeenItem {
  std::string container, source;
  USHORT fsControl, fsSupportedOps;
  bool operator==(const SeenItem &) const = default;
};

// Text behind a string handle, cut to 299 characters. A deleted handle gives an empty string.
inline std::string Name(HSTR h) {
  char buf[300];
  DrgQueryStrName(h, sizeof buf, buf);
  return buf;
}

// Must be called while the drag information is still alive, in practice during DM_DROP.
// Information that was freed counts 0 items and gives an empty list.
inline std::vector<SeenItem> ItemsOf(PDRAGINFO p) {
  std::vector<SeenItem> items;
  for (ULONG i = 0; i < DrgQueryDragitemCount(p); i++) {
    PDRAGITEM it = DrgQueryDragitemPtr(p, i);
    items.push_back({Name(it->hstrContainerName), Name(it->hstrSourceName), it->fsControl, it->fsSupportedOps});
  }
  return items;
}

// Base for tests that drag between two windows. A derived class creates source_ and target_ and
// may set startDrag_; the reaction installed here does the rest.
class DrgTest : public pmtest::PmTest {
 protected:
  void SetUp() override {
    // Comes first because the paths below are built on home_.
    pmtest::PmTest::SetUp();
    namespace fs = std::filesystem;
    root_ = fs::path(home_) / "host";
    fs::create_directories(root_ / "data" / "sub");
    fs::create_directories(root_ / "deep" / "x");
    std::ofstream(root_ / "data" / "f.txt") << "x";
    fs::create_directories(fs::path(home_) / "media" / "CD1" / "DATA");
    std::ofstream(fs::path(home_) / "media" / "CD1.vol") << "serial=1234ABCD\nlabel=FIRSTCD\nfs=CDFS\n";
    fs::create_directories(fs::path(home_) / "media" / "CD2");
    std::ofstream(fs::path(home_) / "media" / "CD2.vol") << "serial=0000BEEF\nlabel=SECONDCD\nfs=CDFS\n";
    fs::create_directories(fs::path(home_) / "slots");
    // Names the medium that lies in drive E:. CD2 is prepared beside it but in no slot.
    std::ofstream(fs::path(home_) / "slots" / "E") << "CD1";
    // D: is a directory within C:, so one place has two names: C:\deep\x and D:\x are the same
    // directory.
    std::ofstream(fs::path(home_) / "drives") << "C:  fixed  " << root_.string() << "\n"
                                              << "D:  fixed  " << (root_ / "deep").string() << "\n"
                                              << "E:  removable  sim\n";
    std::lock_guard lock(pmtest::TheRecord().mutex);
    // Answers for the two windows and returns nullopt for everything else. It captures this, so it
    // must be removed before the fixture goes away.
    pmtest::TheRecord().react = [this](HWND hwnd, ULONG msg, MPARAM mp1, MPARAM) -> std::optional<MRESULT> {
      auto *p = static_cast<PDRAGINFO>(mp1);
      if (msg == DM_DRAGOVER && hwnd == target_) {
        ops_.push_back(p->usOperation);
        return MRFROM2SHORT(verdict_, DO_COPY);
      }
      if (msg == DM_DROP && hwnd == target_) {
        // Copied at once, while the information and its strings are valid.
        dropped_ = ItemsOf(p);
        return MRESULT(nullptr);
      }
      if (msg == WM_BEGINDRAG && hwnd == source_) {
        // The drag runs inside the handling of WM_BEGINDRAG, so this returns only when startDrag_
        // is through.
        startDrag_();
        return MRFROMLONG(TRUE);
      }
      return std::nullopt;
    };
  }

  void TearDown() override {
    {
      // The inner block releases the lock before the base class tears down.
      std::lock_guard lock(pmtest::TheRecord().mutex);
      pmtest::TheRecord().react = nullptr;
    }
    pmtest::PmTest::TearDown();
  }

  // The messages of direct manipulation that hwnd received.
  std::vector<pmtest::Msg> DragMessages(HWND hwnd) {
    std::vector<pmtest::Msg> out;
    // Selects by a range of message numbers, both ends included.
    for (auto &m : pmtest::RecordedFor(hwnd))
      if (m.msg >= DM_DROP && m.msg <= DM_DISCARDOBJECT) out.push_back(m);
    return out;
  }

  std::filesystem::path root_;
  HWND source_ = NULLHANDLE, target_ = NULLHANDLE;
  USHORT verdict_ = DOR_DROP;
  std::vector<USHORT> ops_;
  std::vector<SeenItem> dropped_;
  // Does nothing by default, so WM_BEGINDRAG is harmless in tests that set no drag.
  std::function<void()> startDrag_ = [] {};
};

}  // namespace drgtest
