#pragma once

#include "LD70909.h"
#include "PortChoice.h"
#include "SensorModel.h"
#include "StartingState.h"
#include "ui_Main.h"

#include <QMainWindow>
#include <QRect>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TSensorWindow;

// The controls of one output's column, A to H.
struct TChannel {
  TPictureSwitch* OnOff = nullptr;
  TPictureSwitch* Direction = nullptr;
  TPictureSlider* Power = nullptr;
};

// Where one column's controls stand when the window opens and after every
// disconnection: A to E as the commands sent on connecting set the box.
struct TChannelStart {
  bool On = false;
  bool DirectionOn = false; // arrow right: direction value 1
  int Slider = 7;           // the power level less one
};

// A to E from the link's starting outputs, F to H the controls' defaults.
constexpr std::array<TChannelStart, 8> ChannelStarts() {
  std::array<TChannelStart, 8> starts{};
  for (const TStartingOutput& s : StartingOutputs) {
    starts[s.Output] = {false, s.Direction == 1, s.Power - 1};
  }
  return starts;
}

// The main window: the header with the port selector and the connect button,
// and eight channel columns, each with an on/off switch, a direction switch
// and a power slider. The controls are public members named as in the layout.
//
// Ending while a nested loop runs. A message box or a file dialog runs an
// event loop of its own, and a signal that ends the program may be handled
// there: it closes the window, which drops the link (all off first, while
// connected) under the handler that opened the box, which may itself have
// been called from inside the link. The window object is never
// deleted while the event loop runs, only its link, and the link survives
// its own destruction inside an event it raises. So a handler of the window,
// after any call that can run a nested loop (a call into the link, whose
// events show boxes; ShowMessage; a dialog), checks FLink again, and
// ConnectionEnded if it goes on with the same connection, before it touches
// the link or the state the connection set up; the sensor window's
// handlers do the same with Link(). Nothing runs a loop inside the link's
// destructor.
class TForm1 : public QMainWindow, public Ui::Form1 {
  Q_OBJECT

public:
  // The link's port, clock, timers and receive watches come from whoever
  // builds the window (app/, or a test) and must outlive it.
  TForm1(TSerialPort& port, TTickClock& clock, TTimerFactory& timers, TReceiveWatchFactory& watches,
         QWidget* parent = nullptr);
  ~TForm1() override;

  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  // Why the port could not be opened and what to do, on lines of their own,
  // shown under "Could not open serial port" and written to standard error
  // as one line. Set by whoever builds the window; unset, the box shows the
  // short text alone.
  std::function<std::string(const TPortFailure&)> ExplainPortFailure;
  // Said under "No contact" when the box never answered on the port of this
  // name, on one line, such as where a simulator publishes the name instead;
  // empty or unset for nothing more.
  std::function<std::string(const std::string& port)> ExplainNoAnswer;

  // The link the window drives; null once the window has been closed.
  TLDInterface* Link() const { return FLink.get(); }
  // The columns A to H, from the designer's controls.
  const std::array<TChannel, 8>& Channels() const { return FChannels; }
  // The live view of the inputs, made the first time it is asked for; null
  // until then.
  TSensorWindow* SensorWindow() const { return FSensorWindow; }

  // Puts `name` in the port selector in place of its starting text, as a
  // launcher asks for; the next Connect opens it.
  void SetStartingPort(const QString& name);
  // Offers these after COM1 to COM6, each with its details beside it, in
  // place of those offered before; the selector's text stays as it is.
  void SetPortChoices(const std::vector<TPortChoice>& choices);
  // Whether someone watches the sensors: then the link reads each frame as
  // it comes, otherwise in batches, which wake the program far less often.
  void SetSensorsWatched(bool watched);

signals:
  // A connection has been made on the port of this name.
  void PortConnected(const QString& name);
  // Raised from the link's handlers, for views of the link's state that must
  // leave the link's events to this window.
  void Connected();
  void Disconnected();
  void ErrorRaised(std::uint8_t code);
  // The link has decoded a new frame, 50 a second at most.
  void DataArrived();

public slots:
  void Button2Click();
  void ComboSwitch();
  void ShowSensors();
  void Switch();
  void FwdBwd();
  void RxSlider1Change();
  void Start();
  void Lock();

protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void FormCreate();
  void FormDestroy();
  void LinkError(std::uint8_t code);
  void LinkConnected();
  void LinkDisconnected();
  void ResetControls();
  // "Stop" on maroon while A to E run, "Start" on green while they are off.
  void ShowStarted(bool started);
  void FeedSensorModel();
  // Opens at its place where the screen allows it, else wholly on it.
  void PlaceOnScreen();
  // Whether a connection has ended since `disconnections` was read: a
  // message box opened by a command runs a nested event loop, and a lost
  // contact handled there resets the window under the running handler.
  // Closing the window meanwhile ends it too, and drops the link.
  bool ConnectionEnded(std::uint64_t disconnections) const {
    return !FLink || FDisconnections != disconnections;
  }

  TSerialPort& FPort;
  TTickClock& FClock;
  TTimerFactory& FTimers;
  TReceiveWatchFactory& FWatches;
  std::unique_ptr<TLDInterface> FLink;
  std::array<TChannel, 8> FChannels;
  TSensorModel FSensorModel;
  std::uint64_t FDisconnections = 0;
  bool FDropping = false; // the link's destructor runs
  // Whether the box answered since "Connect" was last asked for: "No
  // contact" then means contact was lost, not that the box never answered.
  bool FContactMade = false;
  bool FPlaced = false;
  bool FFocusShown = false; // the focus has been shown since the first activation
  // The window's size (all of it client area) and the channel area's place,
  // as designed.
  QSize FDesignedArea;
  QPoint FDesignedChannels;
  // Whether the sensor window is shown, so that the link reads frame by frame.
  bool FSensorsWatched = false;
  // A top-level window of its own, so that the keyboard reaches both where
  // a compositor focuses the last child of a window clicked; deleted here.
  TSensorWindow* FSensorWindow = nullptr;
  bool FSensorsShown = false; // whether it has been open before
};

// The frame rectangle a window asking for `frame` gets on a screen whose
// available area is `available`: where it asked if it fits there, otherwise
// moved, and if need be made smaller, so that all of it is on that area.
QRect FitOnScreen(const QRect& frame, const QRect& available);

// Lets a sans-serif that is installed stand in for the layout's Windows fonts.
void InstallFontSubstitutes();
