#include "Reach.h"

#include "ui_Main.h"

#include <QChar>

void MakeReachable(Ui::Form1& form) {
  TPictureSwitch* const onOff[8] = {form.RxSwitch1, form.RxSwitch2, form.RxSwitch3, form.RxSwitch4,
                                    form.RxSwitch5, form.RxSwitch6, form.RxSwitch7, form.RxSwitch8};
  TPictureSwitch* const direction[8] = {form.RxSwitch9,  form.RxSwitch10, form.RxSwitch11,
                                        form.RxSwitch12, form.RxSwitch13, form.RxSwitch14,
                                        form.RxSwitch15, form.RxSwitch16};
  TPictureSlider* const power[8] = {form.RxSlider1, form.RxSlider2, form.RxSlider3, form.RxSlider4,
                                    form.RxSlider5, form.RxSlider6, form.RxSlider7, form.RxSlider8};
  TPicture* const badge[8] = {form.Image1, form.Image2, form.Image3, form.Image4,
                              form.Image5, form.Image6, form.Image7, form.Image8};
  for (int i = 0; i < 8; ++i) {
    const QString letter(QChar('A' + i));
    onOff[i]->setAccessibleName("Output " + letter);
    direction[i]->setAccessibleName("Direction of " + letter);
    // The pictures: an arrow pointing right while on, left while off.
    direction[i]->SetTextOn("right");
    direction[i]->SetTextOff("left");
    power[i]->setAccessibleName("Power of " + letter);
    power[i]->setAccessibleDescription("Steps 0 to 7, for power 1 to 8");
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
