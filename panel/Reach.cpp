#include "Reach.h"

#include <QChar>

void MakeReachable(Ui::Form1& form, const std::array<TChannel, 8>& channels) {
  TPicture* const badge[8] = {form.Image1, form.Image2, form.Image3, form.Image4,
                              form.Image5, form.Image6, form.Image7, form.Image8};
  for (int i = 0; i < 8; ++i) {
    const QString letter(QChar('A' + i));
    const TChannel& channel = channels[static_cast<std::size_t>(i)];
    channel.OnOff->setAccessibleName("Output " + letter);
    channel.Direction->setAccessibleName("Direction of " + letter);
    // The pictures: an arrow pointing right while on, left while off.
    channel.Direction->SetTextOn("right");
    channel.Direction->SetTextOff("left");
    channel.Power->setAccessibleName("Power of " + letter);
    channel.Power->setAccessibleDescription("Steps 0 to 7, for power 1 to 8");
    badge[i]->setAccessibleName(letter);
  }
  form.Panel2->setAccessibleName("Outputs");
  form.Image13->setAccessibleName("Logo");
  form.Image14->setAccessibleName("Logo");

  // Queued, so that connecting (which waits for the box) runs outside the
  // key's delivery.
  QObject::connect(form.ComboBox1, &TPortSelector::Enter, form.Button2, &QPushButton::click,
                   Qt::QueuedConnection);
}
