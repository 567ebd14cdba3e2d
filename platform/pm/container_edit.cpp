// In-place editing in the container: an entry field over a cell or the
// title. Opening tells the owner (CN_BEGINEDIT); Enter, a click elsewhere
// or the loss of focus asks the owner to take the text (CN_REALLOCPSZ),
// which is copied through the column's pointer only when the owner agrees
// and only as far as it allows (cbText, in bytes of the process code page,
// never cut inside a character); Escape skips that question. Either way the
// edit ends with CN_ENDEDIT.
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>

#include <cstring>

#include "container_internal.h"
#include "text_codepage.h"
#include "dos/codepage.h"

namespace zarvel::pm {
namespace {

class CnrEditor : public QLineEdit {
 public:
  CnrEditor(Container *cnr, QWidget *parent) : QLineEdit(parent), cnr_(cnr) {
    setFrame(true);
    AcceptOnlyCodepageText(this);
  }

 protected:
  void keyPressEvent(QKeyEvent *event) override {
    switch (event->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter:
        event->accept();
        CnrCloseEdit(cnr_, true);
        return;
      case Qt::Key_Escape:
        event->accept();
        CnrCloseEdit(cnr_, false);
        return;
      default:
        QLineEdit::keyPressEvent(event);
    }
  }
  void focusOutEvent(QFocusEvent *event) override {
    QLineEdit::focusOutEvent(event);
    if (event->reason() != Qt::PopupFocusReason && cnr_) CnrCloseEdit(cnr_, true);
  }

 private:
  QPointer<Container> cnr_;
};

}  // namespace

bool CnrOpenEdit(Container *c, PRECORDCORE p, PFIELDINFO f, bool title) {
  if (c == nullptr) return false;
  if (c->editing()) CnrCloseEdit(c, true);
  HWND self = c->hwnd();
  if (!self) return false;
  CNREDITDATA ed{};
  ed.cb = sizeof ed;
  ed.hwndCnr = self;
  QWidget *host;
  QRect where;
  CnrPane *pane = nullptr;
  QModelIndex index;
  if (title) {
    ULONG attr = c->info().flWindowAttr;
    if (!(attr & CA_CONTAINERTITLE) || (attr & CA_TITLEREADONLY) || (c->style() & CCS_READONLY)) return false;
    ed.ppszText = &c->info().pszCnrTitle;
    ed.id = CID_CNRTITLEWND;
    host = c->titleLabel();
    where = host->rect();
  } else {
    long row = c->data().RowOf(p);
    long column = c->data().ColumnOf(f);
    if (row < 0 || column < 0 || !CnrColumnEditable(f) || (c->style() & CCS_READONLY) ||
        (p->flRecordAttr & CRA_RECORDREADONLY))
      return false;
    PSZ *slot = c->data().TextSlot(p, f);
    if (slot == nullptr) return false;
    pane = c->PaneOfColumn(column);
    ed.pRecord = p;
    ed.pFieldInfo = f;
    ed.ppszText = slot;
    ed.id = (c->IsSplit() && pane == c->right()) ? CID_RIGHTDVWND : CID_LEFTDVWND;
    index = c->model()->index(static_cast<int>(row), static_cast<int>(column));
    host = pane->viewport();
  }
  PSZ current = *ed.ppszText;
  ed.cbText = current ? static_cast<ULONG>(std::strlen(current)) : 0;
  QString text = current ? TextToQString(current, ed.cbText) : QString();

  QPointer<Container> alive(c);
  NotifyOwner(self, CN_BEGINEDIT, &ed);
  if (!alive || c->editing() || (!title && !c->data().IsInserted(p))) return false;
  c->edit_ = ed;

  if (pane) {
    c->EnsureLaidOut();
    pane->scrollTo(index);
    where = pane->visualRect(index);
    where.setWidth(std::max(where.width(), 60));
  }
  auto *editor = new CnrEditor(c, host);
  editor->setFont(c->font());
  editor->setText(text);
  editor->setGeometry(where);
  editor->selectAll();
  c->editor_ = editor;
  editor->show();
  editor->activateWindow();
  editor->setFocus(Qt::OtherFocusReason);
  return true;
}

bool CnrCloseEdit(Container *c, bool save) {
  if (c == nullptr || !c->editor_) return false;
  QPointer<Container> alive(c);
  QLineEdit *editor = c->editor_;
  CNREDITDATA ed = c->edit_;
  c->editor_ = nullptr;
  std::string text = QStringToText(editor->text());
  // The focus goes back to the pane before the entry field disappears.
  CnrPane *pane = ed.pFieldInfo ? c->PaneOfColumn(c->data().ColumnOf(ed.pFieldInfo)) : c->left();
  if (editor->hasFocus()) pane->setFocus(Qt::OtherFocusReason);
  editor->hide();
  editor->deleteLater();
  HWND self = c->hwnd();
  const bool title = ed.id == CID_CNRTITLEWND;

  if (save && self) {
    ed.cbText = static_cast<ULONG>(text.size());
    BOOL take = LONGFROMMR(NotifyOwner(self, CN_REALLOCPSZ, &ed)) ? TRUE : FALSE;
    if (!alive) return false;
    // The owner may have moved the text pointer or lowered cbText; the
    // record must still be ours to write into.
    bool slotValid = title || c->data().IsAllocated(ed.pRecord);
    if (take && slotValid && ed.ppszText && *ed.ppszText) {
      zarvel::dos::CopyCut(text, *ed.ppszText, ed.cbText + 1);
    }
  }
  if (self) NotifyOwner(self, CN_ENDEDIT, &ed);
  if (!alive) return false;
  if (title) c->SetTitleText(CopyText(c->info().pszCnrTitle));
  c->ScheduleWidths();
  c->RepaintRows();
  return true;
}

}  // namespace zarvel::pm
