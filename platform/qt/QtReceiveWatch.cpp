#include "QtReceiveWatch.h"

#include "DescriptorSource.h"

#include <QAbstractEventDispatcher>
#include <QSocketNotifier>

#if TESSALOOM_GLIB_WATCH
#include <glib.h>
#endif

namespace {

// Calls the handler through a copy, so that a handler which destroys its
// watch does not destroy the function while it runs.
void CallHandler(const std::function<void()>& handler) {
  if (const auto copy = handler)
    copy();
}

class TQtReceiveWatch : public TReceiveWatch {
public:
  explicit TQtReceiveWatch(const TDescriptorSource* source) : FSource(source) {}
  ~TQtReceiveWatch() override { Drop(); }
  TQtReceiveWatch(const TQtReceiveWatch&) = delete;
  TQtReceiveWatch& operator=(const TQtReceiveWatch&) = delete;

  void SetEnabled(bool enabled) override {
    FEnabled = enabled;
    // The port's descriptor as it is now: it changes with every open.
    const int fd = enabled && FSource ? FSource->Descriptor() : -1;
    if (FNotifier && FNotifier->socket() != fd)
      Drop();
    if (fd >= 0 && !FNotifier) {
      FNotifier = new QSocketNotifier(fd, QSocketNotifier::Read);
      QObject::connect(FNotifier, &QSocketNotifier::activated, [this] { CallHandler(FHandler); });
    }
    if (FNotifier)
      FNotifier->setEnabled(fd >= 0);
  }
  bool Enabled() const override { return FEnabled; }
  void SetOnReadable(std::function<void()> handler) override { FHandler = std::move(handler); }

private:
  // The notifier may be the one whose signal is running: it goes once the
  // loop is back, and says nothing meanwhile.
  void Drop() {
    if (!FNotifier)
      return;
    FNotifier->setEnabled(false);
    QObject::disconnect(FNotifier, nullptr, nullptr, nullptr);
    FNotifier->deleteLater();
    FNotifier = nullptr;
  }

  const TDescriptorSource* FSource;
  QSocketNotifier* FNotifier = nullptr;
  bool FEnabled = false;
  std::function<void()> FHandler;
};

#if TESSALOOM_GLIB_WATCH

// The same watch as a source of its own on the GLib main context that Qt's
// event loop runs. A frame then costs the loop's turn and the read, without
// an event sent through the application's notify and a signal: at 50 frames
// a second that was a third of the program's time on the CPU.
class TGlibReceiveWatch : public TReceiveWatch {
public:
  TGlibReceiveWatch(const TDescriptorSource* source, GMainContext* context)
      : FSource(source), FContext(context) {}
  ~TGlibReceiveWatch() override {
    Drop();
    g_main_context_unref(FContext);
  }
  TGlibReceiveWatch(const TGlibReceiveWatch&) = delete;
  TGlibReceiveWatch& operator=(const TGlibReceiveWatch&) = delete;

  void SetEnabled(bool enabled) override {
    FEnabled = enabled;
    const int fd = enabled && FSource ? FSource->Descriptor() : -1;
    if (fd == FFd)
      return;
    Drop();
    if (fd < 0)
      return;
    static GSourceFuncs funcs = {nullptr, nullptr, &Dispatch, nullptr, nullptr, nullptr};
    FGSource = static_cast<TSource*>(g_source_new(&funcs, sizeof(TSource)));
    FGSource->Watch = this;
    // Like Qt's own sources: a nested event loop in the handler may call
    // again, and the link turns that call away.
    g_source_set_can_recurse(FGSource, TRUE);
    // A hung-up line is announced as well, and a read then finds nothing.
    g_source_add_unix_fd(FGSource, fd, G_IO_IN);
    g_source_attach(FGSource, FContext);
    FFd = fd;
  }
  bool Enabled() const override { return FEnabled; }
  void SetOnReadable(std::function<void()> handler) override { FHandler = std::move(handler); }

private:
  struct TSource : GSource {
    TGlibReceiveWatch* Watch;
  };

  static gboolean Dispatch(GSource* source, GSourceFunc, gpointer) {
    // The handler may destroy the watch; the source lives on until the
    // loop lets go of it, and is not called again.
    CallHandler(static_cast<TSource*>(source)->Watch->FHandler);
    return G_SOURCE_CONTINUE;
  }

  void Drop() {
    if (!FGSource)
      return;
    g_source_destroy(FGSource);
    g_source_unref(FGSource);
    FGSource = nullptr;
    FFd = -1;
  }

  const TDescriptorSource* FSource;
  GMainContext* FContext;
  TSource* FGSource = nullptr;
  int FFd = -1;
  bool FEnabled = false;
  std::function<void()> FHandler;
};

#endif

} // namespace

std::unique_ptr<TReceiveWatch> TQtReceiveWatchFactory::CreateReceiveWatch(TSerialPort& port) {
  const auto* source = dynamic_cast<TDescriptorSource*>(&port);
#if TESSALOOM_GLIB_WATCH
  // Qt's GLib loop makes its context the thread's default.
  const QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
  if (dispatcher && dispatcher->inherits("QEventDispatcherGlib"))
    return std::make_unique<TGlibReceiveWatch>(source, g_main_context_ref_thread_default());
#endif
  return std::make_unique<TQtReceiveWatch>(source);
}
