// The sensor window on the panel, with the link on a fake port, a fake clock
// and timers that tick only when fired.

#include "FakeClock.h"
#include "FakeSerialPort.h"
#include "Main.h"
#include "ManualTimer.h"
#include "MessageBox.h"
#include "SensorFrame.h"
#include "SensorWindow.h"

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

class SensorWindowTest : public QObject {
  Q_OBJECT

  std::unique_ptr<FakeSerialPort> port;
  std::unique_ptr<FakeClock> clock;
  std::unique_ptr<ManualTimerFactory> timers;
  std::unique_ptr<TForm1> form;
  QStringList messages;

  ManualTimer* TimerOf(std::uint32_t interval) const {
    for (std::size_t i = 0; i < timers->Created(); ++i) {
      ManualTimer* t = timers->Timer(i);
      if (t && t->Interval() == interval) {
        return t;
      }
    }
    qFatal("no timer of %u ms", interval);
  }
  TSensorWindow* Window() const { return form->SensorWindow(); }
  QString Label(const char* name) const {
    return Window()->findChild<QLabel*>(name)->text();
  }
  QPushButton* RecordButton() const { return Window()->findChild<QPushButton*>("Record"); }

  void Connect() {
    port->Feed("$$$");
    port->DriveClock(*clock, 0, 1);
    QTest::mouseClick(form->Button2, Qt::LeftButton);
    port->StopDrivingClock();
    QVERIFY(form->Link()->Connected());
  }
  void Receive(const std::string& bytes) {
    clock->Advance(20);
    port->Feed(bytes);
    while (port->Pending() > 0) {
      form->Link()->PollTick();
    }
  }
  // What a refresh tick shows.
  void Refresh() {
    clock->Advance(TSensorWindow::RefreshMs);
    TimerOf(TSensorWindow::RefreshMs)->Fire();
  }

private slots:
  void init() {
    port = std::make_unique<FakeSerialPort>();
    clock = std::make_unique<FakeClock>(1000);
    timers = std::make_unique<ManualTimerFactory>();
    messages.clear();
    SetShowMessageHook([this](const QString& text) { messages << text; });
    form = std::make_unique<TForm1>(*port, *clock, *timers);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
  }

  void cleanup() {
    form.reset();
    SetShowMessageHook({});
    timers.reset();
    clock.reset();
    port.reset();
  }

  void buttonOpensOneWindowThatOutlivesConnections() {
    QVERIFY(!Window()->isVisible());
    QTest::mouseClick(form->Button3, Qt::LeftButton);
    QVERIFY(Window()->isVisible());
    QVERIFY(!Window()->isModal());
    QVERIFY(Window()->isWindow());
    QCOMPARE(Label("Status"), QString("Not connected"));
    QTest::mouseClick(form->Button3, Qt::LeftButton);
    QCOMPARE(form->findChildren<TSensorWindow*>().size(), 1);

    Connect();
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

    QTest::mouseClick(form->Button2, Qt::LeftButton); // Disconnect
    Refresh();
    QVERIFY(Window()->isVisible());
    QCOMPARE(Label("Status"), QString("Not connected"));
    QCOMPARE(Window()->Table()->Text(2, TSensorTable::colValue), QString("187"));
    QCOMPARE(Label("GoodFrames"), QString("1"));
    QVERIFY(messages.isEmpty());
  }

  void framesShareOneRefresh() {
    form->ShowSensors();
    Connect();
    Refresh();
    ManualTimer* refresh = TimerOf(TSensorWindow::RefreshMs);
    const std::uint64_t before = Window()->Refreshes();
    for (int i = 0; i < 20; ++i) {
      Receive(MakeFrame(0x00, 0, {static_cast<std::uint8_t>(i), 0}));
    }
    QVERIFY(refresh->Enabled());
    QCOMPARE(Window()->Refreshes(), before); // nothing painted per frame
    refresh->Fire();
    QCOMPARE(Window()->Refreshes(), before + 1);
    QVERIFY(!refresh->Enabled()); // and nothing more until the next frame
    QCOMPARE(Label("GoodFrames"), QString("20"));
  }

