#include "QtReceiveWatch.h"

#include "DescriptorSource.h"
#include "DescriptorWait.h"
#include "QtTimer.h"

#include <QAbstractEventDispatcher>
#include <QSocketNotifier>

#if TESSALOOM_GLIB_WATCH
#include <algorithm>
#include <cstdint>
#include <glib.h>
#include <vector>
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

// What the main context's last wait was given and found, recorded by the poll
// function the first GLib watch puts in front of the context's own.
struct TLoopWait {
  GPollFunc Poll = nullptr;
  std::vector<GPollFD> Fds;
  gint64 Deadline = 0; // monotonic us; G_MAXINT64 when it could wait for ever
  int Depth = 0;       // g_main_depth() of the loop that waited
  int Ready = 0;       // what poll returned
  std::uint64_t Waits = 0;
};
TLoopWait gWait;

gint RecordingPoll(GPollFD* fds, guint count, gint timeout) {
  const gint64 start = g_get_monotonic_time();
  const gint ready = gWait.Poll(fds, count, timeout);
  gWait.Fds.assign(fds, fds + count);
  gWait.Deadline = timeout < 0 ? G_MAXINT64 : start + gint64(timeout) * 1000;
  gWait.Depth = g_main_depth();
  gWait.Ready = ready;
  ++gWait.Waits;
  return ready;
}

// A line that has bytes again before anything else stirs is served from
// within the watch's own dispatch: it waits on the loop's descriptors itself
// until the loop's next deadline, and goes back to the loop as soon as any
// other descriptor or a posted event stirs, a TQtTimer changes, a handler
// runs a loop of its own, or this long has passed. At 50 frames a second
// that saves the loop's full turn (prepare, check and dispatch of every
// source, and Qt's own round) for most frames. A timer started some other
// way by a handler may come up to this much late.
constexpr gint64 kLongestServeUs = 500'000;

// The same watch as a source of its own on the GLib main context that Qt's
// event loop runs. A frame then costs the read, and now and then the loop's
// turn, without an event sent through the application's notify and a
// signal: at 50 frames a second that was a third of the program's time on
// the CPU.
class TGlibReceiveWatch : public TReceiveWatch {
public:
  TGlibReceiveWatch(const TDescriptorSource* source, GMainContext* context)
      : FSource(source), FContext(context) {
    if (!gWait.Poll) {
      gWait.Poll = g_main_context_get_poll_func(FContext);
      g_main_context_set_poll_func(FContext, &RecordingPoll);
    }
  }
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
    auto* own = static_cast<TSource*>(source);
    const int fd = own->Watch->FFd;
    if (!OnlyThisStirred(fd)) {
      CallHandler(own->Watch->FHandler);
      return G_SOURCE_CONTINUE;
    }
    std::vector<pollfd> fds(gWait.Fds.size());
    for (std::size_t i = 0; i < fds.size(); ++i)
      fds[i] = {gWait.Fds[i].fd, static_cast<short>(gWait.Fds[i].events), 0};
    // Kept from one busy spell to the next: most of the set stays the same.
    static TDescriptorWait wait;
    wait.Begin(fds.data(), fds.size());
    const gint64 end = std::min(gWait.Deadline, g_get_monotonic_time() + kLongestServeUs);
    for (;;) {
      const std::uint64_t waits = gWait.Waits;
      const std::uint64_t timers = QtTimerChanges();
      CallHandler(own->Watch->FHandler);
      if (!own->Watch || own->Watch->FFd != fd || gWait.Waits != waits ||
          QtTimerChanges() != timers)
        return G_SOURCE_CONTINUE;
      const gint64 left = end - g_get_monotonic_time();
      if (left <= 0)
        return G_SOURCE_CONTINUE;
      // Descriptors stay ready until read: whatever stirs here is found again
      // by the loop's own wait.
      const int ready = wait.Wait(int((left + 999) / 1000));
      if (ready != 1 || !ReadyAlone(fds, fd))
        return G_SOURCE_CONTINUE;
    }
  }

  // The outermost loop's last wait ended for this descriptor's bytes alone,
  // and before any deadline.
  static bool OnlyThisStirred(int fd) {
    return g_main_depth() == 1 && gWait.Depth == 0 && gWait.Ready == 1 &&
           gWait.Deadline > g_get_monotonic_time() && ReadyAlone(gWait.Fds, fd);
  }
  // GPollFD or pollfd: the first descriptor with anything to say is this one,
  // with bytes to read and nothing else.
  template <typename TFd> static bool ReadyAlone(const std::vector<TFd>& fds, int fd) {
    for (const TFd& p : fds) {
      if (p.revents != 0)
        return p.fd == fd && p.revents == G_IO_IN;
    }
    return false;
  }

  void Drop() {
    if (!FGSource)
      return;
    FGSource->Watch = nullptr;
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
