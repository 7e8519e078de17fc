// Long words in a message box: break places in the text, and the real box
// showing a long port name whole on the screen.

#include "BreakableText.h"

#include "MessageBox.h"
#include "TestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMessageBox>
#include <QScopeGuard>
#include <QScreen>

namespace {

const QChar kBreak(0x200B);

// The longest stretch without a space or a break place.
qsizetype LongestRun(const QString& text) {
  qsizetype longest = 0, run = 0;
  for (const QChar c : text) {
    run = (c.isSpace() || c == kBreak) ? 0 : run + 1;
    longest = std::max(longest, run);
  }
  return longest;
}

} // namespace

class BreakableTextTest : public QObject {
  Q_OBJECT

private slots:
  void breakPlaces_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected"); // "|" for each break place
    QTest::newRow("ShortWordsStay") << "COM4 (/dev/ttyS3): no such device."
                                    << "COM4 (/dev/ttyS3): no such device.";
    QTest::newRow("LongPathAtItsSeparators")
        << "it is /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0 now"
        << "it is /|dev/|serial/|by-|id/|usb-|FTDI_|FT232R_|USB_|UART_|A1B2C3-|if00-|port0 now";
    QTest::newRow("NoSeparatorEveryFortyCharacters")
        << QString(90, 'x') << QString(40, 'x') + "|" + QString(40, 'x') + "|" + QString(10, 'x');
    QTest::newRow("NoBreakAtTheEnd") << "usr/" + QString(37, 'x') + "/"
                                     << "usr/|" + QString(37, 'x') + "/";
    QTest::newRow("LinesKeepTheirBreaks")
        << "Could not open serial port\n\n" + QString(41, 'y')
        << "Could not open serial port\n\n" + QString(40, 'y') + "|y";
  }
  void breakPlaces() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const QString broken = BreakableText(text);
    QCOMPARE(QString(broken).replace(kBreak, '|'), expected);
    QCOMPARE(QString(broken).remove(kBreak), text);
  }

  // A character outside the basic plane is two code units: never split.
  void surrogatePairsStayWhole() {
    const QString face = QString::fromUtf8("\xF0\x9F\x98\x80");
    const QString broken = BreakableText(QString(39, 'x') + face + QString(45, 'x'));
    QVERIFY(!broken.contains(QString(face[0]) + kBreak));
    QVERIFY(LongestRun(broken) <= 41);
    QCOMPARE(QString(broken).remove(kBreak), QString(39, 'x') + face + QString(45, 'x'));
  }

  // A port name of 300 characters, as typed into the selector: the box stays
  // on the screen and its label shows the name whole, on several lines.
  void longNameWrapsInTheBox() {
    const QString name = QString(300, 'N');
    const QString text =
        "Could not open serial port\n\n" + name + " (/dev/" + name + "): no such device.";
    bool inspected = false;
    QTimer::singleShot(0, this, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      QVERIFY(box);
      inspected = true;
      const auto close = qScopeGuard([&] { QTest::keyClick(box, Qt::Key_Escape); });
      auto* label = box->findChild<QLabel*>("qt_msgbox_label");
      QVERIFY(label);
      QVERIFY(label->wordWrap());
      const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
      QVERIFY2(screen.contains(box->frameGeometry()), "the box is on the screen");
      QVERIFY2(box->rect().contains(label->geometry()), "the label is inside the box");
      // Its longest line fits the width it has, and its height holds them all.
      QVERIFY2(label->minimumSizeHint().width() <= label->width(),
               qPrintable(QString("needs %1 pixels, has %2")
                              .arg(label->minimumSizeHint().width())
                              .arg(label->width())));
      QVERIFY(label->heightForWidth(label->width()) <= label->height());
      // Copied (here as the label's text, break places and all), the name
      // is whole again.
      QGuiApplication::clipboard()->setText(label->text());
      QCOMPARE(QGuiApplication::clipboard()->text(), text);
    });
    ShowMessage(nullptr, text);
    QVERIFY(inspected);
  }
};

QTEST_MAIN(BreakableTextTest)
#include "BreakableTextTest.moc"
