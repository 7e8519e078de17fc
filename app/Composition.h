#pragma once

#include "Main.h"
#include "Platform.h"
#include "QtReadiness.h"
#include "QtReceiveWatch.h"
#include "QtTimer.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <memory>
#include <string>

// The one place that builds the window program: the system's serial port
// and clock, timers and receive watches on Qt's event loop, and the window
// that hands them to its link. Members go in reverse order, the window
// first: the link's destructor still writes to the port.
//
// It also gives the window what it cannot find out on its own: why a port
// could not be opened, the serial devices and aliases of this machine (again
// whenever udev reports a tty coming or going, or an alias directory
// changes, as when a simulator starts or ends; not while connected, when the
// selector is locked and these watches would only wake the program), and the
// port that last
// connected, kept in ~/.config/tessaloom/tessaloom.conf and put in the
// selector at the next start.
class TPanelProgram : public QObject {
  Q_OBJECT

public:
  // deviceRoot goes before /sys and /dev, for a test's fake tree.
  explicit TPanelProgram(std::string deviceRoot = {});
  TPanelProgram(const TPanelProgram&) = delete;
  TPanelProgram& operator=(const TPanelProgram&) = delete;

  TForm1& Window() { return *FWindow; }
  // Offers the devices and aliases there are now.
  void RefreshPorts();
  // The alias directories watched for changes; none while connected.
  QStringList WatchedDirs() const { return FAliasDirs ? FAliasDirs->directories() : QStringList(); }
  // Whether devices and aliases are followed: while disconnected.
  bool WatchingPorts() const { return FWatchingPorts; }

private:
  void WatchAliasDirs();
  void StartWatchingPorts();
  void StopWatchingPorts();

  std::string FDeviceRoot;
  TSystemSerialPort FPort;
  TSystemClock FClock;
  TQtTimerFactory FTimers;
  TQtReceiveWatchFactory FWatches;
  TDeviceWatch FDevices;
  std::unique_ptr<TQtReadinessNotifier> FDeviceNotifier;
  // Made afresh at every disconnection: Qt keeps its inotify descriptor in
  // the loop for as long as the watcher lives.
  std::unique_ptr<QFileSystemWatcher> FAliasDirs;
  bool FWatchingPorts = false;
  std::unique_ptr<TForm1> FWindow;
};

// The port that last connected, or empty before the first connection.
QString RememberedPort();
