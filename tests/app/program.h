// The whole program inside the test process: the main window created as
// main creates it (start-up runs in its WM_CREATE), driven through the
// automation interface, and closed as WM_CLOSE closes it. The world around
// it (home, drive map, media, tools behind logging wrappers) is World's.
#pragma once

#include <string>
#include <vector>

#include "../core/fixture.h"
#include "pmtest.h"

// A stored link as the profile keeps it.
inline INI_ITEM StoredLink(char drive, const char *tvfsDir, const char *linkDir, ULONG serno,
                           const char *param = "", const char *mediaName = "") {
  INI_ITEM item{};
  strcpy(item.szTVFSDir, tvfsDir);
  strcpy(item.szLinkDir, linkDir);
  strcpy(item.szMediaName, mediaName);
  strcpy(item.szParam, param);
  item.drive = static_cast<ULONG>(drive);
  item.serno = serno;
  return item;
}

class Program {
 public:
  explicit Program(World &w) : world(w) {}
  ~Program() {
    if (running) Close();
  }

  // The profile as the last close left it, or as a test writes it.
  void StoreDrives(const std::vector<std::pair<char, TDRIVE>> &drives) {
    HINI hini = PrfOpenProfile(NULLHANDLE, (world.home / "ZARVEL.INI").c_str());
    for (auto &[letter, td] : drives) {
      std::string key = std::to_string(letter - 'A');
      PrfWriteProfileData(hini, "TVFS-Drives", key.c_str(), &td, sizeof td);
    }
    ULONG max = DRIVES;
    PrfWriteProfileData(hini, "TVFS-Drives", "max", &max, sizeof max);
    PrfCloseProfile(hini);
  }
  void StoreLinks(const std::vector<INI_ITEM> &links) {
    HINI hini = PrfOpenProfile(NULLHANDLE, (world.home / "ZARVEL.INI").c_str());
    for (size_t n = 0; n < links.size(); n++)
      PrfWriteProfileData(hini, "TVFS-Dirs", std::to_string(n).c_str(), &links[n], sizeof(INI_ITEM));
    ULONG max = static_cast<ULONG>(links.size());
    PrfWriteProfileData(hini, "TVFS-Dirs", "max", &max, sizeof max);
    PrfCloseProfile(hini);
  }
  // The links the profile holds, in key order up to "max".
  std::vector<INI_ITEM> SavedLinks() {
    std::vector<INI_ITEM> v;
    HINI hini = PrfOpenProfile(NULLHANDLE, (world.home / "ZARVEL.INI").c_str());
    ULONG max = 0, cb = sizeof max;
    PrfQueryProfileData(hini, "TVFS-Dirs", "max", &max, &cb);
    for (ULONG n = 0; n < max; n++) {
      INI_ITEM item{};
      cb = sizeof item;
      if (PrfQueryProfileData(hini, "TVFS-Dirs", std::to_string(n).c_str(), &item, &cb)) v.push_back(item);
    }
    PrfCloseProfile(hini);
    return v;
  }

  void Start(LONG cx = 800, LONG cy = 520) {
    static HAB habTest = [] {
      HAB h = WinInitialize(0);
      hmq = WinCreateMsgQueue(h, 0);
      WinRegisterClass(h, "TVFS_Class", ClientWndProc, CS_SIZEREDRAW, 0);
      return h;
    }();
    hab = habTest;
    memset(drv2pg, 0, sizeof drv2pg);
    memset(tvfsDrive, 0, sizeof tvfsDrive);
    DosCreateMutexSem(nullptr, &hmtx, 0, FALSE);
    ULONG fl = FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_MINBUTTON | FCF_TASKLIST;
    hwndFrame = WinCreateStdWindow(HWND_DESKTOP, 0, &fl, "TVFS_Class", "TVFS-Control",
                                   WS_CLIPCHILDREN | WS_SYNCPAINT, NULLHANDLE, 1000, &hwndClient);
    WinSetWindowPos(hwndFrame, HWND_TOP, 40, 40, cx, cy, SWP_SIZE | SWP_MOVE | SWP_SHOW);
    running = true;
    PmtProcessMessages();
  }

  // The close of WM_CLOSE: threads stopped, links and drives saved, TVFS
  // drives unmounted, tables released.
  void Close() {
    WMClose(hwndClient);
    Ended();
  }
  // What main does once its message loop has ended, the close having run.
  void Ended() {
    WinDestroyWindow(hwndFrame);
    hwndFrame = hwndClient = hwndNotebook = hwndSetup = hwndScreen = hwndInfo = NULLHANDLE;
    DosCloseMutexSem(hmtx);
    hmtx = NULLHANDLE;
    running = false;
    QMSG qmsg;
    while (WinPeekMsg(hab, &qmsg, NULLHANDLE, 0, 0, PM_REMOVE)) {
    }
  }

  // ---- what the window shows ----------------------------------------------
  HWND PageOf(char drive) {
    LONG nr = drv2pg[drive - 'A'].nr;
    if (nr < 0) return NULLHANDLE;
    return reinterpret_cast<NBPAGE *>(ArrayGet(pNotebook, static_cast<ULONG>(nr)))->hwnd;
  }
  static HWND Cnr(HWND page) { return WinWindowFromID(page, 102); }
  // The records of a page's container in item order.
  static std::vector<PCNRITEM> Records(HWND page) {
    std::vector<PCNRITEM> v;
    HWND cnr = Cnr(page);
    MRESULT mr = WinSendMsg(cnr, CM_QUERYRECORD, MPVOID, MPFROM2SHORT(CMA_FIRST, CMA_ITEMORDER));
    while (mr && LONGFROMMR(mr) != static_cast<ULONG>(-1)) {
      v.push_back(static_cast<PCNRITEM>(mr));
      mr = WinSendMsg(cnr, CM_QUERYRECORD, mr, MPFROM2SHORT(CMA_NEXT, CMA_ITEMORDER));
    }
    return v;
  }
  static std::vector<std::string> LinkDirs(HWND page) {
    std::vector<std::string> v;
    for (PCNRITEM r : Records(page)) v.push_back(r->szLinkDir);
    return v;
  }
  // The notebook's page identifiers in page order.
  static std::vector<ULONG> PageIds() {
    std::vector<ULONG> v;
    ULONG id = LONGFROMMR(WinSendMsg(hwndNotebook, BKM_QUERYPAGEID, MPVOID, MPFROM2SHORT(BKA_FIRST, 0)));
    while (id != 0) {
      v.push_back(id);
      id = LONGFROMMR(WinSendMsg(hwndNotebook, BKM_QUERYPAGEID, MPFROMLONG(id), MPFROM2SHORT(BKA_NEXT, 0)));
    }
    return v;
  }
  static void TurnTo(ULONG pageId) {
    WinSendMsg(hwndNotebook, BKM_TURNTOPAGE, MPFROMLONG(pageId), MPVOID);
    PmtProcessMessages();
  }

  // ---- the Setup page ---------------------------------------------------------
  static HWND SetupItem(ULONG id) { return WinWindowFromID(hwndSetup, id); }
  static LONG Line(char drive) { return drive - 'C'; }
  void ShowSetup() { TurnTo(PageIds().at(1)); }
  void Select(char drive) {
    ShowSetup();
    PmtSelectItem(SetupItem(202), Line(drive));
    PmtProcessMessages();
  }
  static bool Enabled(ULONG id) { return WinIsWindowEnabled(SetupItem(id)) != FALSE; }
  void Press(ULONG id) {
    PmtClick(SetupItem(id));
    PmtProcessMessages();
  }

  World &world;
  bool running = false;
};
