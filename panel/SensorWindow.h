#pragma once

#include "SensorModel.h"
#include "SensorPlot.h"
#include "SensorRecorder.h"
#include "SensorTable.h"
#include "TickClock.h"
#include "Timer.h"

#include <QWidget>
#include <array>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class TForm1;

// The panel's live view of the eight inputs: value, bar, touch flag, rotation
// phase and count, the stop bit and the frame counters, a rolling plot, and
// CSV recording. One per panel, made the first time it is asked for; it shows
// the panel's sensor model, which the panel keeps from the start, follows the
// link through the panel's signals and never takes the link's events. While
// hidden it costs nothing: the panel's model goes on counting without it.
class TSensorWindow : public QWidget {
  Q_OBJECT

public:
  // Each new frame is drawn at once, 50 a second; what else changes (the
  // connection, a bad frame) is drawn in repaints coalesced to one per
  // RefreshMs on average, and none once nothing changes.
  static constexpr std::uint32_t RefreshMs = 44;
  // How early a frame may be shown before its refresh is due: half the time
  // between frames.
  static constexpr std::int32_t EarlyMs = 10;
  // The frame counters are shown again at most this often while frames come.
  static constexpr std::uint32_t CountersMs = 200;
  // While shown or recording: the counters are shown, the plot moves on and
  // the recording is written out even when no frame comes.
  static constexpr std::uint32_t HeartbeatMs = 500;

  // The model, clock and timers must outlive the window; the panel feeds the
  // model before the window hears of a change.
  TSensorWindow(TForm1& panel, TSensorModel& model, TTickClock& clock, TTimerFactory& timers);
  ~TSensorWindow() override;

  TSensorWindow(const TSensorWindow&) = delete;
  TSensorWindow& operator=(const TSensorWindow&) = delete;

  const TSensorModel& Model() const { return FModel; }
  const TSensorRecorder& Recorder() const { return FRecorder; }
  TSensorPlot* Plot() const { return FPlot; }
  TSensorTable* Table() const { return FTable; }
  // Views brought up to date so far.
  std::uint64_t Refreshes() const { return FRefreshes; }

  // Asks for the file to record to; an empty name cancels. A file dialog
  // unless a test puts something else here.
  std::function<QString()> AskRecordFile;

public slots:
  // "Record..." or "Stop recording", whichever the button shows.
  void RecordClick();

protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void changeEvent(QEvent* event) override;

private:
  void LinkData();
  void LinkConnected();
  void LinkDisconnected();
  void LinkError(std::uint8_t code);
  void RecordFailed(const QString& message);
  void ScheduleRefresh();
  void RefreshTick();
  void Refresh();
  void Heartbeat();
  void ShowCounters();
  void UpdateTimers();
  void ShowRecorderState();
  QString AskWithDialog();

  TForm1& FPanel;
  TTickClock& FClock;
  TSensorModel& FModel;
  TSensorRecorder FRecorder;
  std::unique_ptr<TTimer> FRefreshTimer;
  std::unique_ptr<TTimer> FHeartbeat;
  std::uint64_t FShownRevision = 0;
  std::uint64_t FRefreshes = 0;
  std::uint32_t FLastRefresh = 0;
  std::uint32_t FRefreshDue = 0;
  std::uint32_t FLastCounters = 0;
  // Where the refreshes are reported, for a benchmark that asks for it.

  QLabel* FStatus = nullptr;
  QLabel* FStopBit = nullptr;
  QLabel* FGood = nullptr;
  QLabel* FChecksum = nullptr;
  QLabel* FFraming = nullptr;
  QLabel* FStopChanges = nullptr;
  TSensorTable* FTable = nullptr;
  TSensorPlot* FPlot = nullptr;
  QComboBox* FQuantity = nullptr;
  std::array<QCheckBox*, 8> FLegend{};
  QPushButton* FRecord = nullptr;
  QLabel* FRecordState = nullptr;
};
