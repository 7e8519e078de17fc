#include "SensorPlot.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPolygonF>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Eight colours told apart also by most colour-blind eyes.
const std::array<QColor, 8> kColours = {QColor(0x1f, 0x77, 0xb4), QColor(0xff, 0x7f, 0x0e),
                                        QColor(0x2c, 0xa0, 0x2c), QColor(0xd6, 0x27, 0x28),
                                        QColor(0x94, 0x67, 0xbd), QColor(0x8c, 0x56, 0x4b),
                                        QColor(0xe3, 0x77, 0xc2), QColor(0x17, 0xbe, 0xcf)};

constexpr int kLeft = 48;   // room for the value labels, px
constexpr int kBottom = 22; // room for the time labels, px
constexpr int kTop = 8;     // px
constexpr int kRight = 24;  // room for the last time label, px

// The grid: a seventh of the way from the plot's background to its text, so
// that it stays faint on a light theme and on a dark one.
QColor GridOf(const QPalette& palette) {
  const QColor base = palette.base().color();
  const QColor text = palette.text().color();
  const auto mix = [](int from, int to) { return from + (to - from) / 7; };
  return QColor(mix(base.red(), text.red()), mix(base.green(), text.green()),
                mix(base.blue(), text.blue()));
}

// A tick step of 1, 2 or 5 times a power of ten giving about `ticks` ticks.
double NiceStep(double span, int ticks) {
  const double raw = std::max(span / ticks, 1.0);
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
  // Opaque, so that scrolling moves the pixels instead of painting them again.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMinimumSize(320, 160);
}

QColor TSensorPlot::ColourOf(int input) {
  return kColours[static_cast<std::size_t>(input & 7)];
}

void TSensorPlot::SetShown(int input, bool shown) {
  FShown[static_cast<std::size_t>(input & 7)] = shown;
  Rescale();
  update();
}

void TSensorPlot::SetQuantity(TQuantity quantity) {
  FQuantity = quantity;
  Rescale();
  update();
}

QRect TSensorPlot::Area() const {
  return {kLeft, kTop, std::max(0, width() - kLeft - kRight),
          std::max(0, height() - kTop - kBottom)};
}

double TSensorPlot::MsPerPixel() const {
  return static_cast<double>(TSensorModel::HistoryMs) / std::max(1, Area().width());
}

double TSensorPlot::XOf(std::uint32_t tick) const {
  // Signed: a sample that came after the edge stands right of it.
  const auto age = static_cast<double>(static_cast<std::int32_t>(FEdge - tick)) + FEdgeFraction;
  const QRect area = Area();
  return area.left() + area.width() - age / MsPerPixel();
}

double TSensorPlot::YOf(double v) const {
  const QRect area = Area();
  return area.top() + area.height() - (v - FLow) * area.height() / (FHigh - FLow);
}

bool TSensorPlot::Rescale() {
  double low = 0;
  double high = 1023;
  if (FQuantity == TQuantity::Counts) {
    low = std::numeric_limits<double>::max();
    high = std::numeric_limits<double>::lowest();
    for (const TSensorSample& s : FModel.History()) {
      for (std::size_t i = 0; i < 8; ++i) {
        if (FShown[i]) {
          low = std::min(low, static_cast<double>(s.Count[i]));
          high = std::max(high, static_cast<double>(s.Count[i]));
        }
      }
    }
    if (low > high) {
      low = high = 0;
    }
    // Whole ticks, so that the scale changes seldom as the counts run.
    const double step = NiceStep(high - low, 4);
    low = std::floor(low / step) * step;
    high = std::ceil(high / step) * step;
    if (high <= low) {
      high = low + step;
    }
  }
  if (low == FLow && high == FHigh) {
    return false;
  }
  FLow = low;
  FHigh = high;
  return true;
}

void TSensorPlot::Advance(std::uint32_t now) {
  const bool rescaled = Rescale();
  const double msPerPixel = MsPerPixel();
  const double pending = static_cast<double>(now - FEdge) - FEdgeFraction;
  const int dx = static_cast<int>(std::floor(pending / msPerPixel));
  const QRect area = Area();
  const auto& history = FModel.History();
  const bool newer =
      !history.empty() && (history.size() != FDrawnCount || history.back().Tick != FDrawnTick);
  if (!history.empty()) {
    FDrawnCount = history.size();
    FDrawnTick = history.back().Tick;
  }
  if (!isVisible() || rescaled || dx >= area.width()) {
    FEdge = now;
    FEdgeFraction = 0;
    update();
    return;
  }
  if (dx > 0) {
    const double edge = FEdgeFraction + dx * msPerPixel;
    FEdge += static_cast<std::uint32_t>(std::floor(edge));
    FEdgeFraction = edge - std::floor(edge);
    scroll(-dx, 0, area);
  }
  if (newer) {
    // The newest step and the level it holds to the edge: a column or two.
    const int x = static_cast<int>(std::floor(XOf(history.back().Tick))) - 1;
    const int right = area.left() + area.width();
    update(QRect(x, area.top(), right - x, area.height()) & area);
  }
}

