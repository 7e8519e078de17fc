#include "SensorPlot.h"

#include <QPainter>
#include <QPolygonF>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Eight colours told apart also by most colour-blind eyes.
const std::array<QColor, 8> kColours = {
    QColor(0x1f, 0x77, 0xb4), QColor(0xff, 0x7f, 0x0e), QColor(0x2c, 0xa0, 0x2c),
    QColor(0xd6, 0x27, 0x28), QColor(0x94, 0x67, 0xbd), QColor(0x8c, 0x56, 0x4b),
    QColor(0xe3, 0x77, 0xc2), QColor(0x17, 0xbe, 0xcf)};

constexpr int kLeft = 48;   // room for the value labels, px
constexpr int kBottom = 20; // room for the time labels, px
constexpr int kMargin = 8;  // px

// A tick step of 1, 2 or 5 times a power of ten giving about `ticks` ticks.
double NiceStep(double span, int ticks) {
  const double raw = span / ticks;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0}) {
    if (m * power >= raw) {
      return m * power;
    }
  }
  return 10.0 * power;
}

} // namespace

TSensorPlot::TSensorPlot(const TSensorModel& model, QWidget* parent)
    : QWidget(parent), FModel(model) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMinimumSize(320, 160);
}

QColor TSensorPlot::ColourOf(int input) {
  return kColours[static_cast<std::size_t>(input & 7)];
}

void TSensorPlot::SetShown(int input, bool shown) {
  FShown[static_cast<std::size_t>(input & 7)] = shown;
  update();
}

void TSensorPlot::SetQuantity(TQuantity quantity) {
  FQuantity = quantity;
  update();
}

void TSensorPlot::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().window());
  const QRectF area(kLeft, kMargin, width() - kLeft - kMargin, height() - kMargin - kBottom);
  p.fillRect(area, Qt::white);
  if (area.width() < 1 || area.height() < 1) {
    return;
  }

  const auto& history = FModel.History();
  const bool counts = FQuantity == TQuantity::Counts;
  const auto quantity = [counts](const TSensorSample& s, std::size_t i) {
    return static_cast<double>(counts ? s.Count[i] : s.Value[i]);
  };

  double low = 0;
  double high = 1023;
  if (counts) {
    low = std::numeric_limits<double>::max();
    high = std::numeric_limits<double>::lowest();
    for (const TSensorSample& s : history) {
      for (std::size_t i = 0; i < 8; ++i) {
        if (FShown[i]) {
          low = std::min(low, quantity(s, i));
          high = std::max(high, quantity(s, i));
        }
      }
    }
    if (low > high) {
      low = high = 0;
    }
    const double pad = std::max(5.0, (high - low) * 0.05);
    low -= pad;
    high += pad;
  }
  const double span = high - low;
  const auto X = [&](std::uint32_t tick) {
    const double age = static_cast<double>(FNow - tick);
    return area.right() - age * area.width() / TSensorModel::HistoryMs;
  };
  const auto Y = [&](double v) { return area.bottom() - (v - low) * area.height() / span; };

  // Grid and labels.
  p.setFont(font());
  const QColor grid(0xdd, 0xdd, 0xdd);
  const double step = counts ? NiceStep(span, 5) : 256;
  for (double v = std::ceil(low / step) * step; v <= high; v += step) {
    const double y = Y(v);
    p.setPen(grid);
    p.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
    p.setPen(palette().windowText().color());
    p.drawText(QRectF(0, y - 8, kLeft - 4, 16), Qt::AlignRight | Qt::AlignVCenter,
               QString::number(static_cast<long long>(std::llround(v))));
  }
  for (int s = 0; s <= 30; s += 5) {
    const double x = area.right() - s * area.width() / 30.0;
    p.setPen(grid);
    p.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
    p.setPen(palette().windowText().color());
    p.drawText(QRectF(x - 30, area.bottom() + 2, 60, kBottom - 2), Qt::AlignHCenter | Qt::AlignTop,
               s == 0 ? QStringLiteral("now") : QStringLiteral("-%1 s").arg(s));
  }

  // The lines: each sample holds until the next; a run of one connection
  // goes on to now while it lasts.
  p.setClipRect(area);
  QPolygonF line;
  line.reserve(static_cast<qsizetype>(history.size() * 2 + 2));
  for (std::size_t i = 0; i < 8; ++i) {
    if (!FShown[i]) {
      continue;
    }
    p.setPen(QPen(kColours[i], 1.5));
    line.clear();
    for (const TSensorSample& s : history) {
      const double x = X(s.Tick);
      const double y = Y(quantity(s, i));
      if (!s.Joined && !line.isEmpty()) {
        p.drawPolyline(line);
        line.clear();
      }
      if (!line.isEmpty()) {
        line << QPointF(x, line.back().y());
      }
      line << QPointF(x, y);
    }
    if (!line.isEmpty() && FModel.IsConnected()) {
      line << QPointF(area.right(), line.back().y());
    }
    p.drawPolyline(line);
  }
  p.setClipping(false);
  p.setPen(palette().mid().color());
  p.drawRect(area);
}
