/*
 * Keeps a copy of the latest reading and paints it as a grid of one head row and eight input rows.
 * Layout turns the font and the widget's width into column edges and a row height, and Cell
 * derives from these the rectangles that painting, dirty marking and the focus frame share, so
 * Layout has to run again when either changes. SetReading only compares, stores and marks;
 * paintEvent later draws from the stored reading through Text. The digit images and prepared texts
 * are caches that depend on the font, and the images on the palette too, so changeEvent renews
 * them. Keys move the current cell through SetCurrent, which repaints the frame and tells the
 * screen reader.
 */
#include "SensorTable.h"

#include "Accessible.h"
#include "FocusFrame.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QtMath>
#include <algorithm>

namespace {

// Cell leaves this gap out of its width, and the focus frame reaches into it.
constexpr int kGap = 10;     // between columns, px
constexpr int kBarMin = 120; // px

// Indexed by TColumn, as is kWidest, so both must keep the enum's order; the empty entry is the
// bar's.
const char* const kHeads[] = {"Input", "Value", "", "Touch", "Phase", "Count"};
// The widest text of each column but the bar's.
const char* const kWidest[] = {"Input", "1023", "", "pressed", "Phase", "-2147483648"};

} // namespace

QString TSensorTable::Head(TColumn column) {
  return QString::fromLatin1(kHeads[column]);
}

TSensorTable::TSensorTable(QWidget* parent) : QWidget(parent) {
  // Qt erases nothing before a paint with this attribute, so paintEvent has to fill every pixel of
  // its region itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFocusPolicy(Qt::StrongFocus);
  Layout();
}

// The current row counts inputs from 0 while Cell's row 0 is the heads, hence the + 1.
QRect TSensorTable::FrameRect() const {
  // Into the gaps beside the cell, clear of its right-aligned digits.
  return Cell(FCurrentRow + 1, ReadColumns[static_cast<std::size_t>(FCurrentColumn)])
      .adjusted(-kGap / 2 + 1, 0, kGap / 2 - 1, 0)
      .intersected(rect());
}

// Clamping comes before the comparison, so an arrow pressed at the table's border changes nothing
// and announces nothing.
void TSensorTable::SetCurrent(int row, int column) {
  row = std::clamp(row, 0, 7);
  column = std::clamp(column, 0, int(ReadColumns.size()) - 1);
  if (row == FCurrentRow && column == FCurrentColumn) {
    return;
  }
  // FrameRect follows the current fields, so it is asked once before they change, to wipe the old
  // frame, and once after, to paint the new one.
  update(FrameRect());
  FCurrentRow = row;
  FCurrentColumn = column;
  update(FrameRect());
  AnnounceCurrent();
}

void TSensorTable::AnnounceCurrent() {
  if (!hasFocus()) {
    return;
  }
  QAccessibleEvent event(this, QAccessible::Focus);
  // Children are numbered row by row over the read columns alone, without the bar: row 2, column 3
  // (the phase) is 2 * 5 + 3 = 13.
  event.setChild(FCurrentRow * int(ReadColumns.size()) + FCurrentColumn);
  Announce(event);
}

void TSensorTable::keyPressEvent(QKeyEvent* event) {
  // Only these four modifiers count, so arrows on the keypad, which carry a modifier of their own,
  // still move the cell. With one of the four held, the key goes on to QWidget.
  const auto modifiers = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier |
                                               Qt::AltModifier | Qt::MetaModifier);
  if (modifiers == Qt::NoModifier) {
    switch (event->key()) {
    case Qt::Key_Up:
      SetCurrent(FCurrentRow - 1, FCurrentColumn);
      return;
    case Qt::Key_Down:
      SetCurrent(FCurrentRow + 1, FCurrentColumn);
      return;
    case Qt::Key_Left:
      SetCurrent(FCurrentRow, FCurrentColumn - 1);
      return;
    case Qt::Key_Right:
      SetCurrent(FCurrentRow, FCurrentColumn + 1);
      return;
    case Qt::Key_Home:
      SetCurrent(FCurrentRow, 0);
      return;
    case Qt::Key_End:
      SetCurrent(FCurrentRow, int(ReadColumns.size()) - 1);
      return;
    default:
      break;
    }
  }
  QWidget::keyPressEvent(event);
}

void TSensorTable::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  update(FrameRect());
  // The reader is taken on to the current cell once it has heard of the
  // table's focus, which Qt tells it after this.
  QMetaObject::invokeMethod(this, &TSensorTable::AnnounceCurrent, Qt::QueuedConnection);
}

void TSensorTable::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  update(FrameRect());
}

QString TSensorTable::Text(int input, TColumn column) const {
  const auto i = static_cast<std::size_t>(input & 7);
  switch (column) {
  case colInput:
    return QString::number(input + 1);
  case colValue:
  case colBar:
    return QString::number(FReading.Value[i]);
  case colTouch:
    return FReading.Flag[i] ? "pressed" : "-";
  case colPhase:
    return QString::number(FReading.Phase[i]);
  case colCount:
  case colCount_:
    break;
  }
  // The count's case breaks out of the switch to here, so that the end marker colCount_ also has a
  // value to return.
  return QString::number(FReading.Count[i]);
}

