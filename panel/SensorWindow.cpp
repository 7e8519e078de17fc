#include "SensorWindow.h"

#include "KeysAndTips.h"
#include "Main.h"
#include "MessageBox.h"
#include "SensorAccessible.h"
#include "ShownText.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QLabel* NewLabel(QWidget* parent, const QString& name, const QString& text = {}) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  return label;
}

// A number whose label keeps its size, so that a new value repaints the
// label alone and never lays the window out again.
QLabel* NewNumber(QWidget* parent, const QString& name, const QString& widest) {
  QLabel* label = NewLabel(parent, name, widest);
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  label->setFixedSize(label->sizeHint());
  label->clear();
  return label;
}

// A label's text changed only when it differs: setText repaints even then.
void SetText(QLabel* label, const QString& text) {
  if (label->text() != text) {
    label->setText(text);
  }
}

QIcon Swatch(const QColor& colour) {
  QPixmap pixmap(14, 14);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.fillRect(1, 5, 12, 4, colour);
  return QIcon(pixmap);
}

} // namespace

TSensorWindow::TSensorWindow(TForm1& panel, TSensorModel& model, TTickClock& clock,
                             TTimerFactory& timers)
    : QWidget(nullptr, Qt::Window), FPanel(panel), FClock(clock), FModel(model),
      FRefreshTimer(timers.CreateTimer()), FHeartbeat(timers.CreateTimer()) {
  setObjectName("SensorWindow");
  setWindowTitle("Sensors - Tessaloom");
  // Closing the panel ends the program even while this window is open.
  setAttribute(Qt::WA_QuitOnClose, false);
  AskRecordFile = [this] { return AskWithDialog(); };

  auto* top = new QVBoxLayout(this);

  auto* status = new QHBoxLayout;
  FStatus = NewLabel(this, "Status", "Not connected");
  QFont bold = FStatus->font();
  bold.setBold(true);
  FStatus->setFont(bold);
  FStopBit = NewNumber(this, "StopBit", "Stop bit: 0");
  status->addWidget(FStatus);
  status->addStretch();
  status->addWidget(FStopBit);
  top->addLayout(status);

  auto* counters = new QHBoxLayout;
  const QString widestCount = "0000000000";
  FGood = NewNumber(this, "GoodFrames", widestCount);
  FChecksum = NewNumber(this, "ChecksumErrors", widestCount);
  FFraming = NewNumber(this, "FramingErrors", widestCount);
  FStopChanges = NewNumber(this, "StopBitChanges", widestCount);
  const std::pair<const char*, QLabel*> counterNames[] = {{"Good frames:", FGood},
                                                          {"Checksum errors:", FChecksum},
                                                          {"Framing errors:", FFraming},
                                                          {"Stop-bit changes:", FStopChanges}};
  for (const auto& [name, number] : counterNames) {
    auto* words = new QLabel(name, this);
    // So that a screen reader reads the words with the number.
    words->setBuddy(number);
    number->setAccessibleDescription(words->text().chopped(1));
    counters->addWidget(words);
    counters->addWidget(number);
    counters->addStretch();
  }
  top->addLayout(counters);

  FTable = new TSensorTable(this);
  FTable->setObjectName("Inputs");
  top->addWidget(FTable);

  auto* plotBar = new QHBoxLayout;
  plotBar->addWidget(new QLabel("Plot:", this));
  FQuantity = new QComboBox(this);
  FQuantity->setObjectName("Quantity");
  FQuantity->addItems({"Values", "Rotation counts"});
  plotBar->addWidget(FQuantity);
  plotBar->addStretch();
  top->addLayout(plotBar);

  FPlot = new TSensorPlot(FModel, this);
  FPlot->setObjectName("Plot");
  top->addWidget(FPlot, 1);
  connect(FQuantity, &QComboBox::currentIndexChanged, this, [this](int index) {
    FPlot->SetQuantity(index == 1 ? TSensorPlot::TQuantity::Counts
                                  : TSensorPlot::TQuantity::Values);
  });

  // The legend: one box per line, in its colour; unticking hides the line.
  auto* legend = new QHBoxLayout;
  for (int i = 0; i < 8; ++i) {
    auto* box = new QCheckBox(QString("Input %1").arg(i + 1), this);
    box->setObjectName(QString("Legend%1").arg(i + 1));
    box->setChecked(true);
    box->setIcon(Swatch(TSensorPlot::ColourOf(i)));
    connect(box, &QCheckBox::toggled, this, [this, i](bool on) { FPlot->SetShown(i, on); });
    FLegend[static_cast<std::size_t>(i)] = box;
    legend->addWidget(box);
  }
  legend->addStretch();
  top->addLayout(legend);

  auto* record = new QHBoxLayout;
  FRecord = new QPushButton("Record...", this);
  FRecord->setObjectName("Record");
  FRecordState = NewLabel(this, "RecordState");
  FRecordState->setTextInteractionFlags(Qt::TextSelectableByMouse);
  record->addWidget(FRecord);
  record->addWidget(FRecordState, 1);
  top->addLayout(record);
  connect(FRecord, &QPushButton::clicked, this, &TSensorWindow::RecordClick);
  PressOnReturn(FRecord);
  // Not the button's own shortcut: a new caption would replace it.
  auto* recordKey = new QShortcut(QKeySequence("Ctrl+R"), this);
  connect(recordKey, &QShortcut::activated, this, &TSensorWindow::RecordClick);
  auto* closeKey = new QShortcut(QKeySequence::Close, this);
  connect(closeKey, &QShortcut::activated, this, &QWidget::close);
  // Escape too, as a dialog-like window of its own closes.
  auto* escapeKey = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(escapeKey, &QShortcut::activated, this, &QWidget::close);
  MakeSensorsReadable(*this);

  FRefreshTimer->SetInterval(RefreshMs);
  FRefreshTimer->SetOnTimer([this] { RefreshTick(); });
  FHeartbeat->SetInterval(HeartbeatMs);
  FHeartbeat->SetOnTimer([this] { Heartbeat(); });

  FRecorder.OnFailed = [this](const std::string& message) {
    RecordFailed(QString::fromStdString(ShownLines(message)));
  };

  connect(&panel, &TForm1::Connected, this, &TSensorWindow::LinkConnected);
  connect(&panel, &TForm1::Disconnected, this, &TSensorWindow::LinkDisconnected);
  connect(&panel, &TForm1::ErrorRaised, this, &TSensorWindow::LinkError);
  connect(&panel, &TForm1::DataArrived, this, &TSensorWindow::LinkData);

  ShowRecorderState();
  Refresh();
  resize(760, 680);
}

