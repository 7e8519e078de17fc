/*
 * Presents the sensor table and plot to screen readers through QAccessible and puts live tooltips
 * on the window's controls. MakeSensorsReadable installs Factory, which Qt calls with a widget's
 * class name to get the interface for the table or the plot. The table's interface makes its cells
 * and column heads when they are first asked for, registers them with Qt and keeps their ids, so
 * that later queries get the same objects back; it deletes them when it goes itself. Cells and
 * heads store no text but ask the widget each time, so they need no update when readings change.
 */
#include "SensorAccessible.h"

#include "Accessible.h"
#include "KeysAndTips.h"
#include "SensorPlot.h"
#include "SensorTable.h"

#include <QAccessibleWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <array>

namespace {

// The columns a screen reader reads, in order.
constexpr auto kColumns = TSensorTable::ReadColumns;
// Data rows only. The widget's CellRect counts the head as row 0, so data row 7 is its row 8.
constexpr int kRows = 8;

class TAccessibleSensorTable;

// A column's head, which a screen reader reads on entering the column.
class TAccessibleSensorHead : public TVirtualAccessible {
public:
  TAccessibleSensorHead(TAccessibleSensorTable* table, TSensorTable* widget, int column)
      : FTable(table), FWidget(widget), FColumn(column) {}

  // The QPointer turns null when the widget is destroyed, so an object a screen reader still holds
  // reports itself invalid instead of reaching into freed memory.
  bool isValid() const override { return !FWidget.isNull(); }
  QAccessibleInterface* parent() const override;
  QString text(QAccessible::Text t) const override {
    return t == QAccessible::Name ? TSensorTable::Head(kColumns[static_cast<std::size_t>(FColumn)])
                                  : QString();
  }
  // QAccessible works in screen coordinates, hence the mapping from the widget's own. Without a
  // widget the rectangle is empty.
  QRect rect() const override {
    if (!FWidget) {
      return {};
    }
    const QRect cell = FWidget->CellRect(0, kColumns[static_cast<std::size_t>(FColumn)]);
    return QRect(FWidget->mapToGlobal(cell.topLeft()), cell.size());
  }
  QAccessible::Role role() const override { return QAccessible::ColumnHeader; }
  QAccessible::State state() const override {
    QAccessible::State s;
    s.readOnly = true;
    s.invisible = !FWidget || !FWidget->isVisible();
    return s;
  }

private:
  // A plain pointer is enough here: the table's interface deletes its heads in its destructor, so
  // it outlives them. The widget can go first, which is why that one is a QPointer.
  TAccessibleSensorTable* FTable;
  QPointer<TSensorTable> FWidget;
  int FColumn;
};

// One cell: input `row` (0 is input 1), column `column` of kColumns.
class TAccessibleSensorCell : public TVirtualAccessible, public QAccessibleTableCellInterface {
public:
  TAccessibleSensorCell(TAccessibleSensorTable* table, TSensorTable* widget, int row, int column)
      : FTable(table), FWidget(widget), FRow(row), FColumn(column) {}

  bool isValid() const override { return !FWidget.isNull(); }
  QAccessibleInterface* parent() const override;
  QAccessibleInterface* focusChild() const override { return nullptr; }

  // Name and Value give the same text, so a reader that asks for either gets the reading. Only a
  // dash in the touch column becomes empty; a dash in another column is passed on as it is.
  QString text(QAccessible::Text t) const override {
    if (!FWidget || (t != QAccessible::Name && t != QAccessible::Value)) {
      return {};
    }
    const QString shown = FWidget->Text(FRow, kColumns[static_cast<std::size_t>(FColumn)]);
    // The table shows a dash where no touch is pressed.
    return shown == QLatin1String("-") &&
                   kColumns[static_cast<std::size_t>(FColumn)] == TSensorTable::colTouch
               ? QString()
               : shown;
  }
  QRect rect() const override {
    if (!FWidget) {
      return {};
    }
    // One row further down than FRow, because row 0 of CellRect is the head: input 1 has FRow 0
    // and lies in row 1.
    const QRect cell = FWidget->CellRect(FRow + 1, kColumns[static_cast<std::size_t>(FColumn)]);
    return QRect(FWidget->mapToGlobal(cell.topLeft()), cell.size());
  }
  QAccessible::Role role() const override { return QAccessible::Cell; }
  QAccessible::State state() const override {
    QAccessible::State s;
    s.readOnly = true;
    s.invisible = !FWidget || !FWidget->isVisible();
    s.focusable = true;
    // Has to agree with the table's focusChild: both take the widget's focus and its current row
    // and column, so exactly the cell named there calls itself focused.
    s.focused = FWidget && FWidget->hasFocus() && FWidget->CurrentRow() == FRow &&
                FWidget->CurrentColumn() == FColumn;
    return s;
  }
  // The cast matters because of the two base classes: the caller treats the void pointer as a
  // QAccessibleTableCellInterface, which does not start at the same address as the object.
  void* interface_cast(QAccessible::InterfaceType t) override {
    return t == QAccessible::TableCellInterface ? static_cast<QAccessibleTableCellInterface*>(this)
                                                : nullptr;
  }

