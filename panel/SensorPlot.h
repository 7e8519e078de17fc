#pragma once

#include "SensorModel.h"

#include <QColor>
#include <QWidget>
#include <array>
#include <cstdint>

// The rolling plot of the last 30 seconds of the model's history, one line
// per input, painted directly. Each sample holds its reading until the next,
// so the lines are steps. Moving on in time scrolls what is already painted
// and paints only the new columns at the right; everything is painted again
// only when the scale, the lines shown or the size change.
class TSensorPlot : public QWidget {
  Q_OBJECT

public:
  enum class TQuantity { Values, Counts };

  explicit TSensorPlot(const TSensorModel& model, QWidget* parent = nullptr);

  // The colour of input i's line (0 is input 1).
  static QColor ColourOf(int input);

  void SetShown(int input, bool shown);
  bool Shown(int input) const { return FShown[static_cast<std::size_t>(input & 7)]; }
  void SetQuantity(TQuantity quantity);
  TQuantity Quantity() const { return FQuantity; }
  // Moves the right edge on to `now`, in whole pixels; call it after the
  // model has changed. The lines reach the edge held at their last reading.
  void Advance(std::uint32_t now);
  // The scale of the value axis.
  double Low() const { return FLow; }
  double High() const { return FHigh; }

  QSize sizeHint() const override { return {640, 240}; }

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  QRect Area() const;
  double MsPerPixel() const;
  // The x at which a sample of `tick` stands: the right edge is now.
  double XOf(std::uint32_t tick) const;
  double YOf(double v) const;
  // Scales the counts to what the history holds; true if the scale changed.
  bool Rescale();
  void PaintFrame(QPainter& p);
  void PaintLines(QPainter& p, const QRect& dirty);

  const TSensorModel& FModel;
  std::array<bool, 8> FShown{true, true, true, true, true, true, true, true};
  TQuantity FQuantity = TQuantity::Values;
  // The time at the right edge as painted: a tick and a fraction of a ms.
  std::uint32_t FEdge = 0;
  double FEdgeFraction = 0;
  double FLow = 0;
  double FHigh = 1023;
  // The newest sample drawn: a newer one repaints the columns from it on.
  std::uint32_t FDrawnTick = 0;
  std::size_t FDrawnCount = 0;
};