TSensorWindow::~TSensorWindow() {
  FRecorder.OnFailed = nullptr;
  FRecorder.Stop();
}

void TSensorWindow::LinkConnected() {
  ScheduleRefresh();
  UpdateTimers();
}

void TSensorWindow::LinkDisconnected() {
  ScheduleRefresh();
  UpdateTimers();
}

void TSensorWindow::LinkData() {
  FRecorder.Record(FModel.Reading(), FModel.DataTick());
  // Every frame that brings a change is drawn, in the wakeup that brought it;
  // what each draw paints is only what changed.
  if (isVisible()) {
    FRefreshTimer->SetEnabled(false);
    Refresh();
  }
}

void TSensorWindow::LinkError(std::uint8_t /*code*/) {
  ScheduleRefresh();
}

void TSensorWindow::ScheduleRefresh() {
  if (!isVisible()) {
    return;
  }
  // At once, in the wakeup that brought the change, when a refresh is due or
  // less than half a frame from it: frames 50 a second are shown every
  // second or third one and cost no wakeup of their own. Otherwise the timer
  // shows the change unless a later one comes first; enabling a running
  // timer keeps its phase.
  if (static_cast<std::int32_t>(FClock.Now() - FRefreshDue) >= -EarlyMs) {
    FRefreshTimer->SetEnabled(false);
    Refresh();
  } else {
    FRefreshTimer->SetEnabled(true);
  }
}

void TSensorWindow::RefreshTick() {
  // Frames have paused: what the last of them brought, and the counters
  // where they stopped.
  FRefreshTimer->SetEnabled(false);
  if (FModel.Revision() != FShownRevision) {
    Refresh();
  }
  ShowCounters();
}

void TSensorWindow::Refresh() {
  const std::uint32_t now = FClock.Now();
  FModel.Expire(now);
  FPlot->Advance(now);
  FLastRefresh = now;
  // One period on from the last due time, so that refreshes keep their rate
  // on average; but never less than half a period ahead (after a pause) nor
  // more than a period and the early margin (after a refresh out of turn).
  std::uint32_t due = FRefreshDue + RefreshMs;
  const auto ahead = static_cast<std::int32_t>(due - now);
  if (ahead < static_cast<std::int32_t>(RefreshMs / 2) ||
      ahead > static_cast<std::int32_t>(RefreshMs) + EarlyMs) {
    due = now + RefreshMs;
  }
  FRefreshDue = due;
  ++FRefreshes;
  // The counters ride on the refresh, so that they cost no repaint and
  // flush of their own; running at 50 a second, they are read no better for
  // being shown more often than every CountersMs.
  if (isVisible() && now - FLastCounters >= CountersMs) {
    ShowCounters();
  }
  if (FModel.Revision() == FShownRevision && FRefreshes > 1) {
    return;
  }
  FShownRevision = FModel.Revision();

  const TSensorReading& r = FModel.Reading();
  SetText(FStatus, FModel.IsConnected() ? "Connected" : "Not connected");
  SetText(FStopBit, QString("Stop bit: %1").arg(r.StopBit ? 1 : 0));
  FTable->SetReading(r);
}

