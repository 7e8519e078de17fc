/*
 * Edits and picks ports in an editable selector and checks its text, its selection and when it
 * raises Change. Typing cases are table rows: a cursor place, a string of keys and the results
 * expected, with the text recorded at each Change so that the order of edits is checked too. Other
 * tests pick from the open list, set values from code, and replace the found ports that follow the
 * selector's own items. Each test and row starts from a new, focused selector showing COM4.
 */
#include "PortSelector.h"

#include "TestSupport.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QSignalSpy>

// The selector as the panel has it: six names, the fourth chosen.
class PortSelectorTest : public QObject {
  Q_OBJECT

private slots:
  void init();
  void cleanup();
  void startsAtTheChosenItem();
  void typing_data();
  void typing();
  void pickingFromTheListRaisesOnce();
  void settingFromCodeRaisesNothing();
  void foundPortsFollowTheLayoutsItems();

private:
  QWidget* FWindow = nullptr;
  TPortSelector* FSelector = nullptr;
};

void PortSelectorTest::init() {
  FWindow = new QWidget;
  FSelector = new TPortSelector(FWindow);
  FSelector->setGeometry(10, 10, 109, 21);
  FSelector->addItems({"COM1", "COM2", "COM3", "COM4", "COM5", "COM6"});
  // Index 3 is COM4. The table's cursor places and expected texts depend on it.
  FSelector->setCurrentIndex(3);
  FWindow->resize(200, 60);
  QVERIFY(ShowActive(*FWindow));
  // Comes after the window is active; typing() checks that the selector really has the focus
  // before it sends keys.
  FSelector->setFocus();
}

void PortSelectorTest::cleanup() {
  delete FWindow;
  FWindow = nullptr;
}

void PortSelectorTest::startsAtTheChosenItem() {
  QCOMPARE(FSelector->currentText(), QString("COM4"));
  QVERIFY(FSelector->isEditable());
  // Qt gives an editable combo box a completer by default, which would act beside the completion
  // tested here.
  QVERIFY2(FSelector->lineEdit()->completer() == nullptr, "Qt's own completion is off");
}

// Keys are typed into the focused selector; {..} names a key that is not a
// character. The cursor column places the cursor first: "all" selects the
// whole text, a number puts the cursor there with nothing selected.
void PortSelectorTest::typing_data() {
  QTest::addColumn<QString>("cursor");
  QTest::addColumn<QString>("keys");
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("selected");
  QTest::addColumn<QStringList>("seen"); // the text at each Change

  // clang-format off
  QTest::newRow("C, O, M, 7 over the whole text")
      << "all" << "COM7" << "COM7" << "" << QStringList{"COM1", "COM7"};
  // The first item that begins with the typed text is filled in, and the part not typed is left
  // selected so that the next key replaces it.
  QTest::newRow("C completes to the first item")
      << "all" << "C" << "COM1" << "OM1" << QStringList{"COM1"};
  // Each key changes only the case of the text after the first one: cOM1, coM1, com1. That counts
  // as no edit, so there is a single Change.
  QTest::newRow("letter case is ignored, the typed part kept")
      << "all" << "com" << "com1" << "1" << QStringList{"cOM1"};
  QTest::newRow("retyping the chosen item")
      << "all" << "COM4" << "COM4" << "" << QStringList{"COM1", "COM4"};
  // The 4 goes in before the old 4. The text up to the cursor is then COM4, an item, so the rest
  // is dropped and the text ends as it began.
  QTest::newRow("completing to the item it already is")
      << "3" << "4" << "COM4" << "" << QStringList{};
  QTest::newRow("completion drops the text after the cursor")
      << "3" << "2" << "COM2" << "" << QStringList{"COM2"};
  QTest::newRow("typing past an item")
      << "4" << "4" << "COM44" << "" << QStringList{"COM44"};
  QTest::newRow("no item matches")
      << "all" << "x1" << "x1" << "" << QStringList{"x", "x1"};
  // Up to the cursor the text is CX, which begins no item, so nothing is completed and OM4 stays.
  QTest::newRow("inserted where the cursor is")
      << "1" << "X" << "CXOM4" << "" << QStringList{"CXOM4"};
  // Backspace removes the selected OM1 and must not complete again, or the user could never get
  // rid of a completion.
  QTest::newRow("backspace after a completion")
      << "all" << "C{BS}" << "C" << "" << QStringList{"COM1", "C"};
  QTest::newRow("completing again after backspace")
      << "all" << "C{BS}O" << "COM1" << "M1" << QStringList{"COM1", "C", "COM1"};
  QTest::newRow("backspace")
      << "4" << "{BS}" << "COM" << "" << QStringList{"COM"};
  QTest::newRow("delete")
      << "0" << "{DEL}" << "OM4" << "" << QStringList{"OM4"};
  QTest::newRow("cut")
      << "all" << "{CUT}" << "" << "" << QStringList{""};
  // The pasted text is the COM5 that typing() puts on the clipboard for every row.
  QTest::newRow("paste")
      << "all" << "{PASTE}" << "COM5" << "" << QStringList{"COM5"};
  QTest::newRow("enter picks nothing")
      << "all" << "{ENTER}" << "COM4" << "COM4" << QStringList{};
  QTest::newRow("enter on a pasted item name")
      << "all" << "{PASTE}{ENTER}" << "COM5" << "" << QStringList{"COM5"};
  QTest::newRow("down picks the next item")
      << "all" << "{DOWN}" << "COM5" << "" << QStringList{"COM5"};
  // clang-format on
}