  void hiddenWindowKeepsCountingWithoutRefreshing() {
    Connect();
    Receive(MakeFrame(0x00, 0, {0x40, 0}));
    QVERIFY(!TimerOf(TSensorWindow::RefreshMs)->Enabled());
    QVERIFY(!TimerOf(TSensorWindow::HeartbeatMs)->Enabled());
    QCOMPARE(Window()->Refreshes(), std::uint64_t(1)); // the one when it was made
    form->ShowSensors();
    QCOMPARE(Label("GoodFrames"), QString("1"));
    QCOMPARE(Window()->Table()->Text(0, TSensorTable::colValue), QString("256"));
    QVERIFY(TimerOf(TSensorWindow::HeartbeatMs)->Enabled());
    Window()->close();
    QVERIFY(!TimerOf(TSensorWindow::HeartbeatMs)->Enabled());
  }

  void recordsOneLinePerFrame() {
    QTemporaryDir dir;
    const QString file = dir.filePath("run.csv");
    form->ShowSensors();
    Window()->AskRecordFile = [&] { return file; };
    Connect();
    Receive(MakeFrame(0x00, 0, {0xFF, 0xC7}));
    QTest::mouseClick(RecordButton(), Qt::LeftButton);
    QCOMPARE(RecordButton()->text(), QString("Stop recording"));
    Receive(MakeFrame(0x00, 0, {0x10, 0x05}));
    Receive(MakeFrame(0x00, 0, {0x10, 0x05})); // a repeat: no line
    Receive(MakeFrame(0x10, 0, {0x10, 0x01}));
    QTest::mouseClick(RecordButton(), Qt::LeftButton);
    QCOMPARE(RecordButton()->text(), QString("Record..."));
    QFile csv(file);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QStringList lines = QString(csv.readAll()).split('\n');
    QCOMPARE(lines.size(), 4); // header, two lines, and the end
    QCOMPARE(lines[0], QString::fromStdString(CsvHeader()).trimmed());
    QVERIFY2(lines[1].startsWith("20,64,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,4,"), qPrintable(lines[1]));
    QVERIFY2(lines[2].startsWith("60,64,") && lines[2].endsWith(",3,0,0,0,0,0,0,0,1"),
             qPrintable(lines[2]));
    QCOMPARE(lines[3], QString());
    QVERIFY(Label("RecordState").contains("2 lines"));
  }

  void writeErrorStopsRecordingNotTheConnection() {
    QTemporaryDir dir;
    const QString file = dir.filePath("gone.csv");
    form->ShowSensors();
    Window()->AskRecordFile = [&] { return file; };
    Connect();
    QTest::mouseClick(RecordButton(), Qt::LeftButton);
    Receive(MakeFrame(0x00, 0, {0x20, 0}));
    QVERIFY(QFile::remove(file));
    clock->Advance(TSensorRecorder::FlushMs);
    TimerOf(TSensorWindow::HeartbeatMs)->Fire();
    QCOMPARE(RecordButton()->text(), QString("Record..."));
    QTRY_COMPARE(messages, QStringList{"Recording to " + file + " stopped: the file was removed."});
    QVERIFY(form->Link()->Connected());
    Receive(MakeFrame(0x00, 0, {0x21, 0}));
    Refresh();
    QCOMPARE(Label("GoodFrames"), QString("2"));

    // A file that cannot be made: said at once, nothing records.
    Window()->AskRecordFile = [] { return QString("/dev/full"); };
    QTest::mouseClick(RecordButton(), Qt::LeftButton);
    QCOMPARE(messages.last(), QString("Could not create /dev/full: No space left on device."));
    QCOMPARE(RecordButton()->text(), QString("Record..."));
    QVERIFY(form->Link()->Connected());
  }

  void closingEndsTheRecordingComplete() {
    QTemporaryDir dir;
    const QString file = dir.filePath("closed.csv");
    form->ShowSensors();
    Window()->AskRecordFile = [&] { return file; };
    Connect();
    QTest::mouseClick(RecordButton(), Qt::LeftButton);
    Receive(MakeFrame(0x00, 0, {0x20, 0}));
    Window()->close();
    QVERIFY(!Window()->Recorder().Recording());
    QFile csv(file);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    QCOMPARE(QString(csv.readAll()).count('\n'), 2);
  }

  void closingThePanelClosesTheWindow() {
    form->ShowSensors();
    Connect();
    QVERIFY(form->close());
    QVERIFY(!Window()->isVisible());
    QCOMPARE(Label("Status"), QString("Not connected"));
  }
};

QTEST_MAIN(SensorWindowTest)
#include "SensorWindowTest.moc"
