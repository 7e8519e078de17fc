#pragma once

#include "SensorModel.h"

#include <QColor>
#include <QWidget>
#include <array>
#include <cstdint>

// The rolling plot of the last 30 seconds of the model's history, one line
// per input, painted directly: each sample holds its reading until the next
// one, so the lines are steps. It paints only when asked (update()).
class TSensorPlot : public QWidget {
  Q_OBJECT

public:
  enum class TQuantity { Values, Counts };

  explicit TSensorPlot(const TSensorModel& model, QWidget* parent = nullptr);

  // The colour of input i's line (0 is input 1).
  static QColor ColourOf(int input);

  void SetShown(int input, bool shown);
  bool Shown(int input) const { return FShown[static_cast<std::size_t>(input)]; }
  void SetQuantity(TQuantity quantity);
  TQuantity Quantity() const { return FQuantity; }
  // The tick at the right edge.
  void SetNow(std::uint32_t now) { FNow = now; }

  QSize sizeHint() const override { return {640, 240}; }

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  const TSensorModel& FModel;
  std::array<bool, 8> FShown{true, true, true, true, true, true, true, true};
  TQuantity FQuantity = TQuantity::Values;
  std::uint32_t FNow = 0;
};