  bool isSelected() const override { return false; }
  QList<QAccessibleInterface*> columnHeaderCells() const override;
  QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
  int columnIndex() const override { return FColumn; }
  int rowIndex() const override { return FRow; }
  int columnExtent() const override { return 1; }
  int rowExtent() const override { return 1; }
  QAccessibleInterface* table() const override;

private:
  TAccessibleSensorTable* FTable;
  QPointer<TSensorTable> FWidget;
  int FRow;
  int FColumn;
};

// The table: eight rows, one per input, of five columns. Read only.
class TAccessibleSensorTable : public QAccessibleWidget, public QAccessibleTableInterface {
public:
  explicit TAccessibleSensorTable(TSensorTable* widget)
      : QAccessibleWidget(widget, QAccessible::Table) {}

  // Registered interfaces belong to Qt's cache and would stay there after this object, with FTable
  // pointing at nothing. An id of 0 marks one that was never made.
  ~TAccessibleSensorTable() override {
    for (QAccessible::Id id : FCellIds) {
      if (id) {
        QAccessible::deleteAccessibleInterface(id);
      }
    }
    for (QAccessible::Id id : FHeadIds) {
      if (id) {
        QAccessible::deleteAccessibleInterface(id);
      }
    }
  }

  // Makes the head on first request and afterwards finds it by its id. The const_cast is needed
  // because Qt's queries are const while a head keeps a non-const pointer to its table.
  QAccessibleInterface* Head(int column) const {
    if (column < 0 || column >= int(kColumns.size())) {
      return nullptr;
    }
    auto& id = FHeadIds[static_cast<std::size_t>(column)];
    if (!id) {
      id = QAccessible::registerAccessibleInterface(
          new TAccessibleSensorHead(const_cast<TAccessibleSensorTable*>(this), Widget(), column));
    }
    return QAccessible::accessibleInterface(id);
  }

  // Focus stays on the widget as a whole; the current cell is reported as the focused child, so
  // moving through the table can be followed cell by cell.
  QAccessibleInterface* focusChild() const override {
    return Widget()->hasFocus() ? cellAt(Widget()->CurrentRow(), Widget()->CurrentColumn())
                                : nullptr;
  }

  TSensorTable* Widget() const { return static_cast<TSensorTable*>(widget()); }

  void* interface_cast(QAccessible::InterfaceType t) override {
    if (t == QAccessible::TableInterface) {
      return static_cast<QAccessibleTableInterface*>(this);
    }
    return QAccessibleWidget::interface_cast(t);
  }