void TSensorPlot::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  const QRect area = Area();
  if (!area.contains(event->rect())) {
    PaintFrame(p);
  }
  const QRect dirty = event->rect() & area;
  if (!dirty.isEmpty()) {
    PaintLines(p, dirty);
  }
}

void TSensorPlot::PaintFrame(QPainter& p) {
  const QRect area = Area();
  const QRegion around = QRegion(rect()) - QRegion(area);
  p.save();
  p.setClipRegion(around);
  p.fillRect(rect(), palette().window());
  p.setPen(palette().windowText().color());
  const bool counts = FQuantity == TQuantity::Counts;
  const double step = counts ? NiceStep(FHigh - FLow, 4) : 256;
  for (double v = FLow; v <= FHigh + 0.5; v += step) {
    const double shown = !counts && v > 1023 ? 1023 : v;
    const double y = YOf(shown);
    p.drawLine(QPointF(area.left() - 4, y), QPointF(area.left() - 1, y));
    p.drawText(QRectF(0, y - 8, kLeft - 6, 16), Qt::AlignRight | Qt::AlignVCenter,
               QString::number(static_cast<long long>(std::llround(shown))));
  }
  if (!counts) {
    const double y = YOf(1023);
    p.drawLine(QPointF(area.left() - 4, y), QPointF(area.left() - 1, y));
    p.drawText(QRectF(0, y - 8, kLeft - 6, 16), Qt::AlignRight | Qt::AlignVCenter, "1023");
  }
  // The time axis is fixed: the seconds before now.
  for (int s = 0; s <= 30; s += 5) {
    const double x = area.left() + area.width() - s * area.width() / 30.0;
    p.drawLine(QPointF(x, area.bottom() + 1), QPointF(x, area.bottom() + 4));
    p.drawText(QRectF(x - 30, area.bottom() + 4, 60, kBottom - 4), Qt::AlignHCenter | Qt::AlignTop,
               s == 0 ? QStringLiteral("now") : QStringLiteral("-%1 s").arg(s));
  }
  p.setPen(palette().mid().color());
  p.drawRect(area.adjusted(-1, -1, 0, 0));
  p.restore();
}

void TSensorPlot::PaintLines(QPainter& p, const QRect& dirty) {
  p.save();
  p.setClipRect(dirty);
  // The plot follows the theme, as the rest of the window does.
  p.fillRect(dirty, palette().base());
  const QRect area = Area();
  const bool counts = FQuantity == TQuantity::Counts;
  const double step = counts ? NiceStep(FHigh - FLow, 4) : 256;
  p.setPen(GridOf(palette()));
  for (double v = FLow + step; v < FHigh; v += step) {
    const double y = std::floor(YOf(v));
    p.drawLine(QPointF(dirty.left(), y), QPointF(dirty.right(), y));
  }

  // Only the samples whose steps reach into the dirty columns.
  const auto& history = FModel.History();
  const double left = dirty.left() - 1;
  const double right = dirty.right() + 1;
  const double edgeX = area.left() + area.width();
  auto first = std::partition_point(history.begin(), history.end(),
                                    [&](const TSensorSample& s) { return XOf(s.Tick) < left; });
  if (first != history.begin()) {
    --first;
  }
  QPolygonF line;
  for (std::size_t i = 0; i < 8; ++i) {
    if (!FShown[i]) {
      continue;
    }
    p.setPen(QPen(kColours[i], 1));
    line.clear();
    // Whether the last step drawn runs on to the edge.
    bool toEdge = FModel.IsConnected();
    for (auto it = first; it != history.end(); ++it) {
      const double x = XOf(it->Tick);
      if (x > edgeX) {
        // Came after the edge: the step before it runs on to the edge.
        toEdge = it->Joined;
        break;
      }
      const double y = YOf(counts ? it->Count[i] : it->Value[i]);
      if (!it->Joined && !line.isEmpty()) {
        p.drawPolyline(line);
        line.clear();
      }
      if (!line.isEmpty()) {
        line << QPointF(x, line.back().y());
      }
      line << QPointF(x, y);
      if (x > right) {
        toEdge = false;
        break;
      }
    }
    if (toEdge && !line.isEmpty()) {
      line << QPointF(edgeX, line.back().y());
    }
    p.drawPolyline(line);
  }
  p.restore();
}