int TSensorTable::ColumnWidth(int column) const {
  const QFontMetrics fm = fontMetrics();
  return std::max(fm.horizontalAdvance(kWidest[column]), fm.horizontalAdvance(kHeads[column]));
}

// Fixed columns get the width of their widest text and the bar takes the rest, but at least
// kBarMin. Below that the table runs past the widget's right edge instead of squeezing columns.
void TSensorTable::Layout() {
  const QFontMetrics fm = fontMetrics();
  FRowHeight = fm.height() + 6;
  int fixed = 0;
  for (int c = 0; c < colCount_; ++c) {
    if (c != colBar) {
      fixed += ColumnWidth(c) + kGap;
    }
  }
  const int bar = std::max(kBarMin, width() - fixed - kGap);
  int x = 0;
  for (int c = 0; c < colCount_; ++c) {
    FLeft[static_cast<std::size_t>(c)] = x;
    x += (c == colBar ? bar : ColumnWidth(c)) + kGap;
  }
  // One edge more than there are columns, since Cell takes a column's width from the next column's
  // left edge.
  FLeft[colCount_] = x;
  PrepareDigits();
}

// Adds up the same widths as Layout with the bar at its minimum, and the same row height for nine
// rows, the heads and eight inputs. A change to the spacing in one must be made in the other.
QSize TSensorTable::sizeHint() const {
  int w = kBarMin + kGap;
  for (int c = 0; c < colCount_; ++c) {
    if (c != colBar) {
      w += ColumnWidth(c) + kGap;
    }
  }
  return {w, (fontMetrics().height() + 6) * 9};
}

void TSensorTable::resizeEvent(QResizeEvent*) {
  Layout();
}

QRect TSensorTable::Cell(int row, TColumn column) const {
  const auto c = static_cast<std::size_t>(column);
  return {FLeft[c], row * FRowHeight, FLeft[c + 1] - FLeft[c] - kGap, FRowHeight};
}

void TSensorTable::SetReading(const TSensorReading& reading) {
  // One rectangle per column over the rows that changed: with motors running
  // most rows change at once, and few rectangles are cheaper to repaint and
  // flush than many small ones.
  std::array<QRect, colCount_> dirty;
  // Uniting with a null rectangle gives the other one, so the first mark sets the column's
  // rectangle and later ones stretch it. Changes in rows 2 and 5 repaint rows 2 to 5.
  const auto mark = [&](int row, TColumn column) {
    dirty[static_cast<std::size_t>(column)] |= Cell(row, column);
  };
  for (std::size_t i = 0; i < 8; ++i) {
    const int row = static_cast<int>(i) + 1;
    if (reading.Value[i] != FReading.Value[i]) {
      mark(row, colValue);
      mark(row, colBar);
    }
    if (reading.Flag[i] != FReading.Flag[i]) {
      mark(row, colTouch);
    }
    if (reading.Phase[i] != FReading.Phase[i]) {
      mark(row, colPhase);
    }
    if (reading.Count[i] != FReading.Count[i]) {
      mark(row, colCount);
    }
  }
  // Stored only after the comparisons, which need the old reading.
  FReading = reading;
  for (const QRect& r : dirty) {
    if (!r.isNull()) {
      update(r);
    }
  }
}

// Renders each glyph on the window's colour into an opaque image, so it fits only where paintEvent
// has filled with that colour. Slots 0 to 9 are the digits and slot 10 is the minus sign.
void TSensorTable::PrepareDigits() {
  const QFontMetricsF fm(font());
  const qreal dpr = devicePixelRatioF();
  const QColor background = palette().window().color();
  const QString glyphs = QStringLiteral("0123456789-");
  for (int i = 0; i < glyphs.size(); ++i) {
    const auto k = static_cast<std::size_t>(i);
    const int w = std::max(1, qRound(fm.horizontalAdvance(glyphs[i])));
    const int h = std::max(1, qCeil(fm.height()));
    // Sized in device pixels, while painting stays in logical ones: at a ratio of 1.5 a digit 7 px
    // wide gets ceil(10.5) = 11 pixels.
    QImage digit(qCeil(w * dpr), qCeil(h * dpr), QImage::Format_RGB32);
    digit.setDevicePixelRatio(dpr);
    digit.fill(background);
    QPainter p(&digit);
    p.setFont(font());
    p.setPen(palette().windowText().color());
    p.drawText(QPointF(0, fm.ascent()), QString(glyphs[i]));
    p.end();
    FDigits[k] = digit;
    FDigitWidth[k] = w;
    FDigitHeight = h;
  }
}