  // The built-in name is a fallback: an accessible name set on the widget wins.
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) {
      return QStringLiteral("Inputs");
    }
    return QAccessibleWidget::text(t);
  }

  int childCount() const override { return kRows * int(kColumns.size()); }
  // Children are the cells alone, row by row. With five columns, index 13 is row 2 (13 / 5),
  // column 3 (13 % 5), the cell of input 3.
  QAccessibleInterface* child(int index) const override {
    if (index < 0 || index >= childCount()) {
      return nullptr;
    }
    return cellAt(index / int(kColumns.size()), index % int(kColumns.size()));
  }
  // Compares only with cells already made, since a cell that was never handed out cannot be the
  // one asked about. The position in FCellIds is the child index, because cellAt stores in the
  // same order.
  int indexOfChild(const QAccessibleInterface* child) const override {
    for (std::size_t i = 0; i < FCellIds.size(); ++i) {
      if (FCellIds[i] && QAccessible::accessibleInterface(FCellIds[i]) == child) {
        return int(i);
      }
    }
    return -1;
  }
  // Takes screen coordinates, as the cells' rect does. A point outside the data cells, such as one
  // on the head row, gives null. The search makes the cells it passes if they are not there yet.
  QAccessibleInterface* childAt(int x, int y) const override {
    for (int i = 0; i < childCount(); ++i) {
      if (child(i)->rect().contains(x, y)) {
        return child(i);
      }
    }
    return nullptr;
  }

  QAccessibleInterface* caption() const override { return nullptr; }
  QAccessibleInterface* summary() const override { return nullptr; }
  // Every cell is made here, whether reached by index, point or focus, so none is registered
  // twice. The slot is row * columns + column: row 2, column 3 of five is 13, the inverse of the
  // split in child.
  QAccessibleInterface* cellAt(int row, int column) const override {
    if (row < 0 || row >= kRows || column < 0 || column >= int(kColumns.size())) {
      return nullptr;
    }
    const auto index = static_cast<std::size_t>(row * int(kColumns.size()) + column);
    if (!FCellIds[index]) {
      auto* cell = new TAccessibleSensorCell(const_cast<TAccessibleSensorTable*>(this), Widget(),
                                             row, column);
      FCellIds[index] = QAccessible::registerAccessibleInterface(cell);
    }
    return QAccessible::accessibleInterface(FCellIds[index]);
  }
  int selectedCellCount() const override { return 0; }
  QList<QAccessibleInterface*> selectedCells() const override { return {}; }
  QString columnDescription(int column) const override {
    return column >= 0 && column < int(kColumns.size())
               ? TSensorTable::Head(kColumns[static_cast<std::size_t>(column)])
               : QString();
  }
  int columnCount() const override { return int(kColumns.size()); }
  QString rowDescription(int row) const override {
    return row >= 0 && row < kRows ? QStringLiteral("Input %1").arg(row + 1) : QString();
  }
  int rowCount() const override { return kRows; }
  int selectedColumnCount() const override { return 0; }
  int selectedRowCount() const override { return 0; }
  QList<int> selectedColumns() const override { return {}; }
  QList<int> selectedRows() const override { return {}; }
  bool isColumnSelected(int) const override { return false; }
  bool isRowSelected(int) const override { return false; }
  bool selectRow(int) override { return false; }
  bool selectColumn(int) override { return false; }
  bool unselectRow(int) override { return false; }
  bool unselectColumn(int) override { return false; }
  // Nothing to do: rows and columns are fixed, and the cells read their text afresh.
  void modelChange(QAccessibleTableModelChangeEvent*) override {}

private:
  // Mutable because const queries fill them on demand. They start as zeros, which stand for "not
  // made yet".
  mutable std::array<QAccessible::Id, kRows * kColumns.size()> FCellIds{};
  mutable std::array<QAccessible::Id, kColumns.size()> FHeadIds{};
};

// Defined down here because turning FTable into a QAccessibleInterface pointer needs the complete
// table class.
QAccessibleInterface* TAccessibleSensorHead::parent() const {
  return FTable;
}

QList<QAccessibleInterface*> TAccessibleSensorCell::columnHeaderCells() const {
  QAccessibleInterface* head = FTable->Head(FColumn);
  return head ? QList<QAccessibleInterface*>{head} : QList<QAccessibleInterface*>{};
}

QAccessibleInterface* TAccessibleSensorCell::parent() const {
  return FTable;
}

QAccessibleInterface* TAccessibleSensorCell::table() const {
  return FTable;
}

// The plot, for those who cannot see it: what it shows, in a sentence.
class TAccessibleSensorPlot : public QAccessibleWidget {
public:
  explicit TAccessibleSensorPlot(TSensorPlot* plot) : QAccessibleWidget(plot, QAccessible::Chart) {}

  // Builds the description from the plot's present state at each call, so it follows the boxes
  // that show and hide lines. A name or description set on the widget takes precedence.
  QString text(QAccessible::Text t) const override {
    const auto* plot = static_cast<const TSensorPlot*>(widget());
    if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) {
      return QStringLiteral("Plot");
    }
    if (t == QAccessible::Description && widget()->accessibleDescription().isEmpty()) {
      QStringList shown;
      for (int i = 0; i < 8; ++i) {
        if (plot->Shown(i)) {
          shown << QString::number(i + 1);
        }
      }
      const QString what = plot->Quantity() == TSensorPlot::TQuantity::Counts
                               ? QStringLiteral("Rotation counts")
                               : QStringLiteral("Values");
      if (shown.isEmpty()) {
        return what + QStringLiteral(" of no input: every line is hidden");
      }
      // With inputs 1 and 3 shown this gives "Values of inputs 1, 3 over the last 30 seconds",
      // with input 2 alone "Values of input 2 over ...". The seconds come from HistoryMs, so the
      // sentence keeps up if that changes.
      return QStringLiteral("%1 of input%2 %3 over the last %4 seconds")
          .arg(what, shown.size() > 1 ? QStringLiteral("s") : QString(), shown.join(", "),
               QString::number(TSensorModel::HistoryMs / 1000));
    }
    return QAccessibleWidget::text(t);
  }
};

