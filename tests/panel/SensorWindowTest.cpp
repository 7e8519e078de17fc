// The sensor window on the panel, with the link on a fake port, a fake clock
// and timers that tick only when fired.

#include "SensorWindow.h"

#include "PanelRig.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWindow>
#include <QtTest>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

class SensorWindowTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TPanelRig> rig;
  QTemporaryDir dir;

  TForm1* Form() const { return rig->Form.get(); }
  // The sensor window's, made after the link's, whose intervals vary.
  ManualTimer* TimerOf(std::uint32_t interval) const {
    for (std::size_t i = rig->Timers.Created(); i-- > 0;) {
      ManualTimer* t = rig->Timers.Timer(i);
      if (t && t->Interval() == interval) {
        return t;
      }
    }
    qFatal("no timer of %u ms", interval);
  }
  TSensorWindow* Window() const { return Form()->SensorWindow(); }
  QString Label(const char* name) const { return Window()->findChild<QLabel*>(name)->text(); }
  QPushButton* RecordButton() const { return Window()->findChild<QPushButton*>("Record"); }

  void Receive(const std::string& bytes) {
    rig->Clock.Advance(20);
    rig->Port.Feed(bytes);
    while (rig->Port.Pending() > 0) {
      rig->Link()->PollTick();
    }
  }
  // What a refresh and the heartbeat after it show.
  void Refresh() {
    rig->Clock.Advance(TSensorWindow::RefreshMs);
    TimerOf(TSensorWindow::RefreshMs)->Fire();
    TimerOf(TSensorWindow::HeartbeatMs)->Fire();
  }
  // Connected, with the window open and recording to a new file `name`.
  QString StartRecording(const QString& name) {
    const QString file = dir.filePath(name);
    Form()->ShowSensors();
    Window()->AskRecordFile = [file] { return file; };
    rig->PressConnect();
    QTest::mouseClick(RecordButton(), Qt::LeftButton);
    return file;
  }