void TSensorWindow::Heartbeat() {
  const std::uint32_t now = FClock.Now();
  FRecorder.Tick(now);
  if (isVisible()) {
    // While frames come their refreshes show the counters; the heartbeat
    // shows the ones that move without a frame. The line count changes the
    // label's width, so a few times a second is enough.
    if (!FRefreshTimer->Enabled()) {
      ShowCounters();
    }
    ShowRecorderState();
    // While frames come their refreshes move the plot on already.
    if (!FRefreshTimer->Enabled() && now - FLastRefresh >= HeartbeatMs) {
      Refresh();
    }
  }
}

void TSensorWindow::ShowCounters() {
  FLastCounters = FClock.Now();
  const TFrameCounters& c = FModel.Counters();
  SetText(FGood, QString::number(c.Good));
  SetText(FChecksum, QString::number(c.Checksum));
  SetText(FFraming, QString::number(c.Framing));
  SetText(FStopChanges, QString::number(c.StopBitChanges));
}

void TSensorWindow::UpdateTimers() {
  FHeartbeat->SetEnabled(isVisible() || FRecorder.Recording());
  if (!isVisible()) {
    FRefreshTimer->SetEnabled(false);
  }
}

void TSensorWindow::RecordClick() {
  if (FRecorder.Recording()) {
    FRecorder.Stop();
  } else {
    const QString path = AskRecordFile ? AskRecordFile() : QString();
    if (path.isEmpty()) {
      return;
    }
    if (!FRecorder.Start(path.toStdString(), FClock.Now())) {
      ShowRecorderState();
      ShowMessage(this, QString::fromStdString(ShownLines(FRecorder.Error())));
    }
  }
  ShowRecorderState();
  UpdateTimers();
}

void TSensorWindow::RecordFailed(const QString& message) {
  ShowRecorderState();
  UpdateTimers();
  // Not from inside the link's event that brought the failing line.
  QTimer::singleShot(0, this, [this, message] { ShowMessage(this, message); });
}

void TSensorWindow::ShowRecorderState() {
  FRecord->setText(FRecorder.Recording() ? "Stop recording" : "Record...");
  if (FRecorder.Recording() && FRecorder.Dropped() > 0) {
    // The file takes less than comes: the box goes on being driven all the same.
    SetText(FRecordState, QString("Recording behind: %1 lines dropped (%2 lines to %3)")
                              .arg(FRecorder.Dropped())
                              .arg(FRecorder.Lines())
                              .arg(QString::fromStdString(ShownText(FRecorder.Path()))));
  } else if (FRecorder.Recording()) {
    SetText(FRecordState, QString("Recording to %1: %2 lines")
                              .arg(QString::fromStdString(ShownText(FRecorder.Path())))
                              .arg(FRecorder.Lines()));
  } else if (!FRecorder.Error().empty()) {
    SetText(FRecordState, QString::fromStdString(ShownLines(FRecorder.Error())));
  } else if (!FRecorder.Path().empty()) {
    SetText(FRecordState, QString("Recorded %1 lines to %2%3")
                              .arg(FRecorder.Lines())
                              .arg(QString::fromStdString(ShownText(FRecorder.Path())))
                              .arg(FRecorder.Dropped() > 0
                                       ? QString("; %1 lines dropped").arg(FRecorder.Dropped())
                                       : QString()));
  } else {
    SetText(FRecordState, "Not recording");
  }
}

QString TSensorWindow::AskWithDialog() {
  const QString suggested = QDir::home().filePath(
      QDateTime::currentDateTime().toString("'sensors-'yyyyMMdd-HHmmss'.csv'"));
  return QFileDialog::getSaveFileName(this, "Record sensors", suggested,
                                      "CSV files (*.csv);;All files (*)");
}

void TSensorWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  FPanel.SetSensorsWatched(!isMinimized());
  ShowCounters();
  Refresh();
  UpdateTimers();
}

void TSensorWindow::closeEvent(QCloseEvent* event) {
  // Nothing records unseen: closing the window ends the recording, complete.
  FRecorder.Stop();
  ShowRecorderState();
  QWidget::closeEvent(event);
}

void TSensorWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange) {
    FPanel.SetSensorsWatched(isVisible() && !isMinimized());
  }
}

void TSensorWindow::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  FPanel.SetSensorsWatched(false);
  UpdateTimers();
}
