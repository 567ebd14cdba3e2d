// The automation interface for notebooks: turning pages by clicking tabs,
// tab arrows and page buttons or by keys, and reading what the notebook shows.
#define QTEST_QPA_MOUSE_HANDLING
#include <QApplication>
#include <QTest>

#include "pm/notebook_widget.h"
#include "pm/pm_internal.h"
#include "pmtest.h"

using namespace zarvel::pm;

namespace {

// Null for a handle of any other widget and for a notebook that is not visible. The reading
// functions use it too, so a hidden notebook reads as page 0, no tabs and an empty status line.
NotebookWidget *Book(HWND hwnd) {
  auto *nb = dynamic_cast<NotebookWidget *>(WidgetOf(hwnd));
  return nb && nb->isVisible() ? nb : nullptr;
}

bool ClickAt(NotebookWidget *nb, const QRect &r) {
  // An empty rectangle leaves nothing to click; the caller gets false and no input is sent.
  if (r.isEmpty()) return false;
  QTest::mouseClick(nb, Qt::LeftButton, Qt::NoModifier, r.center());
  PmtProcessMessages();
  return true;
}

std::string Utf8(const QString &s) { return s.toStdString(); }

}  // namespace

bool PmtNotebookClickTab(HWND hwndNotebook, ULONG ulPageId) {
  NotebookWidget *nb = Book(hwndNotebook);
  if (!nb) return false;
  int index = nb->IndexOf(ulPageId);
  std::vector<size_t> tabs = nb->TabbedPages();
  // A missing page has a negative index, raised to 0 only to make the cast valid; the next test
  // still refuses it.
  auto at = std::find(tabs.begin(), tabs.end(), static_cast<size_t>(std::max(index, 0)));
  if (index < 0 || at == tabs.end()) return false;
  // Scroll with the tab arrows, as a person would, until the tab is in view.
  for (size_t guard = 0; guard <= tabs.size(); guard++) {
    for (const auto &[i, rect] : nb->VisibleTabs())
      if (i == static_cast<size_t>(index)) return ClickAt(nb, rect);
    auto shown = nb->VisibleTabs();
    // Positions in tab order are compared: with tabs for pages 0, 2, 5, 7 and page 5 first in
    // view, page 2 is at position 1, before position 2, so the tabs scroll back.
    bool forward = shown.empty() || std::find(tabs.begin(), tabs.end(), shown.front().first) < at;
    if (!ClickAt(nb, nb->ScrollArrowRect(forward))) return false;
    // The click ran the program's messages, which can hide or destroy the notebook, so the old
    // pointer is not used again.
    nb = Book(hwndNotebook);
    if (!nb) return false;
  }
  return false;
}

bool PmtNotebookClickPageButton(HWND hwndNotebook, bool fNext) {
  NotebookWidget *nb = Book(hwndNotebook);
  return nb && ClickAt(nb, nb->PageButtonRect(fNext));
}

bool PmtNotebookTurnByKey(HWND hwndNotebook, bool fNext) {
  NotebookWidget *nb = Book(hwndNotebook);
  if (!nb) return false;
  // Keys reach the active window only.
  nb->activateWindow();
  PmtProcessMessages();
  QWidget *target = QApplication::focusWidget();
  // A focused control on the notebook's page keeps the focus and gets the key; with the focus
  // elsewhere, the notebook itself takes it.
  if (target == nullptr || (target != nb && !nb->isAncestorOf(target))) {
    nb->setFocus(Qt::OtherFocusReason);
    target = nb;
  }
  QTest::keyClick(target, fNext ? Qt::Key_PageDown : Qt::Key_PageUp, Qt::AltModifier);
  PmtProcessMessages();
  return true;
}

ULONG PmtNotebookTopPage(HWND hwndNotebook) {
  NotebookWidget *nb = Book(hwndNotebook);
  return nb ? nb->top : 0;
}

std::vector<std::string> PmtNotebookTabTexts(HWND hwndNotebook, bool fVisibleOnly) {
  std::vector<std::string> out;
  NotebookWidget *nb = Book(hwndNotebook);
  if (!nb) return out;
  PmtProcessMessages();
  if (fVisibleOnly) {
    for (const auto &[index, rect] : nb->VisibleTabs()) out.push_back(Utf8(nb->TabShown(index)));
  } else {
    for (size_t index : nb->TabbedPages()) out.push_back(Utf8(nb->TabShown(index)));
  }
  return out;
}

std::string PmtNotebookStatusText(HWND hwndNotebook) {
  NotebookWidget *nb = Book(hwndNotebook);
  return nb ? Utf8(nb->StatusShown()) : std::string();
}
