#pragma once

#include <string>

// Makes RuntimePortsDir()/name a symlink to target (an absolute path), so that
// DevicePathForPort(name) finds it. Creates the directories with mode 0700 and
// refuses to use them when they are not the user's own or others may write to
// them. The process holds a lock on RuntimePortsDir()/.name.lock from then on,
// until RemovePortAlias or its end: the alias counts only while it does. An
// alias whose publisher has ended is replaced atomically; one that another
// running process holds is not. The name must not be empty, ".", "..", or
// hold "/" or NUL. On failure returns false and says why in error.
bool PublishPortAlias(const std::string& name, const std::string& target, std::string& error);

// Removes RuntimePortsDir()/name if it is a symlink, and when target is not
// empty only while the link still leads to target, so that an alias that a
// later publisher has put in its place survives. Releases this process's lock
// on the name.
void RemovePortAlias(const std::string& name, const std::string& target = {});
