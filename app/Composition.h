#pragma once

#include "Main.h"
#include "QtReceiveWatch.h"
#include "QtTimer.h"
#include "SerialBackend.h"

#include <memory>

// The one place that builds the window program: the system's serial port
// and clock, timers and receive watches on Qt's event loop, and the window
// that hands them to its link. Members go in reverse order, the window
// first: the link's destructor still writes to the port.
class TPanelProgram {
public:
  TPanelProgram();
  TPanelProgram(const TPanelProgram&) = delete;
  TPanelProgram& operator=(const TPanelProgram&) = delete;

  TForm1& Window() { return *FWindow; }

private:
  TSystemSerialPort FPort;
  TSystemClock FClock;
  TQtTimerFactory FTimers;
  TQtReceiveWatchFactory FWatches;
  std::unique_ptr<TForm1> FWindow;
};
