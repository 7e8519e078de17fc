#pragma once

#include <string>

// A program that publishes a port name in a ports directory holds an flock
// on dir/.name.lock beside the alias for as long as it runs; the alias counts
// only while it does. The publishing side is the simulator's; this is what
// the readers of the name need.
std::string AliasLockPath(const std::string& dir, const std::string& name);
// Whether the program that published dir/name still runs (this process
// included, as flock locks belong to the open file, not the process).
bool PublisherRuns(const std::string& dir, const std::string& name);
