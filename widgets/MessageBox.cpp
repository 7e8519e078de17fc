#include "MessageBox.h"

#include "Accessible.h"
#include "BreakableText.h"

#include <QApplication>
#include <QClipboard>
#include <QIcon>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

namespace {

std::function<void(const QString&)>& Hook() {
  static std::function<void(const QString&)> hook;
  return hook;
}

// A message box settles its size only as it is shown, so it is centred there.
class TCentredMessageBox : public QMessageBox {
public:
  using QMessageBox::QMessageBox;

protected:
  void showEvent(QShowEvent* event) override {
    QMessageBox::showEvent(event);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      QRect frame = frameGeometry();
      frame.moveCenter(screen->availableGeometry().center());
      move(frame.topLeft());
    }
  }
};

} // namespace

void ShowMessage(QWidget* owner, const QString& text) {
  if (const auto hook = Hook()) {
    hook(text);
    return;
  }
  InstallAccessibleControls();
  // The pointer guards against the owner, and the box with it, going away
  // while the box runs its own event loop.
  QPointer<TCentredMessageBox> box = new TCentredMessageBox(owner ? owner->window() : nullptr);
  box->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                      Qt::WindowCloseButtonHint);
  // Before it is shown, so that assistive tools hear of it as modal.
  box->setWindowModality(Qt::ApplicationModal);
  box->setWindowTitle(QGuiApplication::applicationDisplayName());
  box->setIcon(QMessageBox::NoIcon);
  // Never read as rich text: a name in it could carry markup.
  box->setTextFormat(Qt::PlainText);
  // Long port names and paths wrap too, in place of running past the edge.
  box->setText(BreakableText(text));
  QPushButton* ok = box->addButton(QMessageBox::Ok);
  // Some styles put a tick on standard buttons; the box shows text alone.
  ok->setIcon(QIcon());
  box->setDefaultButton(ok);
  box->setEscapeButton(ok);
  // What is copied from the box (Ctrl+C, its text selected) is the text as
  // given, without the places where long words may break: a port name or
  // path pasted from it must work.
  if (QClipboard* clipboard = QGuiApplication::clipboard()) {
    QObject::connect(clipboard, &QClipboard::dataChanged, box, [clipboard] {
      QString copied = clipboard->text();
      if (copied.contains(BreakPlace)) {
        clipboard->setText(copied.remove(BreakPlace));
      }
    });
  }
  box->exec();
  delete box.data();
}

void SetShowMessageHook(std::function<void(const QString&)> hook) {
  Hook() = std::move(hook);
}
