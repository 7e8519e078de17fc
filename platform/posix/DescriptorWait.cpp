#include "DescriptorWait.h"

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
}

void TDescriptorWait::Begin(pollfd* fds, std::size_t count) {
  Close();
  FFds = fds;
  FCount = count;
  FEpoll = epoll_create1(EPOLL_CLOEXEC);
  for (std::size_t i = 0; FEpoll >= 0 && i < count; ++i) {
    if (fds[i].fd < 0)
      continue;
    epoll_event event{};
    event.events = EpollEvents(fds[i].events);
    event.data.u64 = i;
    // A descriptor listed twice is watched once, for its first listing.
    if (epoll_ctl(FEpoll, EPOLL_CTL_ADD, fds[i].fd, &event) != 0 && errno != EEXIST)
      Close();
  }
}

int TDescriptorWait::Wait(int timeoutMs) {
  for (std::size_t i = 0; i < FCount; ++i)
    FFds[i].revents = 0;
  if (FEpoll < 0)
    return poll(FFds, FCount, timeoutMs);

  epoll_event events[16];
  const int got = epoll_wait(FEpoll, events, 16, timeoutMs);
  if (got <= 0)
    return got;
  int ready = 0;
  for (int i = 0; i < got; ++i) {
    const std::size_t at = events[i].data.u64;
    if (at < FCount && FFds[at].revents == 0) {
      FFds[at].revents = PollEvents(events[i].events);
      ++ready;
    }
  }
  return ready;
}
