#pragma once

// The cable pulled under a connected link and put back, as every suite that
// runs a box tries it. How the box is unplugged and plugged in, and how the
// link comes to see the silence, are the suite's own.

#include "LD70909.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

struct TUnplugSteps {
  // Pulls the cable; returns once the box has.
  std::function<void()> Unplug;
  // Lets the link find the silence that follows.
  std::function<void()> LoseContact;
  // Puts the cable back; returns the new terminal's path once the box is there.
  std::function<std::string()> Plug;
};

// From a connected link whose events are logged in events: the alias goes
// with the cable; the link ends the connection as a lost contact and fails at
// once to connect by the withdrawn name; plugged in again, the name leads to
// the new terminal and the link connects.
inline void UnplugAndPlug(TLDInterface& link, const std::vector<std::string>& events,
                          const std::string& alias, const TUnplugSteps& steps) {
  ASSERT_TRUE(link.Connected());
  const std::size_t before = events.size();
  const auto since = [&] {
    return std::vector<std::string>(events.begin() + static_cast<std::ptrdiff_t>(before),
                                    events.end());
  };
  steps.Unplug();
  struct stat info {};
  EXPECT_NE(lstat(alias.c_str(), &info), 0) << "alias left behind";

  steps.LoseContact();
  EXPECT_FALSE(link.Connected());
  EXPECT_EQ(since(), (std::vector<std::string>{"disconnect", "error 1"}));

  // The name goes with the cable: the next try fails at once.
  link.Connect();
  EXPECT_FALSE(link.Connected());
  EXPECT_EQ(since(), (std::vector<std::string>{"disconnect", "error 1", "error 0"}));

  const std::string path = steps.Plug();
  std::error_code error;
  EXPECT_EQ(std::filesystem::read_symlink(alias, error).string(), path) << error.message();
  link.Connect();
  EXPECT_TRUE(link.Connected());
  EXPECT_EQ(since(), (std::vector<std::string>{"disconnect", "error 1", "error 0", "connect"}));
}
