#include "Composition.h"

#include <QSettings>
#include <QTimer>

namespace {

// ${XDG_CONFIG_HOME:-~/.config}/tessaloom/tessaloom.conf
QSettings Settings() {
  return QSettings(QSettings::NativeFormat, QSettings::UserScope, "tessaloom", "tessaloom");
}

} // namespace

QString RememberedPort() {
  return Settings().value("port").toString();
}

TPanelProgram::TPanelProgram(std::string deviceRoot)
    : FDeviceRoot(std::move(deviceRoot)),
      FWindow(std::make_unique<TForm1>(FPort, FClock, FTimers, FWatches)) {
  FWindow->ExplainPortFailure = PortFailureText;
  FWindow->ExplainNoAnswer = NoAnswerHint;
  if (const QString port = RememberedPort(); !port.isEmpty()) {
    FWindow->SetStartingPort(port);
  }
  connect(FWindow.get(), &TForm1::PortConnected, this,
          [](const QString& name) { Settings().setValue("port", name); });

  FDeviceNotifier = std::make_unique<TQtReadinessNotifier>(FDevices.Readiness(), [this] {
    if (FDevices.TakeEvents()) {
      RefreshPorts();
    }
  });
  StartWatchingPorts();
  connect(FWindow.get(), &TForm1::Connected, this, [this] { StopWatchingPorts(); });
  // Not inside the link's disconnection, which reading the directories
  // would hold up; and not at all if it has connected again meanwhile.
  connect(FWindow.get(), &TForm1::Disconnected, this, [this] {
    QTimer::singleShot(0, this, [this] {
      if (!FWindow->Link() || !FWindow->Link()->Connected()) {
        StartWatchingPorts();
      }
    });
  });
}

void TPanelProgram::StartWatchingPorts() {
  if (FWatchingPorts) {
    return;
  }
  FWatchingPorts = true;
  // What came and went meanwhile is found by looking again.
  FDevices.TakeEvents();
  FDeviceNotifier->SetEnabled(true);
  FAliasDirs = std::make_unique<QFileSystemWatcher>();
  WatchAliasDirs();
  connect(FAliasDirs.get(), &QFileSystemWatcher::directoryChanged, this, [this] {
    WatchAliasDirs();
    RefreshPorts();
  });
  RefreshPorts();
}

void TPanelProgram::StopWatchingPorts() {
  if (!FWatchingPorts) {
    return;
  }
  FWatchingPorts = false;
  FDeviceNotifier->SetEnabled(false);
  // The watcher may be the one whose signal runs.
  FAliasDirs.release()->deleteLater();
}

void TPanelProgram::WatchAliasDirs() {
  // The ports directories and those above them, which the first simulator
  // makes: whichever exist now and are the user's alone.
  for (const std::string& dir : PortAliasDirectories()) {
    const QString path = QString::fromStdString(dir);
    if (!FAliasDirs->directories().contains(path)) {
      FAliasDirs->addPath(path);
    }
  }
}

void TPanelProgram::RefreshPorts() {
  FWindow->SetPortChoices(PortChoices(FDeviceRoot));
}