void PortSelectorTest::typing() {
  QFETCH(QString, cursor);
  QFETCH(QString, keys);
  QFETCH(QString, text);
  QFETCH(QString, selected);
  QFETCH(QStringList, seen);

  QLineEdit* edit = FSelector->lineEdit();
  if (cursor == "all") {
    edit->selectAll();
  } else {
    edit->setCursorPosition(cursor.toInt());
  }
  QApplication::clipboard()->setText("COM5");
  QStringList texts;
  QObject scope; // ends the connection with this function
  // The text is read inside the handler, so it must already be the new one when Change is raised.
  connect(FSelector, &TPortSelector::Change, &scope, [&] { texts << FSelector->currentText(); });
  QSignalSpy enters(FSelector, &TPortSelector::Enter);

  QWidget* target = QApplication::focusWidget();
  // The line edit of a Qt combo box hands its focus to the box, so the box is the focus widget and
  // receives the keys.
  QVERIFY(target == FSelector);
  for (qsizetype i = 0; i < keys.size(); ++i) {
    if (keys[i] != QLatin1Char('{')) {
      QTest::keyClicks(target, QString(keys[i]));
      continue;
    }
    // With "C{BS}O", i is 1 at the brace and end is 4, so name is BS; i then moves to 4 and the
    // loop goes on at O. Every opening brace needs a closing one.
    const qsizetype end = keys.indexOf(QLatin1Char('}'), i);
    const QString name = keys.mid(i + 1, end - i - 1);
    i = end;
    if (name == "BS") {
      QTest::keyClick(target, Qt::Key_Backspace);
    } else if (name == "DEL") {
      QTest::keyClick(target, Qt::Key_Delete);
    } else if (name == "CUT") {
      QTest::keyClick(target, Qt::Key_X, Qt::ControlModifier);
    } else if (name == "PASTE") {
      QTest::keyClick(target, Qt::Key_V, Qt::ControlModifier);
    } else if (name == "ENTER") {
      QTest::keyClick(target, Qt::Key_Return);
    } else if (name == "DOWN") {
      QTest::keyClick(target, Qt::Key_Down);
    } else {
      QFAIL(qPrintable("unknown key " + name));
    }
  }

  QCOMPARE(edit->text(), text);
  QCOMPARE(edit->selectedText(), selected);
  // Return is for the window's connect button: once per press, no edit.
  QCOMPARE(enters.count(), int(keys.count("{ENTER}")));
  // Leaving the selector is no edit.
  FSelector->clearFocus();
  QCOMPARE(texts, seen);
}

