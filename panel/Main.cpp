#include "Main.h"

#include "ErrorWords.h"
#include "MessageBox.h"
#include "Reach.h"
#include "SensorPlacement.h"
#include "SensorWindow.h"
#include "Session.h"
#include "ShownText.h"

#include <QCloseEvent>
#include <QFont>
#include <QScreen>
#include <algorithm>
#include <cstdio>

namespace {

std::uint8_t MaskOf(int tag) {
  return static_cast<std::uint8_t>(1u << (tag & 7));
}

const QColor clGreen{0x00, 0x80, 0x00};
const QColor clMaroon{0x80, 0x00, 0x00};
const QColor clOrange{0xC6, 0x63, 0x00};
const QColor clHeader{0x43, 0x43, 0x43};

// Where the window opens, its frame's top left corner.
const QPoint kWindowPlace{225, 116};

} // namespace

QRect FitOnScreen(const QRect& frame, const QRect& available) {
  if (available.isEmpty()) {
    return frame;
  }
  const QSize size = frame.size().boundedTo(available.size());
  const int left = std::clamp(frame.left(), available.left(), available.right() + 1 - size.width());
  const int top = std::clamp(frame.top(), available.top(), available.bottom() + 1 - size.height());
  return QRect(QPoint(left, top), size);
}

void InstallFontSubstitutes() {
  const QStringList standIns{"Liberation Sans", "DejaVu Sans", "Arial"};
  QFont::insertSubstitutions("Segoe UI", standIns);
  QFont::insertSubstitutions("MS Sans Serif", standIns);
}

TForm1::TForm1(TSerialPort& port, TTickClock& clock, TTimerFactory& timers,
               TReceiveWatchFactory& watches, QWidget* parent)
    : QMainWindow(parent), FPort(port), FClock(clock), FTimers(timers), FWatches(watches) {
  Q_INIT_RESOURCE(images);
  InstallFontSubstitutes();

  setupUi(this);
  FChannels = {{{RxSwitch1, RxSwitch9, RxSlider1},
                {RxSwitch2, RxSwitch10, RxSlider2},
                {RxSwitch3, RxSwitch11, RxSlider3},
                {RxSwitch4, RxSwitch12, RxSlider4},
                {RxSwitch5, RxSwitch13, RxSlider5},
                {RxSwitch6, RxSwitch14, RxSlider6},
                {RxSwitch7, RxSwitch15, RxSlider7},
                {RxSwitch8, RxSwitch16, RxSlider8}}};
  MakeReachable(*this);
  // The header follows the width; the channel area keeps its designed size
  // and sits in the middle of any room beyond the designed window's, such as
  // a tiling compositor gives.
  FDesignedArea = size();
  FDesignedChannels = Panel2->pos();
  ClientArea->installEventFilter(this);
  // Sized to fit its caption in whatever font stands in.
  Label1->adjustSize();
  PlaceOnScreen();

  FormCreate();
  FeedSensorModel();
}

TForm1::~TForm1() {
  FormDestroy();
  // While the clock and timers it was given are sure to be there.
  delete FSensorWindow;
  FSensorWindow = nullptr;
}

void TForm1::PlaceOnScreen() {
  const QScreen* screen = QGuiApplication::screenAt(kWindowPlace);
  if (!screen) {
    screen = QGuiApplication::primaryScreen();
  }
  if (!screen) {
    move(kWindowPlace);
    return;
  }
  // The frame is known only once a window manager has framed the window;
  // before that it counts as none.
  const QMargins frame(
      geometry().left() - frameGeometry().left(), geometry().top() - frameGeometry().top(),
      frameGeometry().right() - geometry().right(), frameGeometry().bottom() - geometry().bottom());
  const QRect wanted(kWindowPlace, size().grownBy(frame));
  const QRect placed = FitOnScreen(wanted, screen->availableGeometry());
  if (placed.size() != wanted.size()) {
    resize(placed.size().shrunkBy(frame));
  }
  move(placed.topLeft());
}

void TForm1::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Once more with the frame the window now has, where it is known.
  if (!FPlaced) {
    FPlaced = true;
    PlaceOnScreen();
  }
}

void TForm1::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  // The first focused control shows its focus from the start, as it does
  // once Tab has been pressed, so that a keyboard user sees where it is.
  // Qt clears the mark as the window is first activated, so it is set then.
  if (event->type() == QEvent::ActivationChange && isActiveWindow() && !FFocusShown) {
    FFocusShown = true;
    setAttribute(Qt::WA_KeyboardFocusChange);
    if (QWidget* focused = focusWidget()) {
      focused->update();
    }
  }
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ClientArea && event->type() == QEvent::Resize) {
    Panel1->resize(ClientArea->width(), Panel1->height());
    const QSize spare = (ClientArea->size() - FDesignedArea).expandedTo(QSize(0, 0));
    Panel2->move(FDesignedChannels + QPoint(spare.width() / 2, spare.height() / 2));
  }
  return QMainWindow::eventFilter(watched, event);
}

