#include "Reach.h"

#include "Accessible.h"
#include "KeysAndTips.h"
#include "SensorWindow.h"

#include <QChar>

void MakeReachable(TForm1& form) {
  TPicture* const badge[8] = {form.Image1, form.Image2, form.Image3, form.Image4,
                              form.Image5, form.Image6, form.Image7, form.Image8};
  // The columns' backgrounds, A to H.
  QFrame* const column[8] = {form.Shape5,  form.Shape31, form.Shape32, form.Shape33,
                             form.Shape30, form.Shape24, form.Shape25, form.Shape23};
  for (int i = 0; i < 8; ++i) {
    const QString letter(QChar('A' + i));
    const TChannel& channel = form.Channels()[static_cast<std::size_t>(i)];
    channel.OnOff->setAccessibleName("Output " + letter);
    channel.Direction->setAccessibleName("Direction of " + letter);
    // The pictures: an arrow pointing right while on, left while off.
    channel.Direction->SetTextOn("right");
    channel.Direction->SetTextOff("left");
    channel.Power->setAccessibleName("Power of " + letter);
    // Positions 0 to 7 send power 1 to 8: the power is what is told.
    channel.Power->SetShownOffset(1);
    badge[i]->setAccessibleName(letter);
    column[i]->setAccessibleName("Output " + letter);
  }
  form.Panel2->setAccessibleName("Outputs");
  // The mark and the lettering are one logo; the lettering, unnamed, is
  // left out.
  form.Image13->setAccessibleName("Logo");
  form.StaticText1->SetTextOn("A to E running");
  form.StaticText1->SetTextOff("A to E stopped");
  form.StaticText2->SetTextOn("locked");
  form.StaticText2->SetTextOff("unlocked");

  // Queued, so that connecting (which waits for the box) runs outside the
  // key's delivery.
  QObject::connect(form.ComboBox1, &TPortSelector::Enter, form.Button2, &QPushButton::click,
                   Qt::QueuedConnection);
  PressOnReturn(form.Button2);
  PressOnReturn(form.Button3);

  const auto connectedPort = [&form]() -> QString {
    if (form.Button2->property("Tag").toInt() != 1 || !form.Link()) {
      return {};
    }
    return QString::fromStdString(form.Link()->PortName()).trimmed();
  };
  SetLiveToolTip(form.Button2, [&form, connectedPort] {
    const QString port = connectedPort();
    return form.Button2->text() + ": " +
           (port.isEmpty() ? "not connected" : "connected to " + port);
  });
  SetLiveToolTip(form.ComboBox1, [&form] { return "Port: " + form.ComboBox1->currentText(); });
  SetLiveToolTip(form.Button3, [&form] {
    const bool shown = form.SensorWindow() && form.SensorWindow()->isVisible();
    return QString("Sensors: ") + (shown ? "shown" : "not shown");
  });

  // The button's new caption is not spoken (Qt 6.4 and Orca 43), so it is
  // said; a failure to connect is said by its message box.
  QObject::connect(&form, &TForm1::PortConnected, &form,
                   [&form](const QString& port) { Say(&form, "Connected to " + port); });
  QObject::connect(&form, &TForm1::Disconnected, &form, [&form] { Say(&form, "Disconnected"); });
}
