#include "Composition.h"

#include <QSettings>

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

  RefreshPorts();
  WatchAliasDirs();
  connect(&FAliasDirs, &QFileSystemWatcher::directoryChanged, this, [this] {
    WatchAliasDirs();
    RefreshPorts();
  });
  FDeviceNotifier = std::make_unique<TQtReadinessNotifier>(FDevices.Readiness(), [this] {
    if (FDevices.TakeEvents()) {
      RefreshPorts();
    }
  });
}

void TPanelProgram::WatchAliasDirs() {
  // The ports directories and those above them, which the first simulator
  // makes: whichever exist now and are the user's alone.
  for (const std::string& dir : PortAliasDirectories()) {
    const QString path = QString::fromStdString(dir);
    if (!FAliasDirs.directories().contains(path)) {
      FAliasDirs.addPath(path);
    }
  }
}

void TPanelProgram::RefreshPorts() {
  FWindow->SetPortChoices(PortChoices(FDeviceRoot));
}
