#include "DescriptorWait.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <sys/epoll.h>
#include <unistd.h>

namespace {

std::uint32_t EpollEvents(short events) {
  std::uint32_t out = 0;
  if (events & POLLIN)
    out |= EPOLLIN;
  if (events & POLLPRI)
    out |= EPOLLPRI;
  if (events & POLLOUT)
    out |= EPOLLOUT;
  return out;
}

short PollEvents(std::uint32_t events) {
  short out = 0;
  if (events & EPOLLIN)
    out |= POLLIN;
  if (events & EPOLLPRI)
    out |= POLLPRI;
  if (events & EPOLLOUT)
    out |= POLLOUT;
  if (events & EPOLLERR)
    out |= POLLERR;
  if (events & EPOLLHUP)
    out |= POLLHUP;
  return out;
}

} // namespace

TDescriptorWait::~TDescriptorWait() {
  Close();
}

void TDescriptorWait::Close() {
  if (FEpoll >= 0)
    close(FEpoll);
  FEpoll = -1;
  FRegistered.clear();
}

void TDescriptorWait::Begin(pollfd* fds, std::size_t count) {
  FFds = fds;
  FCount = count;
  FUsePoll = !Register(fds, count);
}

bool TDescriptorWait::Register(const pollfd* fds, std::size_t count) {
  if (FEpoll < 0)
    FEpoll = epoll_create1(EPOLL_CLOEXEC);
  if (FEpoll < 0)
    return false;
  std::vector<int> now;
  now.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const int fd = fds[i].fd;
    if (fd < 0)
      continue;
    // A descriptor listed twice is watched once, for its first listing.
    if (std::find(now.begin(), now.end(), fd) != now.end())
      continue;
    epoll_event event{};
    event.events = EpollEvents(fds[i].events);
    event.data.u64 = i;
    // Changing fails unless this very file is registered under the number:
    // a file closed since is no longer, and one that now has its number not yet.
    if (epoll_ctl(FEpoll, EPOLL_CTL_MOD, fd, &event) != 0 &&
        epoll_ctl(FEpoll, EPOLL_CTL_ADD, fd, &event) != 0) {
      // The kernel will not watch it (a regular file): poll(2) for this run,
      // and a fresh registration for the next.
      Close();
      return false;
    }
    now.push_back(fd);
  }
  for (const int fd : FRegistered) {
    if (std::find(now.begin(), now.end(), fd) == now.end())
      epoll_ctl(FEpoll, EPOLL_CTL_DEL, fd, nullptr);
  }
  FRegistered = std::move(now);
  // Room for every descriptor at once, so that a wait reports them all.
  FEvents.resize(std::max<std::size_t>(FRegistered.size(), 1));
  return true;
}

int TDescriptorWait::Wait(int timeoutMs) {
  for (std::size_t i = 0; i < FCount; ++i)
    FFds[i].revents = 0;
  if (FUsePoll)
    return poll(FFds, FCount, timeoutMs);

  const int got = epoll_wait(FEpoll, FEvents.data(), static_cast<int>(FEvents.size()), timeoutMs);
  if (got <= 0)
    return got;
  int ready = 0;
  for (int i = 0; i < got; ++i) {
    const std::size_t at = FEvents[i].data.u64;
    if (at < FCount && FFds[at].revents == 0) {
      FFds[at].revents = PollEvents(FEvents[i].events);
      ++ready;
    }
  }
  return ready;
}