void TForm1::closeEvent(QCloseEvent* event) {
  if (FSensorWindow) {
    FSensorWindow->close();
  }
  FormDestroy();
  QMainWindow::closeEvent(event);
}

void TForm1::FormCreate() {
  Panel2->SetEnabled(false);
  FLink = std::make_unique<TLDInterface>(FPort, FClock, FTimers, FWatches);
  FLink->SetPort(ComboBox1->currentText().toStdString());
  FLink->OnError = [this](std::uint8_t code) { LinkError(code); };
  FLink->OnConnect = [this] { LinkConnected(); };
  FLink->OnDisconnect = [this] { LinkDisconnected(); };
  FLink->OnData = [this] { emit DataArrived(); };
  FLink->SetBatchInterval(FSensorsWatched ? 0 : TLDInterface::QuietBatchMs);
}

void TForm1::SetSensorsWatched(bool watched) {
  FSensorsWatched = watched;
  if (FLink) {
    FLink->SetBatchInterval(watched ? 0 : TLDInterface::QuietBatchMs);
  }
}

void TForm1::FeedSensorModel() {
  // Connected first, so that a view connected later finds the model up to date.
  connect(this, &TForm1::Connected, this, [this] { FSensorModel.Connected(); });
  connect(this, &TForm1::Disconnected, this, [this] { FSensorModel.Disconnected(FClock.Now()); });
  connect(this, &TForm1::ErrorRaised, this,
          [this](std::uint8_t code) { FSensorModel.Error(code); });
  connect(this, &TForm1::DataArrived, this, [this] {
    if (FLink) {
      // The frame's own time: frames read in one batch came apart.
      FSensorModel.Data(ReadingOf(*FLink), FLink->FrameTick());
    }
  });
}

void TForm1::FormDestroy() {
  // Also when a handler called from the link's destructor closes the window.
  if (!FLink || FDropping) {
    return;
  }
  FDropping = true;
  // No box while the link goes: its loop would run inside the destructor.
  FLink->OnError = [this](std::uint8_t code) { emit ErrorRaised(code); };
  // The link's destructor disconnects, and LinkDisconnected calls back into
  // FLink while it runs, so FLink must keep pointing at the link until the
  // destructor has returned; unique_ptr::reset would clear it first.
  delete FLink.get();
  (void)FLink.release();
  FDropping = false;
}

void TForm1::SetStartingPort(const QString& name) {
  ComboBox1->setEditText(name);
  if (FLink) {
    FLink->SetPort(name.toStdString());
  }
}

void TForm1::SetPortChoices(const std::vector<TPortChoice>& choices) {
  QList<TPortSelector::TFoundPort> ports;
  for (const TPortChoice& choice : choices) {
    ports.append({QString::fromStdString(choice.Name), QString::fromStdString(choice.Details)});
  }
  ComboBox1->SetFoundPorts(ports);
}

// The handlers that reach the link check FLink first: after the window has
// closed, a late event (a slider's repeat, a queued click) finds no link.

void TForm1::Button2Click() {
  if (!FLink) {
    return;
  }
  if (Button2->property("Tag").toInt() == 1) {
    FLink->Disconnect();
  } else {
    FContactMade = false;
    // What the field shows, however it got there: an assistive tool's set
    // text or the program's own raises none of the edits Change follows.
    FLink->SetPort(ComboBox1->currentText().toStdString());
    FLink->Connect();
  }
}

void TForm1::ComboSwitch() {
  if (!FLink) {
    return;
  }
  ComboBox1->setUpdatesEnabled(false);
  // A connection the new port makes is a new one, and so is its failure.
  FContactMade = false;
  FLink->SetPort(ComboBox1->currentText().toStdString());
  ComboBox1->setUpdatesEnabled(true);
}

void TForm1::ShowSensors() {
  if (!FSensorWindow) {
    FSensorWindow = new TSensorWindow(*this, FSensorModel, FClock, FTimers);
  }
  if (!FSensorWindow->isVisible()) {
    PlaceWindowBeside(*FSensorWindow, *this, FSensorsShown);
    FSensorsShown = true;
  }
  FSensorWindow->show();
  FSensorWindow->raise();
  FSensorWindow->activateWindow();
}

void TForm1::LinkConnected() {
  const std::uint64_t connection = FDisconnections;
  FContactMade = true;
  emit Connected();
  if (ConnectionEnded(connection)) {
    return;
  }
  // The title says which port this window drives.
  const QString port = QString::fromStdString(FLink->PortName()).trimmed();
  setWindowTitle("Tessaloom - " + port);
  Button2->setText("Disconnect");
  Button2->setProperty("Tag", 1);
  Panel2->SetEnabled(true);
  if (!SendStartingOutputs(*FLink, [&] { return !ConnectionEnded(connection); })) {
    return;
  }
  ComboBox1->setEnabled(false);
  emit PortConnected(port);
}

void TForm1::LinkDisconnected() {
  ++FDisconnections;
  setWindowTitle("Tessaloom");
  ResetControls();
  // The connection's end left A to E off, whatever the button showed.
  ShowStarted(false);
  Button2->setText("Connect");
  Button2->setProperty("Tag", 0);
  Panel2->SetEnabled(false);
  ComboBox1->setEnabled(true);
  emit Disconnected();
}

