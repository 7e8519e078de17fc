#pragma once

#include "SensorModel.h"

#include <QHash>
#include <QImage>
#include <QStaticText>
#include <QWidget>
#include <array>

// The eight inputs as a table painted in one piece: input, value as a number
// and a bar, the touch flag, the rotation phase and count. A new reading
// repaints only the cells that changed, one rectangle per column, and numbers
// are copied from digits rendered once, so a repaint shapes no text.
//
// It takes the focus (Tab) and then has a current cell, framed while it has
// the focus: the arrows move it from cell to cell, Home and End to the first
// and last column. Screen readers are told of each move, and read the cell
// with its column's head.
class TSensorTable : public QWidget {
  Q_OBJECT

public:
  enum TColumn { colInput, colValue, colBar, colTouch, colPhase, colCount, colCount_ };
  // The columns that are read, in order; the bar says what the value says.
  static constexpr std::array<TColumn, 5> ReadColumns = {colInput, colValue, colTouch, colPhase,
                                                         colCount};

  explicit TSensorTable(QWidget* parent = nullptr);

  void SetReading(const TSensorReading& reading);
  const TSensorReading& Reading() const { return FReading; }
  // The text a cell shows; the bar's is its value. Input 0 is input 1.
  QString Text(int input, TColumn column) const;
  // A column's head; the bar's is empty.
  static QString Head(TColumn column);
  // Where a cell is; row 0 holds the heads, row 1 input 1.
  QRect CellRect(int row, TColumn column) const { return Cell(row, column); }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

  // The cell the keyboard is on: input 0 to 7, and an index into
  // ReadColumns.
  int CurrentRow() const { return FCurrentRow; }
  int CurrentColumn() const { return FCurrentColumn; }
  // Clamped to the table.
  void SetCurrent(int row, int column);

protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

private:
  QRect Cell(int row, TColumn column) const;
  int ColumnWidth(int column) const;
  void Layout();
  void DrawText(QPainter& p, const QRect& cell, Qt::Alignment align, const QString& text);
  void DrawNumber(QPainter& p, const QRect& cell, const QString& text);
  void PrepareDigits();
  QRect FrameRect() const;
  void AnnounceCurrent();

  TSensorReading FReading;
  std::array<int, colCount_ + 1> FLeft{}; // column edges, px
  int FRowHeight = 0;
  // The words and digits of the table, laid out once.
  QHash<QString, QStaticText> FPrepared;
  // "0" to "9" and "-" on the window's colour, and their advances, px.
  std::array<QImage, 11> FDigits;
  std::array<int, 11> FDigitWidth{};
  int FDigitHeight = 0;
  int FCurrentRow = 0;
  int FCurrentColumn = 0;
};
