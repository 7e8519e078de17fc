// A signal that ends the program, also while a nested loop runs (a message
// box, a plain QEventLoop as a dialog runs one): the window is closed and the
// program's status is 128 + the signal's number, even with Qt's own quit on
// the last window closed coming after it, and a box opened after the signal
// by a handler that was below on the stack does not keep the program alive.

#include "Endings.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <QtTest>
#include <csignal>

namespace {

class TClosingWindow : public QWidget {
public:
  int Closes = 0;

protected:
  void closeEvent(QCloseEvent* event) override {
    ++Closes;
    QWidget::closeEvent(event);
  }
};

// Runs a nested loop of the given kind, calling `inside` from within it.
void Nested(const QString& kind, QWidget& window, const std::function<void()>& inside) {
  QTimer::singleShot(0, &window, inside);
  if (kind == "box") {
    QMessageBox box(QMessageBox::NoIcon, "Tessaloom", "No contact with the Lego Brick",
                    QMessageBox::Ok, &window);
    box.exec();
  } else {
    QEventLoop loop;
    loop.exec();
  }
}

} // namespace

class EndingsTest : public QObject {
  Q_OBJECT

private slots:
  void EndsWithTheSignalsStatus_data();
  void EndsWithTheSignalsStatus();
};

void EndingsTest::EndsWithTheSignalsStatus_data() {
  QTest::addColumn<int>("signal");
  // none: from the main loop; box, loop: from a nested one; then, after the
  // nested one has returned, its caller opens another.
  QTest::addColumn<QString>("nesting");
  QTest::addColumn<bool>("another");
  QTest::newRow("TERM, main loop") << SIGTERM << "none" << false;
  QTest::newRow("INT, message box") << SIGINT << "box" << false;
  QTest::newRow("HUP, nested loop") << SIGHUP << "loop" << false;
  QTest::newRow("TERM, box, then another box") << SIGTERM << "box" << true;
}

void EndingsTest::EndsWithTheSignalsStatus() {
  QFETCH(int, signal);
  QFETCH(QString, nesting);
  QFETCH(bool, another);

  TClosingWindow window;
  window.show();
  int afterwards = 0;
  {
    TOrderlyEndings endings(window);
    QTimer::singleShot(0, &window, [&] {
      if (nesting == "none") {
        raise(signal);
        return;
      }
      Nested(nesting, window, [signal] { raise(signal); });
      ++afterwards;
      if (another) {
        Nested(nesting, window, [] {});
        ++afterwards;
      }
    });
    const int status = QApplication::exec();
    QCOMPARE(endings.ExitStatus(status), 128 + signal);
  }
  QCOMPARE(window.Closes, 1);
  QVERIFY(!window.isVisible());
  QCOMPARE(afterwards, nesting == "none" ? 0 : another ? 2 : 1);
  // Qt's quit for the last window, if still posted, must not end the next row.
  QCoreApplication::processEvents();
}

QTEST_MAIN(EndingsTest)
#include "EndingsTest.moc"
