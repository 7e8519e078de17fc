#include "PortSelector.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyle>
#include <QStyledItemDelegate>
#include <algorithm>

namespace {

constexpr int DetailsRole = Qt::UserRole + 1;

QString Shown(const QString& name, const QString& details) {
  return details.isEmpty() ? name : name + "    " + details;
}

// Draws an item's details after its name, so that the text picked is the
// name alone.
class TFoundPortDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;

protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    option->text = Shown(option->text, index.data(DetailsRole).toString());
  }
};

// A key that puts its text into the line: printable, and not a shortcut.
bool IsTyping(const QKeyEvent* key) {
  const QString text = key->text();
  if (text.isEmpty() ||
      (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
    return false;
  }
  for (const QChar c : text) {
    if (!c.isPrint()) {
      return false;
    }
  }
  return true;
}

} // namespace

TPortSelector::TPortSelector(QWidget* parent) : QComboBox(parent) {
  setEditable(true);
  // Completion and the list are handled here; Qt's own would change the text
  // behind the change event's back.
  setInsertPolicy(QComboBox::NoInsert);
  setCompleter(nullptr);

  // The combo box holds the focus and passes keys on to its line edit
  // without the filter seeing them, so both are watched.
  installEventFilter(this);
  lineEdit()->installEventFilter(this);

  // Every edit by the user other than typing (Backspace, Delete, cutting,
  // pasting, dropping, undoing) comes through here exactly once.
  connect(lineEdit(), &QLineEdit::textEdited, this, [this] {
    if (!FCompleting) {
      emit Change();
    }
  });
  // A pick from the list, by mouse, arrow keys or wheel; setting the index
  // from code raises nothing.
  connect(this, &QComboBox::activated, this, [this] {
    if (!FLeaving) {
      emit Change();
    }
  });
}

void TPortSelector::SetFoundPorts(const QList<TFoundPort>& ports) {
  if (FOwnItems < 0) {
    FOwnItems = count();
    setItemDelegate(new TFoundPortDelegate(this));
  }
  const QString text = currentText();
  while (count() > FOwnItems) {
    removeItem(FOwnItems);
  }
  const QFontMetrics metrics(view()->font());
  int widest = 0;
  for (int i = 0; i < FOwnItems; ++i) {
    widest = std::max(widest, metrics.horizontalAdvance(itemText(i)));
  }
  for (const TFoundPort& port : ports) {
    addItem(port.Name);
    setItemData(count() - 1, port.Details, DetailsRole);
    setItemData(count() - 1, Shown(port.Name, port.Details), Qt::ToolTipRole);
    widest = std::max(widest, metrics.horizontalAdvance(Shown(port.Name, port.Details)));
  }
  // Removing the current item moved the text to another.
  if (currentText() != text) {
    setEditText(text);
  }
  const int margins = 4 * style()->pixelMetric(QStyle::PM_FocusFrameHMargin) +
                      style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 16;
  view()->setMinimumWidth(std::max(width(), widest + margins));
}

bool TPortSelector::eventFilter(QObject* watched, QEvent* event) {
  const bool ours = isEditable() && (watched == this || watched == lineEdit());
  if (ours && event->type() == QEvent::FocusOut && !FLeaving) {
    // As the focus leaves, Qt's combo box selects the item that equals the
    // text and reports it as if picked from the list; the text has not
    // changed, so that is no change. The event is delivered here to fence it.
    FLeaving = true;
    static_cast<QObject*>(watched)->event(event);
    FLeaving = false;
    return true;
  }
  if (ours && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      // Enter neither picks nor adds an item: it is for whoever acts on it
      // (the window's connect button). Taken here, so that it does not come
      // round again through the combo box that holds the line.
      key->accept();
      if (!key->isAutoRepeat()) {
        emit Enter();
      }
      return true;
    }
    if (IsTyping(key)) {
      Type(key->text());
      key->accept();
      return true;
    }
  }
  return QComboBox::eventFilter(watched, event);
}

void TPortSelector::Type(const QString& typed) {
  QLineEdit* edit = lineEdit();
  const QString text = edit->text();
  const int start = edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
  const QString typedPart = text.left(start) + typed;

  int match = -1;
  for (int index = 0; index < count(); ++index) {
    if (itemText(index).startsWith(typedPart, Qt::CaseInsensitive)) {
      match = index;
      break;
    }
  }

  FCompleting = true;
  if (match < 0) {
    edit->insert(typed);
    FCompleting = false;
    emit Change();
    return;
  }
  // The item the text stood for before this key; a completed text always
  // equals its item but for letter case.
  const int before = findText(text, Qt::MatchFixedString);
  const QString item = itemText(match);
  const QString completed = typedPart + item.mid(typedPart.size());
  if (currentIndex() != match) {
    setCurrentIndex(match);
  }
  edit->setText(completed);
  edit->setSelection(typedPart.size(), completed.size() - typedPart.size());
  FCompleting = false;
  if (match != before) {
    emit Change();
  }
}
