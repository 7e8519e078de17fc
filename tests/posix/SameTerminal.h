#pragma once

#include <gtest/gtest.h>
#include <termios.h>

// The terminal as the program found it: every flag, the speed and the read
// timing, whatever raw mode changed meanwhile.
inline void ExpectSameTerminal(const struct termios& want, const struct termios& got) {
  EXPECT_EQ(got.c_iflag, want.c_iflag);
  EXPECT_EQ(got.c_oflag, want.c_oflag);
  EXPECT_EQ(got.c_cflag, want.c_cflag);
  EXPECT_EQ(got.c_lflag, want.c_lflag);
  EXPECT_EQ(cfgetospeed(&got), cfgetospeed(&want));
  EXPECT_EQ(cfgetispeed(&got), cfgetispeed(&want));
  EXPECT_EQ(got.c_cc[VMIN], want.c_cc[VMIN]);
  EXPECT_EQ(got.c_cc[VTIME], want.c_cc[VTIME]);
}
