#include "MessageBox.h"

#include "QtTimer.h"
#include "TestSupport.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>

// The real box runs its own event loop, so each test acts on it from a timer
// tick inside that loop.
class MessageBoxTest : public QObject {
  Q_OBJECT

private slots:
  void initTestCase();
  void cleanup();
  void theBox_data();
  void theBox();
  void timersKeepRunningWhileOpen();
  void theHookStandsInForTheBox();
};

namespace {
QMessageBox* OpenBox() {
  return qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
}
} // namespace

void MessageBoxTest::initTestCase() {
  QCoreApplication::setApplicationName("Tessaloom");
  QGuiApplication::setApplicationDisplayName("Tessaloom");
}

void MessageBoxTest::cleanup() {
  SetShowMessageHook({});
}

void MessageBoxTest::theBox_data() {
  QTest::addColumn<int>("key");
  QTest::newRow("Enter") << int(Qt::Key_Return);
  QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
  QTest::newRow("Esc") << int(Qt::Key_Escape);
}

void MessageBoxTest::theBox() {
  QFETCH(int, key);

  // An active window away from the middle: the box centres on the screen,
  // not over it.
  QWidget window;
  window.setGeometry(0, 0, 200, 100);
  QVERIFY(ShowActive(window));

  bool inspected = false;
  QTimer::singleShot(0, this, [&] {
    QMessageBox* box = OpenBox();
    QVERIFY(box);
    inspected = true;
    // Closed whatever the checks find, so that a failure cannot hang here.
    const auto close = qScopeGuard([&] { QTest::keyClick(box, static_cast<Qt::Key>(key)); });
    QCOMPARE(box->windowTitle(), QString("Tessaloom"));
    QCOMPARE(box->text(), QString("No contact with the Lego Brick"));
    QCOMPARE(box->icon(), QMessageBox::NoIcon);
    QVERIFY(box->isModal());
    QCOMPARE(box->parentWidget(), &window);
    QAccessibleInterface* shown = QAccessible::queryAccessibleInterface(box);
    QVERIFY(shown && shown->state().modal);
    const Qt::WindowFlags flags = box->windowFlags();
    QVERIFY2(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)),
             "a minimise or maximise button");
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    const QList<QAbstractButton*> buttons = box->buttons();
    QCOMPARE(buttons.size(), 1);
    QCOMPARE(buttons.first()->text().remove(QLatin1Char('&')), QString("OK"));
    QCOMPARE(box->defaultButton(), buttons.first());
    QCOMPARE(box->escapeButton(), buttons.first());
    const QPoint screenCentre = QGuiApplication::primaryScreen()->availableGeometry().center();
    QVERIFY2((box->frameGeometry().center() - screenCentre).manhattanLength() <= 2,
             "centred on the screen");
  });
  // Raised by a child of the window: the box belongs to the window.
  QWidget child(&window);
  ShowMessage(&child, "No contact with the Lego Brick");
  QVERIFY(inspected);
  QVERIFY(!OpenBox());
}

void MessageBoxTest::timersKeepRunningWhileOpen() {
  TQtTimer timer;
  int ticks = 0;
  timer.SetInterval(1);
  timer.SetOnTimer([&] {
    if (++ticks == 3) {
      if (QMessageBox* box = OpenBox()) {
        box->defaultButton()->click();
      }
    }
  });
  timer.SetEnabled(true);
  // Should the ticks stop, this closes the box and the count shows it.
  QTimer safety;
  safety.setSingleShot(true);
  connect(&safety, &QTimer::timeout, this, [] {
    if (QMessageBox* box = OpenBox()) {
      box->defaultButton()->click();
    }
  });
  safety.start(5000);
  ShowMessage(nullptr, "Send error");
  safety.stop();
  QVERIFY(ticks >= 3);
}

void MessageBoxTest::theHookStandsInForTheBox() {
  QStringList shown;
  SetShowMessageHook([&](const QString& text) {
    QVERIFY(!OpenBox());
    shown << text;
  });
  ShowMessage(nullptr, "Could not open serial port");
  ShowMessage(nullptr, "Send error");
  QCOMPARE(shown, (QStringList{"Could not open serial port", "Send error"}));
}

QTEST_MAIN(MessageBoxTest)
#include "MessageBoxTest.moc"