void PortSelectorTest::pickingFromTheListRaisesOnce() {
  QSignalSpy spy(FSelector, &TPortSelector::Change);
  FSelector->showPopup();
  QAbstractItemView* view = FSelector->view();
  QTRY_VERIFY(view->isVisible());
  // The rectangle is in viewport coordinates, so the click below goes to the viewport and not to
  // the view. Row 5 is COM6.
  const QRect item = view->visualRect(FSelector->model()->index(5, 0));
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, item.center());
  QTRY_VERIFY(!view->isVisible());
  QCOMPARE(FSelector->currentText(), QString("COM6"));
  QCOMPARE(spy.count(), 1);
}

void PortSelectorTest::settingFromCodeRaisesNothing() {
  QSignalSpy spy(FSelector, &TPortSelector::Change);
  FSelector->setCurrentIndex(1);
  FSelector->setEditText("COM7");
  // Goes past the selector straight to its line edit, and still must not count as a user's edit.
  FSelector->lineEdit()->setText("COM8");
  QCOMPARE(spy.count(), 0);
}

void PortSelectorTest::foundPortsFollowTheLayoutsItems() {
  const QString byId = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3D4-if00-port0";
  const QString details = "FTDI FT232R USB UART, ttyUSB0";
  QSignalSpy spy(FSelector, &TPortSelector::Change);
  FSelector->SetFoundPorts({{byId, details}, {"bench", "alias of /dev/ttyACM0"}});
  // Reads the list anew on each call, so it can be compared after every change of the found ports.
  const auto items = [this] {
    QStringList list;
    for (int i = 0; i < FSelector->count(); ++i)
      list << FSelector->itemText(i);
    return list;
  };
  const QStringList own{"COM1", "COM2", "COM3", "COM4", "COM5", "COM6"};
  const QStringList found{byId, "bench"};
  QCOMPARE(items(), own + found);
  QCOMPARE(FSelector->currentText(), QString("COM4"));

  // Shown with their details in a list wide enough for them, and picked by
  // name alone; typing completes to them like any item.
  FSelector->showPopup();
  QAbstractItemView* view = FSelector->view();
  QTRY_VERIFY(view->isVisible());
  QVERIFY(view->width() > view->fontMetrics().horizontalAdvance(byId + "    " + details));
  // The six own items take rows 0 to 5, so row 6 is the first found port.
  const QRect item = view->visualRect(FSelector->model()->index(6, 0));
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, item.center());
  QTRY_VERIFY(!view->isVisible());
  QCOMPARE(FSelector->currentText(), byId);
  QCOMPARE(spy.count(), 1);
  FSelector->lineEdit()->selectAll();
  QTest::keyClicks(FSelector, "be");
  QCOMPARE(FSelector->currentText(), QString("bench"));
  QCOMPARE(spy.count(), 2); // at b; e completes to the same item

  // Found again without the adapter: the text stays, even where it was a
  // found port, and nothing is raised.
  FSelector->setCurrentIndex(6);
  // Replaces the earlier found ports instead of adding to them; a port may come without details.
  FSelector->SetFoundPorts({{"bench", {}}});
  QCOMPARE(items(), own + QStringList("bench"));
  QCOMPARE(FSelector->currentText(), byId);
  // An empty list removes the last found port and leaves the six own items.
  FSelector->SetFoundPorts({});
  QCOMPARE(items(), own);
  QCOMPARE(spy.count(), 2);
}

QTEST_MAIN(PortSelectorTest)
#include "PortSelectorTest.moc"