private slots:
  void init() { rig = std::make_unique<TPanelRig>(); }
  void cleanup() { rig.reset(); }

  void buttonOpensOneWindowThatOutlivesConnections() {
    QVERIFY(!Window()); // made when first asked for
    QTest::mouseClick(Form()->Button3, Qt::LeftButton);
    QVERIFY(Window()->isVisible());
    QVERIFY(!Window()->isModal());
    // A window of its own, not the panel's child: a compositor that gives
    // the focus to a clicked window's last child would keep the keyboard
    // from the panel.
    QVERIFY(Window()->isWindow());
    QVERIFY(!Window()->parentWidget());
    QVERIFY(Window()->windowHandle() && !Window()->windowHandle()->transientParent());
    QCOMPARE(Label("Status"), QString("Not connected"));
    QTest::mouseClick(Form()->Button3, Qt::LeftButton);
    int windows = 0;
    for (QWidget* top : QApplication::topLevelWidgets()) {
      windows += qobject_cast<TSensorWindow*>(top) != nullptr;
    }
    QCOMPARE(windows, 1);

    rig->PressConnect();
    Receive(MakeFrame(0x10, 2, {0x2E, 0xC5}));
    Refresh();
    QCOMPARE(Label("Status"), QString("Connected"));
    QCOMPARE(Window()->Table()->Text(2, TSensorTable::colValue), QString("187"));
    QCOMPARE(Window()->Table()->Text(2, TSensorTable::colTouch), QString("pressed"));
    QCOMPARE(Window()->Table()->Text(2, TSensorTable::colPhase), QString("1"));
    QCOMPARE(Window()->Table()->Text(2, TSensorTable::colCount), QString("1"));
    QCOMPARE(Label("StopBit"), QString("Stop bit: 1"));
    QCOMPARE(Label("GoodFrames"), QString("1"));
    QCOMPARE(Label("StopBitChanges"), QString("1"));

    QTest::mouseClick(Form()->Button2, Qt::LeftButton); // Disconnect
    Refresh();
    QVERIFY(Window()->isVisible());
    QCOMPARE(Label("Status"), QString("Not connected"));
    QCOMPARE(Window()->Table()->Text(2, TSensorTable::colValue), QString("187"));
    QCOMPARE(Label("GoodFrames"), QString("1"));
    QVERIFY(rig->Messages.isEmpty());
  }

  // The keys that close it, from any control in it.
  void keysCloseIt_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("Ctrl+W") << int(Qt::Key_W) << int(Qt::ControlModifier);
    QTest::newRow("Escape") << int(Qt::Key_Escape) << int(Qt::NoModifier);
  }
  void keysCloseIt() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    Form()->ShowSensors();
    Window()->activateWindow();
    QTRY_VERIFY(Window()->isActiveWindow());
    Window()->Table()->setFocus();
    QCOMPARE(QApplication::focusWidget(), Window()->Table());
    // Through the window, as the system delivers keys: shortcuts apply.
    QTest::keyClick(Window()->windowHandle(), static_cast<Qt::Key>(key),
                    static_cast<Qt::KeyboardModifiers>(modifiers));
    QVERIFY(!Window()->isVisible());
    QVERIFY(Form()->isVisible());
  }

  // Nobody watching, the link reads in batches; the window shown (not
  // minimised), frame by frame.
  void readsEachFrameOnlyWhileWatched() {
    rig->PressConnect();
    TLDInterface* link = rig->Link();
    QCOMPARE(link->BatchInterval(), TLDInterface::QuietBatchMs);
    Form()->ShowSensors();
    QCOMPARE(link->BatchInterval(), 0u);
    Window()->setWindowState(Qt::WindowMinimized);
    QCOMPARE(link->BatchInterval(), TLDInterface::QuietBatchMs);
    Window()->setWindowState(Qt::WindowNoState);
    QCOMPARE(link->BatchInterval(), 0u);
    Window()->close();
    QCOMPARE(link->BatchInterval(), TLDInterface::QuietBatchMs);
    QVERIFY(link->Connected());
  }

  // Every new frame is drawn as it comes, 50 a second; bad frames are
  // counted in refreshes of their own, coalesced by the timer.
  void everyFrameIsDrawnAsItComes() {
    Form()->ShowSensors();
    rig->PressConnect();
    Refresh();
    ManualTimer* refresh = TimerOf(TSensorWindow::RefreshMs);
    std::uint64_t before = Window()->Refreshes();
    std::uint8_t v = 0;
    for (int i = 0; i < 50; ++i) {
      Receive(MakeFrame(0x00, 0, {++v, 0}));
      QCOMPARE(Window()->Table()->Text(0, TSensorTable::colValue), QString::number(4 * v));
    }
    QCOMPARE(Window()->Refreshes() - before, std::uint64_t(50));
    QVERIFY(!refresh->Enabled());
    // The counters ride along five times a second.
    QVERIFY(Label("GoodFrames").toInt() >= v - 10);

    // Twenty windows out of step: one refresh when the timer comes, not twenty.
    before = Window()->Refreshes();
    Receive(std::string(38, '\x55'));
    QCOMPARE(Window()->Refreshes(), before);
    QVERIFY(refresh->Enabled());
    rig->Clock.Advance(TSensorWindow::RefreshMs);
    refresh->Fire();
    QCOMPARE(Window()->Refreshes(), before + 1);
    QCOMPARE(Label("FramingErrors"), QString("20"));
    QCOMPARE(Label("GoodFrames"), QString::number(v));
  }

  // Nothing is lost by making the window late or closing it: the panel's
  // model counts from the connection on.
  void windowMadeLateShowsAllSinceConnecting() {
    rig->PressConnect();
    Receive(MakeFrame(0x00, 0, {0x40, 0}));
    std::string bad = MakeFrame(0x00, 0, {0x41, 0});
    bad[18] = static_cast<char>(bad[18] ^ 0x01);
    Receive(bad);
    Receive(MakeFrame(0x10, 0, {0x42, 0}));
    QVERIFY(!Window());
    Form()->ShowSensors();
    QCOMPARE(Label("Status"), QString("Connected"));
    QCOMPARE(Label("GoodFrames"), QString("2"));
    QCOMPARE(Label("ChecksumErrors"), QString("1"));
    QCOMPARE(Label("StopBitChanges"), QString("1"));
    QCOMPARE(Window()->Table()->Text(0, TSensorTable::colValue), QString("264"));
    QCOMPARE(Window()->Model().History().size(), std::size_t(2));
    QVERIFY(TimerOf(TSensorWindow::HeartbeatMs)->Enabled());

    Window()->close();
    QVERIFY(!TimerOf(TSensorWindow::HeartbeatMs)->Enabled());
    const std::uint64_t refreshes = Window()->Refreshes();
    Receive(MakeFrame(0x00, 0, {0x43, 0}));
    QVERIFY(!TimerOf(TSensorWindow::RefreshMs)->Enabled()); // closed: no refreshes
    QCOMPARE(Window()->Refreshes(), refreshes);
    Form()->ShowSensors();
    QCOMPARE(Label("GoodFrames"), QString("3"));
    QCOMPARE(Window()->Table()->Text(0, TSensorTable::colValue), QString("268"));
  }

  void recordsOneLinePerFrame() {
    const QString file = StartRecording("run.csv");
    QCOMPARE(RecordButton()->text(), QString("Stop recording"));
    Receive(MakeFrame(0x00, 0, {0x10, 0x05}));
    Receive(MakeFrame(0x00, 0, {0x10, 0x05})); // a repeat: no line
    Receive(MakeFrame(0x10, 0, {0x10, 0x01}));
    QTest::mouseClick(RecordButton(), Qt::LeftButton);
    QCOMPARE(RecordButton()->text(), QString("Record..."));
    QVERIFY(Window()->Recorder().Settle(std::chrono::seconds(10)));
    QFile csv(file);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QStringList lines = QString(csv.readAll()).split('\n');
    QCOMPARE(lines.size(), 4); // header, two lines, and the end
    QCOMPARE(lines[0], QString::fromStdString(CsvHeader()).trimmed());
    // Input 1 reads 64 and turns one step up, then one down with the stop bit.
    QCOMPARE(lines[1], QString("20,64,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,"
                               "1,0,0,0,0,0,0,0,1,0,0,0,0,0,0,0,0"));
    QCOMPARE(lines[2], QString("60,64,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,"
                               "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,1"));
    QCOMPARE(lines[3], QString());
    QVERIFY(Label("RecordState").contains("2 lines"));
  }

  void writeErrorStopsRecordingNotTheConnection() {
    const QString file = StartRecording("gone.csv");
    Receive(MakeFrame(0x00, 0, {0x20, 0}));
    QVERIFY(QFile::remove(file));
    rig->Clock.Advance(TSensorRecorder::FlushMs);
    TimerOf(TSensorWindow::HeartbeatMs)->Fire();
    // The writer's thread finds it; the next heartbeat says so.
    QVERIFY(Window()->Recorder().Settle(std::chrono::seconds(10)));
    TimerOf(TSensorWindow::HeartbeatMs)->Fire();
    QCOMPARE(RecordButton()->text(), QString("Record..."));
    QTRY_COMPARE(rig->Messages,
                 QStringList{"Recording to " + file + " stopped: the file was removed."});
    QVERIFY(Form()->Link()->Connected());
    Receive(MakeFrame(0x00, 0, {0x21, 0}));
    Refresh();
    QCOMPARE(Label("GoodFrames"), QString("2"));

    // A file that cannot be made: said at once, nothing records.
    Window()->AskRecordFile = [] { return QString("/dev/full"); };
    QTest::mouseClick(RecordButton(), Qt::LeftButton);
    QCOMPARE(rig->Messages.last(),
             QString("Could not create /dev/full: it is not a regular file. Choose another name."));
    QCOMPARE(RecordButton()->text(), QString("Record..."));
    QVERIFY(Form()->Link()->Connected());
  }

  // A pipe that nobody reads, as a hung network file system: the window goes
  // on driving the box, says that lines are dropped, and stops the
  // recording once the file has taken nothing for a while.
  void aPipeNobodyReadsLeavesTheBoxDriven() {
    const QString fifo = dir.filePath("unread");
    QCOMPARE(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    const int reader = ::open(fifo.toLocal8Bit().constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    QVERIFY(reader >= 0);
    QVERIFY(::fcntl(reader, F_SETPIPE_SZ, 4096) > 0);
    const auto oldHandler = std::signal(SIGPIPE, SIG_IGN);
    StartRecording("unread");
    QCOMPARE(RecordButton()->text(), QString("Stop recording"));
    // Each frame differs from the one before, so each makes a line.
    int frames = 0;
    const auto receive = [&](int count) {
      for (int i = 0; i < count; ++i, ++frames) {
        Receive(MakeFrame(0x00, frames % 8, {static_cast<std::uint8_t>(frames / 8 % 256), 0}));
      }
    };
    // About 24 s of frames: more than the pipe and the queue hold, less
    // than the recorder waits for progress.
    receive(1200);
    TimerOf(TSensorWindow::HeartbeatMs)->Fire();
    QVERIFY2(Label("RecordState").startsWith("Recording behind: "),
             qPrintable(Label("RecordState")));
    QVERIFY(Window()->Recorder().Dropped() > 0);

    // The box is kept alive, and driven.
    const std::size_t writes = rig->Port.Writes.size();
    TimerOf(1900)->Fire();
    QCOMPARE(rig->Port.Writes.size(), writes + 1);
    QCOMPARE(rig->Port.Writes.back(), std::string("\x02"));
    QVERIFY(Form()->Link()->Connected());

    receive(400);
    for (int i = 0; i < 200 && Window()->Recorder().Recording(); ++i) {
      rig->Clock.Advance(TSensorRecorder::StallMs / 4);
      TimerOf(TSensorWindow::HeartbeatMs)->Fire();
      QTest::qWait(5);
    }
    QCOMPARE(RecordButton()->text(), QString("Record..."));
    QTRY_COMPARE(rig->Messages.size(), 1);
    QVERIFY2(rig->Messages[0].startsWith("Recording to " + fifo +
                                         " stopped: the file took nothing for 30 s; "),
             qPrintable(rig->Messages[0]));
    QVERIFY(Form()->Link()->Connected());

    // Disconnect still switches everything off at once.
    QTest::mouseClick(Form()->Button2, Qt::LeftButton);
    QVERIFY(!Form()->Link()->Connected());
    QCOMPARE(rig->Port.Writes.back(), std::string("\x90\xFF", 2));
    ::close(reader);
    std::signal(SIGPIPE, oldHandler);
  }

  void closingEndsTheRecordingComplete() {
    const QString file = StartRecording("closed.csv");
    Receive(MakeFrame(0x00, 0, {0x20, 0}));
    Window()->close();
    QVERIFY(!Window()->Recorder().Recording());
    QVERIFY(Window()->Recorder().Settle(std::chrono::seconds(10)));
    QFile csv(file);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    QCOMPARE(QString(csv.readAll()).count('\n'), 2);
  }

  // The plot's background and grid follow the palette, as the rest of the
  // window does: a dark theme gets a dark plot.
  void plotFollowsThePalette_data() {
    QTest::addColumn<QColor>("base");
    QTest::addColumn<QColor>("text");
    QTest::newRow("light") << QColor(Qt::white) << QColor(Qt::black);
    QTest::newRow("dark") << QColor(0x23, 0x26, 0x29) << QColor(0xef, 0xf0, 0xf1);
  }

  void plotFollowsThePalette() {
    QFETCH(QColor, base);
    QFETCH(QColor, text);
    TSensorModel model;
    TSensorPlot plot(model);
    QPalette palette = plot.palette();
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Window, base.darker(110));
    plot.setPalette(palette);
    plot.resize(400, 200);
    const QImage image = plot.grab().toImage();
    // Inside the plot area, away from the grid lines.
    const QColor inside = image.pixelColor(200, 20);
    QCOMPARE(inside.rgb(), base.rgb());
    // A grid line: between the two, nearer the background.
    bool gridSeen = false;
    for (int y = 8; y < 178 && !gridSeen; ++y) {
      const QColor c = image.pixelColor(200, y);
      if (c.rgb() != base.rgb() && c.rgb() != text.rgb()) {
        gridSeen =
            std::abs(c.lightness() - base.lightness()) < std::abs(c.lightness() - text.lightness());
      }
    }
    QVERIFY2(gridSeen, "no faint grid line on the plot's background");
  }

  void closingThePanelClosesTheWindow() {
    Form()->ShowSensors();
    rig->PressConnect();
    QVERIFY(Form()->close());
    QVERIFY(!Window()->isVisible());
    QCOMPARE(Label("Status"), QString("Not connected"));
  }
};

QTEST_MAIN(SensorWindowTest)
#include "SensorWindowTest.moc"
