// What the sensor window's rolling plot costs, painted by TSensorPlot or drawn
// by Qt Charts: the same model fed 50 frames a second (every input moving,
// so every frame is new), repainted as the window does (at most once per
// TSensorWindow::RefreshMs), for a number of seconds; then the process's CPU
// time. "grid" paints the plot without its lines, "none" paints nothing: the
// cost of the feeding alone.
//
// usage: tessaloom_plot_choice painted|charts|grid|none [SECONDS]
// Run it on a display (Xvfb will do). Prints one line:
//   painted: 10.0 s, 99 repaints, cpu 0.08 s (0.8 %)

#include "SensorModel.h"
#include "SensorPlot.h"
#include "SensorWindow.h"

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QElapsedTimer>
#include <QLineSeries>
#include <QTimer>
#include <QValueAxis>
#include <cmath>
#include <cstdio>
#include <sys/resource.h>

namespace {

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The same lines as TSensorPlot draws: steps, seconds before now on x.
class TChartsPlot : public QChartView {
public:
  explicit TChartsPlot(const TSensorModel& model) : FModel(model) {
    auto* chart = new QChart;
    FX = new QValueAxis;
    FX->setRange(-30, 0);
    FY = new QValueAxis;
    FY->setRange(0, 1023);
    chart->addAxis(FX, Qt::AlignBottom);
    chart->addAxis(FY, Qt::AlignLeft);
    for (int i = 0; i < 8; ++i) {
      auto* s = new QLineSeries;
      s->setName(QString("Input %1").arg(i + 1));
      // One pixel wide, as the painted plot: a wider pen costs both far more.
      s->setPen(QPen(TSensorPlot::ColourOf(i), 1));
      chart->addSeries(s);
      s->attachAxis(FX);
      s->attachAxis(FY);
      FSeries[static_cast<std::size_t>(i)] = s;
    }
    chart->legend()->setAlignment(Qt::AlignBottom);
    setChart(chart);
  }

  void Show(std::uint32_t now) {
    for (std::size_t i = 0; i < 8; ++i) {
      QList<QPointF> points;
      points.reserve(static_cast<qsizetype>(FModel.History().size() * 2 + 1));
      for (const TSensorSample& s : FModel.History()) {
        const double x = -static_cast<double>(now - s.Tick) / 1000.0;
        if (!points.isEmpty()) {
          points << QPointF(x, points.back().y());
        }
        points << QPointF(x, s.Value[i]);
      }
      if (!points.isEmpty()) {
        points << QPointF(0, points.back().y());
      }
      FSeries[i]->replace(points);
    }
  }

private:
  const TSensorModel& FModel;
  QValueAxis* FX = nullptr;
  QValueAxis* FY = nullptr;
  std::array<QLineSeries*, 8> FSeries{};
};

} // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  const QString kind = argc > 1 ? argv[1] : "painted";
  const double seconds = argc > 2 ? std::atof(argv[2]) : 10.0;
  if (kind != "painted" && kind != "charts" && kind != "grid" && kind != "none") {
    std::fprintf(stderr, "usage: %s painted|charts|grid|none [SECONDS]\n", argv[0]);
    return 2;
  }

  TSensorModel model;
  model.Connected();
  QElapsedTimer clock;
  clock.start();
  const auto now = [&clock] { return static_cast<std::uint32_t>(clock.elapsed()); };

  TSensorPlot painted(model);
  // The grid alone: what a repaint costs before any line is drawn.
  for (int i = 0; kind == "grid" && i < 8; ++i) {
    painted.SetShown(i, false);
  }
  TChartsPlot* charts = kind == "charts" ? new TChartsPlot(model) : nullptr;
  QWidget* view = charts ? static_cast<QWidget*>(charts) : &painted;
  view->resize(740, 330);
  view->show();

  // A full 30 s of history first, as the window has after a while.
  TSensorReading r;
  std::uint32_t frame = 0;
  const auto next = [&] {
    ++frame;
    for (std::size_t i = 0; i < 8; ++i) {
      r.Value[i] = static_cast<std::int32_t>(512 + 400 * std::sin(frame * 0.01 * (i + 1)));
      r.Count[i] = static_cast<std::int32_t>(frame * i);
    }
  };
  for (std::uint32_t t = 0; t < 1500; ++t) {
    next();
    model.Data(r, t * 20 - 30000);
  }

  int repaints = 0;
  bool dirty = false;
  QTimer frames;
  frames.setTimerType(Qt::PreciseTimer);
  frames.setInterval(20);
  QTimer refresh;
  refresh.setSingleShot(true);
  refresh.setTimerType(Qt::PreciseTimer);
  refresh.setInterval(static_cast<int>(TSensorWindow::RefreshMs));
  QObject::connect(&frames, &QTimer::timeout, [&] {
    next();
    model.Data(r, now());
    dirty = true;
    if (!refresh.isActive()) {
      refresh.start();
    }
  });
  QObject::connect(&refresh, &QTimer::timeout, [&] {
    if (!dirty) {
      return;
    }
    dirty = false;
    ++repaints;
    if (charts) {
      charts->Show(now());
    } else if (kind != "none") {
      painted.Advance(now());
    }
  });

  const double cpuBefore = CpuSeconds();
  const std::uint32_t start = now();
  frames.start();
  QTimer::singleShot(static_cast<int>(seconds * 1000), &app, &QApplication::quit);
  QApplication::exec();
  const double cpu = CpuSeconds() - cpuBefore;
  const double wall = (now() - start) / 1000.0;
  std::printf("%s: %.1f s, %d repaints, cpu %.2f s (%.1f %%)\n", qPrintable(kind), wall, repaints,
              cpu, 100.0 * cpu / wall);
  delete charts;
  return 0;
}
