#pragma once

#include <cstddef>
#include <poll.h>
#include <sys/epoll.h>
#include <vector>

// Waits on one set of descriptors time after time, for code that waits on
// another loop's behalf: the set is registered with the kernel (epoll) for a
// run of waits, so that each wait costs the same however many descriptors
// it holds, and the registration is kept from one run to the next for the
// descriptors the runs share. Where the kernel refuses one of them (a regular
// file, say) the run waits with poll(2) instead.
class TDescriptorWait {
public:
  TDescriptorWait() = default;
  ~TDescriptorWait();
  TDescriptorWait(const TDescriptorWait&) = delete;
  TDescriptorWait& operator=(const TDescriptorWait&) = delete;

  // Starts a run on fds, which must stay as they are (the array and the
  // descriptors open) until the run's last Wait; negative descriptors are
  // left out. A descriptor may have been closed and its number given to
  // another file since the last run.
  void Begin(pollfd* fds, std::size_t count);
  // Waits up to timeoutMs (-1: for ever) as poll(2) on the run's set would,
  // and fills in its revents. Returns how many are ready, 0 on time-out, -1
  // on an error (errno set).
  int Wait(int timeoutMs);

private:
  bool Register(const pollfd* fds, std::size_t count);
  void Close();

  int FEpoll = -1;
  bool FUsePoll = false;
  pollfd* FFds = nullptr;
  std::size_t FCount = 0;
  // The descriptors registered now.
  std::vector<int> FRegistered;
  std::vector<epoll_event> FEvents;
};