void TForm1::ResetControls() {
  static constexpr std::array<TChannelStart, 8> starts = ChannelStarts();
  for (std::size_t i = 0; i < FChannels.size(); ++i) {
    FChannels[i].OnOff->SetStateOn(starts[i].On);
  }
  // Each slider that moves raises its change event; the link is disconnected
  // by now, so that only brings its record of power levels in line.
  for (std::size_t i = 0; i < FChannels.size(); ++i) {
    FChannels[i].Power->SetValue(starts[i].Slider);
  }
  for (std::size_t i = 0; i < FChannels.size(); ++i) {
    FChannels[i].Direction->SetStateOn(starts[i].DirectionOn);
  }
}

void TForm1::LinkError(std::uint8_t code) {
  emit ErrorRaised(code);
  if (!IsForTheUser(code)) {
    return;
  }
  QString text = QString::fromUtf8(ErrorTexts[code]);
  std::string why;
  if (code == ecOpen && ExplainPortFailure) {
    why = ExplainPortFailure(FPort.LastFailure());
  } else if (code == ecNoContact) {
    const std::string port =
        FLink ? QString::fromStdString(FLink->PortName()).trimmed().toStdString() : std::string();
    why = NoContactWords(FContactMade, port);
    if (!FContactMade && ExplainNoAnswer) {
      if (const std::string more = ExplainNoAnswer(port); !more.empty()) {
        why += "\n" + more;
      }
    }
    FContactMade = false;
  }
  if (!why.empty()) {
    // Names in it come from outside: a process, a link, a device.
    why = ShownLines(why);
    std::string line = why;
    std::replace(line.begin(), line.end(), '\n', ' ');
    std::fprintf(stderr, "tessaloom: %s: %s\n", ErrorTexts[code], line.c_str());
    std::fflush(stderr);
    text += "\n\n" + QString::fromStdString(why);
  }
  ShowMessage(this, text);
}

void TForm1::Switch() {
  auto* Sender = qobject_cast<TPictureSwitch*>(sender());
  if (!Sender || !FLink) {
    return;
  }
  const std::uint8_t mask = MaskOf(Sender->Tag());
  if (Sender->StateOn()) {
    FLink->OutputsOn(mask);
  } else {
    FLink->OutputsOff(mask);
  }
}

void TForm1::FwdBwd() {
  auto* Sender = qobject_cast<TPictureSwitch*>(sender());
  if (!Sender || !FLink) {
    return;
  }
  // On (arrow right) is direction value 1, as the start-up commands give B
  // and E, whose switches start on.
  FLink->SetDirections(MaskOf(Sender->Tag()), Sender->StateOn() ? 1 : 0);
}

void TForm1::RxSlider1Change() {
  auto* Sender = qobject_cast<TPictureSlider*>(sender());
  if (!Sender || !FLink) {
    return;
  }
  // Positions 0..7 are power levels 1..8: a slider never switches off.
  FLink->SetPower(MaskOf(Sender->Tag()), static_cast<std::uint8_t>((Sender->Value() & 7) + 1));
}

void TForm1::Start() {
  if (!FLink) {
    return;
  }
  const std::uint64_t connection = FDisconnections;
  const bool start = StaticText1->Caption() == "Start";
  ShowStarted(start);
  // The window stays as the reset left it if the connection ends meanwhile.
  if (!SwitchStartedOutputs(*FLink, start, [&] { return !ConnectionEnded(connection); })) {
    return;
  }
  for (int output = 0; output < StartedOutputs; ++output) {
    FChannels[static_cast<std::size_t>(output)].OnOff->SetStateOn(start);
  }
}

void TForm1::ShowStarted(bool started) {
  if (started) {
    StaticText1->SetCaption("Stop");
    StaticText1->SetBevelInner(TStaticTextButton::bvLowered);
    StaticText1->SetColor(clMaroon);
  } else {
    StaticText1->SetCaption("Start");
    StaticText1->SetColor(clGreen);
    StaticText1->SetBevelInner(TStaticTextButton::bvRaised);
  }
}

void TForm1::Lock() {
  const bool lock = StaticText2->Caption() == "Lock";
  if (lock) {
    StaticText2->SetCaption("Unlock");
    StaticText2->SetBevelInner(TStaticTextButton::bvLowered);
    StaticText2->SetColor(clOrange);
  } else {
    StaticText2->SetCaption("Lock");
    StaticText2->SetColor(clHeader);
    StaticText2->SetBevelInner(TStaticTextButton::bvRaised);
  }
  // The sliders, then the on/off switches, then the direction switches.
  for (const TChannel& c : FChannels) {
    c.Power->setEnabled(!lock);
  }
  for (const TChannel& c : FChannels) {
    c.OnOff->setEnabled(!lock);
  }
  for (const TChannel& c : FChannels) {
    c.Direction->setEnabled(!lock);
  }
}
