#include "SensorTable.h"

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

namespace {

constexpr int kGap = 10;     // between columns, px
constexpr int kBarMin = 120; // px

const char* const kHeads[] = {"Input", "Value", "", "Touch", "Phase", "Count"};
// The widest text of each column but the bar's.
const char* const kWidest[] = {"Input", "1023", "", "pressed", "Phase", "-2147483648"};

} // namespace

TSensorTable::TSensorTable(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  Layout();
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
  return QString::number(FReading.Count[i]);
}

int TSensorTable::ColumnWidth(int column) const {
  const QFontMetrics fm = fontMetrics();
  return std::max(fm.horizontalAdvance(kWidest[column]), fm.horizontalAdvance(kHeads[column]));
}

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
  FLeft[colCount_] = x;
}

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
  for (std::size_t i = 0; i < 8; ++i) {
    const int row = static_cast<int>(i) + 1;
    if (reading.Value[i] != FReading.Value[i]) {
      update(Cell(row, colValue));
      update(Cell(row, colBar));
    }
    if (reading.Flag[i] != FReading.Flag[i]) {
      update(Cell(row, colTouch));
    }
    if (reading.Phase[i] != FReading.Phase[i]) {
      update(Cell(row, colPhase));
    }
    if (reading.Count[i] != FReading.Count[i]) {
      update(Cell(row, colCount));
    }
  }
  FReading = reading;
}

void TSensorTable::DrawText(QPainter& p, const QRect& cell, Qt::Alignment align,
                            const QString& text) {
  // Numbers are put together from prepared digits and words come prepared
  // whole, so that a repaint lays out and shapes no text.
  const QFontMetricsF fm(font());
  const bool digits = std::all_of(text.begin(), text.end(),
                                  [](QChar c) { return c.isDigit() || c == QLatin1Char('-'); });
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
    FPrepared.clear();
    Layout();
  }
  QWidget::changeEvent(event);
}

void TSensorTable::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  p.setClipRegion(event->region());
  p.fillRect(event->rect(), palette().window());
  p.setPen(palette().windowText().color());
  const auto align = [](int c) {
    return c == colInput ? Qt::AlignLeft : c == colTouch ? Qt::AlignHCenter : Qt::AlignRight;
  };
  for (int c = 0; c < colCount_; ++c) {
    const QRect head = Cell(0, static_cast<TColumn>(c));
    if (event->region().intersects(head)) {
      DrawText(p, head, align(c), kHeads[c]);
    }
  }
  const QColor barColour = palette().highlight().color();
  for (int i = 0; i < 8; ++i) {
    for (int c = 0; c < colCount_; ++c) {
      const auto column = static_cast<TColumn>(c);
      const QRect cell = Cell(i + 1, column);
      if (!event->region().intersects(cell)) {
        continue;
      }
      if (column == colBar) {
        const QRect track = cell.adjusted(0, 4, 0, -4);
        p.fillRect(track, palette().base());
        const int filled = track.width() * FReading.Value[static_cast<std::size_t>(i)] / 1023;
        p.fillRect(QRect(track.left(), track.top(), filled, track.height()), barColour);
        p.setPen(palette().mid().color());
        p.drawRect(track.adjusted(0, 0, -1, -1));
        p.setPen(palette().windowText().color());
      } else {
        DrawText(p, cell, align(c), Text(i, column));
      }
    }
  }
}
