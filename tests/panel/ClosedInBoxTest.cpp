// The window closed from inside a message box that one of its handlers
// raised, as a signal that ends the program closes it there: the link is
// dropped, with all off first where it was still connected, the handler
// below the box goes no further with it, and the window stays closed.

#include "PanelRig.h"

#include <algorithm>

class ClosedInBoxTest : public QObject {
  Q_OBJECT

private slots:
  void HandlerBelowTheBoxGoesNoFurther_data();
  void HandlerBelowTheBoxGoesNoFurther();
};

void ClosedInBoxTest::HandlerBelowTheBoxGoesNoFurther_data() {
  QTest::addColumn<QString>("how");
  QTest::addColumn<QString>("box");
  // Whether the line was still up when the window closed, so that the link
  // wrote all off as it went.
  QTest::addColumn<bool>("connected");
  QTest::newRow("Start, a short write") << "start"
                                        << "Send error" << true;
  QTest::newRow("connecting, a start-up command short") << "startup"
                                                        << "Send error" << true;
  QTest::newRow("lost contact") << "lost"
                                << "No contact with the Lego Brick" << false;
  QTest::newRow("Connect, no answer") << "silent"
                                      << "No contact with the Lego Brick" << false;
  QTest::newRow("Connect, the port will not open") << "refused"
                                                   << "Could not open serial port" << false;
}

void ClosedInBoxTest::HandlerBelowTheBoxGoesNoFurther() {
  QFETCH(QString, how);
  QFETCH(QString, box);
  QFETCH(bool, connected);

  TPanelRig rig;
  if (how == "start" || how == "lost") {
    rig.PressConnect();
    QVERIFY(rig.Connected());
    QTest::mouseClick(rig.OnOff(0), Qt::LeftButton);
  }
  bool wasConnected = false;
  rig.InNextBox = [&] {
    wasConnected = rig.Connected();
    rig.Form->close();
  };

  if (how == "start") {
    rig.Port.LimitNextWrite(1);
    QTest::mouseClick(rig.Form->StaticText1, Qt::LeftButton);
  } else if (how == "startup") {
    // The greeting whole, then the first start-up command short.
    rig.Port.LimitNextWrite(34);
    rig.Port.LimitNextWrite(0);
    rig.PressConnect();
  } else if (how == "lost") {
    rig.LoseContact();
  } else if (how == "silent") {
    rig.PressConnect(false);
  } else {
    rig.Port.FailOpen = true;
    rig.PressConnect();
  }

  QCOMPARE(rig.Messages.size(), 1);
  QVERIFY2(rig.Messages.front().startsWith(box), qPrintable(rig.Messages.front()));
  QCOMPARE(wasConnected, connected);
  QVERIFY(!rig.Link());
  QVERIFY(!rig.Form->isVisible());
  QVERIFY(!rig.Port.IsOpen());
  if (connected) {
    const auto& on = rig.Port.Box.On;
    QVERIFY(std::all_of(on.begin(), on.end(), [](const auto& o) { return o && !*o; }));
  }
  // A late event for the window finds no link.
  QTest::mouseClick(rig.Form->StaticText1, Qt::LeftButton);
  QTest::mouseClick(rig.Form->Button2, Qt::LeftButton);
  QVERIFY(!rig.Port.IsOpen());
}

QTEST_MAIN(ClosedInBoxTest)
#include "ClosedInBoxTest.moc"