void TSensorTable::DrawNumber(QPainter& p, const QRect& cell, const QString& text) {
  // Right-aligned, as the numbers' columns are.
  int width = 0;
  for (QChar c : text) {
    width += FDigitWidth[c.isDigit() ? c.digitValue() : 10];
  }
  // QRect::right() is the last pixel inside the cell, so the edge to align to is one further.
  int x = cell.right() + 1 - width;
  const int y = cell.top() + (cell.height() - FDigitHeight) / 2;
  for (QChar c : text) {
    const std::size_t k = c.isDigit() ? static_cast<std::size_t>(c.digitValue()) : 10;
    p.drawImage(QPoint(x, y), FDigits[k]);
    x += FDigitWidth[k];
  }
}

void TSensorTable::DrawText(QPainter& p, const QRect& cell, Qt::Alignment align,
                            const QString& text) {
  // Numbers are put together from prepared digits and words come prepared
  // whole, so that a repaint lays out and shapes no text.
  const QFontMetricsF fm(font());
  // True for an empty text as well, so the bar's head has width 0 and draws nothing; a lone "-"
  // for an untouched input also goes this way.
  const bool digits = std::all_of(text.begin(), text.end(),
                                  [](QChar c) { return c.isDigit() || c == QLatin1Char('-'); });
  // The reference points into the hash and may not outlive the next insertion, so callers use it
  // at once.
  const auto prepared = [this](const QString& t) -> const QStaticText& {
    auto it = FPrepared.find(t);
    if (it == FPrepared.end()) {
      it = FPrepared.insert(t, QStaticText(t));
      it->setTextFormat(Qt::PlainText);
      it->prepare(QTransform(), font());
    }
    return *it;
  };
  qreal width = 0;
  if (digits) {
    for (QChar c : text) {
      width += fm.horizontalAdvance(c);
    }
  } else {
    width = prepared(text).size().width();
  }
  qreal x = cell.left();
  if (align & Qt::AlignRight) {
    x = cell.right() + 1 - width;
  } else if (align & Qt::AlignHCenter) {
    x = cell.left() + (cell.width() - width) / 2;
  }
  const qreal y = cell.top() + (cell.height() - fm.height()) / 2;
  if (!digits) {
    p.drawStaticText(QPointF(x, y), prepared(text));
    return;
  }
  for (QChar c : text) {
    p.drawStaticText(QPointF(x, y), prepared(QString(c)));
    x += fm.horizontalAdvance(c);
  }
}

void TSensorTable::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) {
    // Prepared texts hold glyphs laid out in the old font. A palette change can keep them, as they
    // take the painter's pen when drawn, but the digit images have their colours baked in.
    FPrepared.clear();
    Layout();
  } else if (event->type() == QEvent::PaletteChange) {
    PrepareDigits();
  }
  QWidget::changeEvent(event);
}

void TSensorTable::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  // The region is already the painter's clip; each of its rectangles is
  // filled on its own, which is cheaper than a fill clipped to all of them.
  const QRegion& region = event->region();
  const QBrush window = palette().window();
  for (const QRect& r : region) {
    p.fillRect(r, window);
  }
  p.setPen(palette().windowText().color());
  const auto align = [](int c) {
    return c == colInput ? Qt::AlignLeft : c == colTouch ? Qt::AlignHCenter : Qt::AlignRight;
  };
  for (int c = 0; c < colCount_; ++c) {
    const QRect head = Cell(0, static_cast<TColumn>(c));
    if (region.intersects(head)) {
      DrawText(p, head, align(c), kHeads[c]);
    }
  }
  const QColor barColour = palette().highlight().color();
  const QColor outline = palette().mid().color();
  const QBrush base = palette().base();
  for (int i = 0; i < 8; ++i) {
    for (int c = 0; c < colCount_; ++c) {
      const auto column = static_cast<TColumn>(c);
      const QRect cell = Cell(i + 1, column);
      if (!region.intersects(cell)) {
        continue;
      }
      if (column == colBar) {
        // A one-pixel outline round the track, the filled part inside it;
        // filled rectangles only, the cheapest thing a painter draws.
        const QRect track = cell.adjusted(0, 4, 0, -4);
        const QRect inside = track.adjusted(1, 1, -1, -1);
        // Scaled over the whole track and then less the outline's left pixel. With a track of 202
        // px, inside 200, a value of 512 gives 101 and fills 100; 1023 gives 202, and 201 is
        // clamped to 200; 0 gives -1, clamped to 0.
        const int filled = track.width() * FReading.Value[static_cast<std::size_t>(i)] / 1023;
        p.fillRect(track, outline);
        p.fillRect(inside, base);
        p.fillRect(QRect(inside.left(), inside.top(), std::clamp(filled - 1, 0, inside.width()),
                         inside.height()),
                   barColour);
      } else if (column == colValue || column == colPhase || column == colCount) {
        DrawNumber(p, cell, Text(i, column));
      } else {
        DrawText(p, cell, align(c), Text(i, column));
      }
    }
  }
  // Drawn last, because the frame lies partly over the cell and the fills above would cover it. A
  // changed reading in the current cell comes through here too, which restores the part of the
  // frame just painted over.
  if (hasFocus() && region.intersects(FrameRect())) {
    PaintFocusFrame(p, FrameRect());
  }
}
