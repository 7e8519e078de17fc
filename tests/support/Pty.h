#pragma once

// A pseudo-terminal pair for the tests that stand a port on one: the test
// talks on the master, a port opens the slave by its path. Only the master
// stays open unless the slave is asked for, as a box holds only its own end
// and a port would find the slave in use.

#include <pty.h>
#include <string>
#include <unistd.h>

class TPty {
public:
  // Opens a pair at once; with keepSlave the slave stays open as Slave, for
  // a child process to inherit. Without a pair, Path is empty.
  explicit TPty(bool keepSlave = false) { Open(keepSlave); }
  ~TPty() { Close(); }
  TPty(const TPty&) = delete;
  TPty& operator=(const TPty&) = delete;

  // A new pair in place of any before. False when none can be had.
  bool Open(bool keepSlave = false) {
    Close();
    Path.clear();
    if (openpty(&Master, &Slave, nullptr, nullptr, nullptr) != 0)
      return false;
    Path = ttyname(Slave);
    if (!keepSlave)
      CloseSlave();
    return true;
  }
  void CloseMaster() { CloseFd(Master); }
  void CloseSlave() { CloseFd(Slave); }
  void Close() {
    CloseSlave();
    CloseMaster();
  }

  int Master = -1;
  int Slave = -1;
  std::string Path; // the slave's, e.g. /dev/pts/3
private:
  static void CloseFd(int& fd) {
    if (fd >= 0)
      close(fd);
    fd = -1;
  }
};