// Qt tries a widget's own class name and then those of its base classes. Null means "not mine" and
// lets Qt go on to its other factories, so every other widget keeps its usual interface. The
// strings must match the class names exactly.
QAccessibleInterface* Factory(const QString& className, QObject* object) {
  if (className == QLatin1String("TSensorTable")) {
    return new TAccessibleSensorTable(static_cast<TSensorTable*>(object));
  }
  if (className == QLatin1String("TSensorPlot")) {
    return new TAccessibleSensorPlot(static_cast<TSensorPlot*>(object));
  }
  return nullptr;
}

} // namespace

void MakeSensorsReadable(QWidget& window) {
  // A static initialiser runs once per process, so calling this for a second window does not
  // install the factory again.
  static const bool installed = [] {
    QAccessible::installFactory(Factory);
    return true;
  }();
  (void)installed;

  // Gives null where no label has that object name; each use checks for it, so a renamed label
  // silently loses its tooltip and Tab stop.
  const auto label = [&window](const char* name) { return window.findChild<QLabel*>(name); };
  // The status line and the counters are reached by Tab, and read with
  // their words; a pointer reads the same in their tooltips.
  if (QLabel* status = label("Status")) {
    // A QLabel takes no focus by default. TabFocus lets Tab reach it without a click taking the
    // focus.
    status->setFocusPolicy(Qt::TabFocus);
    SetLiveToolTip(status, [status] { return "Connection: " + status->text(); });
  }
  if (QLabel* stopBit = label("StopBit")) {
    stopBit->setFocusPolicy(Qt::TabFocus);
    SetLiveToolTip(stopBit, [stopBit] { return stopBit->text(); });
  }
  for (const char* name : {"GoodFrames", "ChecksumErrors", "FramingErrors", "StopBitChanges"}) {
    if (QLabel* number = label(name)) {
      number->setFocusPolicy(Qt::TabFocus);
      // The label's text is joined to its accessible description, which supplies the words for
      // what is counted.
      SetLiveToolTip(number,
                     [number] { return number->accessibleDescription() + ": " + number->text(); });
    }
  }
  if (auto* table = window.findChild<TSensorTable*>()) {
    SetLiveToolTip(table, [table] {
      // CurrentColumn is a position in kColumns, like a cell's FColumn, and must lie within it:
      // the lookup does not check.
      const auto column = kColumns[static_cast<std::size_t>(table->CurrentColumn())];
      const QString shown = table->Text(table->CurrentRow(), column);
      return QStringLiteral("Input %1, %2: %3")
          .arg(table->CurrentRow() + 1)
          .arg(TSensorTable::Head(column), shown);
    });
  }
  if (auto* plot = window.findChild<TSensorPlot*>()) {
    SetLiveToolTip(plot, [plot] {
      // Asks the plot's own interface, so the tooltip and the screen reader share one sentence.
      QAccessibleInterface* face = QAccessible::queryAccessibleInterface(plot);
      return face ? "Plot: " + face->text(QAccessible::Description) : QString();
    });
  }
  if (auto* quantity = window.findChild<QComboBox*>("Quantity")) {
    SetLiveToolTip(quantity, [quantity] { return "Plot: " + quantity->currentText(); });
  }
  // Takes in every check box in the window, so one added for another purpose would also be told as
  // shown or hidden.
  for (QCheckBox* box : window.findChildren<QCheckBox*>()) {
    SetLiveToolTip(box,
                   [box] { return box->text() + (box->isChecked() ? ": shown" : ": hidden"); });
  }
  if (auto* record = window.findChild<QPushButton*>("Record")) {
    // May be null; the tooltip then leaves the state out.
    QLabel* state = label("RecordState");
    SetLiveToolTip(record, [record, state] {
      return record->text() + (state ? ": " + state->text() : QString()) +
             "\nOne CSV line for each new frame, up to 50 a second; a box whose readings stand "
             "still sends fewer.";
    });
  }
}
