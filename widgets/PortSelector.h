#pragma once

#include <QComboBox>
#include <QList>

// An editable drop-down list of port names. Picking an item sets the text and
// raises Change once. Typing completes inline from the list, ignoring letter
// case: the typed part followed by the rest of the first item it begins, with
// the rest selected; Change is raised only when the matched item differs from
// the one matched before, or when nothing matches and the character goes in as
// typed. Backspace, Delete, cutting and pasting always raise Change. Return
// (or Enter) raises Enter, once per press, and changes nothing.
class TPortSelector : public QComboBox {
  Q_OBJECT

public:
  // A port found on this machine: its name, which picking it puts in the
  // text, and details shown beside it in the list.
  struct TFoundPort {
    QString Name;
    QString Details;
  };

  explicit TPortSelector(QWidget* parent = nullptr);

  // Puts these after the items the selector had before the first call (the
  // layout's), in place of those found before. The text stays as it is and
  // nothing is raised. The list opens wide enough for the widest entry.
  void SetFoundPorts(const QList<TFoundPort>& ports);

signals:
  void Change();
  void Enter();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void Type(const QString& typed);

  // Set while the selector edits its own text, so that the line edit's
  // signals are not taken for the user's edits.
  bool FCompleting = false;
  // Set while the focus leaves; see eventFilter.
  bool FLeaving = false;
  // The items of the layout, before any found port; -1 until ports are set.
  int FOwnItems = -1;
};
