#include "PortNames.h"

#include "PortAlias.h"
#include "PortFailureText.h"
#include "TempEnvTest.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

// --- Names without aliases ----------------------------------------------------

struct TNameCase {
  const char* Label;
  std::string Name;
  std::string Path;
};

void PrintTo(const TNameCase& c, std::ostream* out) {
  *out << c.Label;
}

// No alias is made in this fixture, so the lookups fall through to the built-in mapping.
class PortNameMapping : public TTempEnvTest, public ::testing::WithParamInterface<TNameCase> {};

TEST_P(PortNameMapping, MapsToDevicePath) {
  EXPECT_EQ(DevicePathForPort(GetParam().Name), GetParam().Path);
}

// COM1 to COM256 map to ttyS with a number one lower, so COM256 gives /dev/ttyS255. COM0, COM257,
// COM01 and COM4a miss that pattern and are simply put under /dev. A name with a slash stays as
// typed, while an empty name, a dot name or one with a NUL gives no path. The s suffix matters:
// without it "COM4\0x" would end at the NUL and test plain COM4.
INSTANTIATE_TEST_SUITE_P(Names, PortNameMapping,
                         ::testing::Values(TNameCase{"Com4Upper", "COM4", "/dev/ttyS3"},
                                           TNameCase{"com4Lower", "com4", "/dev/ttyS3"},
                                           TNameCase{"cOm1Mixed", "cOm1", "/dev/ttyS0"},
                                           TNameCase{"Com10", "COM10", "/dev/ttyS9"},
                                           TNameCase{"Com256", "COM256", "/dev/ttyS255"},
                                           TNameCase{"Com257", "COM257", "/dev/COM257"},
                                           TNameCase{"Com0", "COM0", "/dev/COM0"},
                                           TNameCase{"Com01LeadingZero", "COM01", "/dev/COM01"},
                                           TNameCase{"ComWithoutNumber", "COM", "/dev/COM"},
                                           TNameCase{"ComWithSuffix", "COM4a", "/dev/COM4a"},
                                           TNameCase{"ComWithSpace", "COM 4", "/dev/COM 4"},
                                           TNameCase{"PathAsTyped", "/dev/pts/7", "/dev/pts/7"},
                                           TNameCase{"RelativePathAsTyped", "./COM4", "./COM4"},
                                           TNameCase{"TtyUSB0", "ttyUSB0", "/dev/ttyUSB0"},
                                           TNameCase{"Empty", "", ""}, TNameCase{"Dot", ".", ""},
                                           TNameCase{"DotDot", "..", ""},
                                           TNameCase{"NulInName", "COM4\0x"s, ""},
                                           TNameCase{"NulInPath", "/dev/ttyS0\0/x"s, ""}),
                         [](const auto& info) { return std::string(info.param.Label); });

// --- Where aliases are looked for --------------------------------------------

class PortDirs : public TTempEnvTest {};

TEST_F(PortDirs, FollowTheEnvironment) {
  EXPECT_EQ(RuntimePortsDir(), (Root() / "run/tessaloom/ports").string());
  EXPECT_EQ(ConfigPortsDir(), (Root() / "config/tessaloom/ports").string());

  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(ConfigPortsDir(), (Root() / "home/.config/tessaloom/ports").string());
  // A relative XDG_CONFIG_HOME is ignored, and the directory under HOME is used as if the variable
  // were unset.
  setenv("XDG_CONFIG_HOME", "relative/config", 1);
  EXPECT_EQ(ConfigPortsDir(), (Root() / "home/.config/tessaloom/ports").string());
  unsetenv("HOME");
  // With HOME gone too and XDG_CONFIG_HOME still relative, nothing is left to build on and the
  // result is empty.
  EXPECT_EQ(ConfigPortsDir(), "");

  // Without a runtime directory: one of the user's own in the temporary
  // directory.
  const std::string own = "/tessaloom-" + std::to_string(geteuid()) + "/tessaloom/ports";
  // The trailing slash must not turn up twice in the result, which is expected as "tmp" followed
  // by one slash.
  setenv("TMPDIR", (Root() / "tmp/").c_str(), 1);
  // An empty XDG_RUNTIME_DIR counts as unset, so this and the unsetenv below give the same
  // directory.
  setenv("XDG_RUNTIME_DIR", "", 1);
  EXPECT_EQ(RuntimePortsDir(), (Root() / "tmp").string() + own);
  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(RuntimePortsDir(), (Root() / "tmp").string() + own);
  unsetenv("TMPDIR");
  EXPECT_EQ(RuntimePortsDir(), "/tmp" + own);
}

// --- Alias lookup -------------------------------------------------------------

// /dev/null stands for the device: the lookup only asks for a character device.
constexpr const char* Device = "/dev/null";

fs::path MakePortsDir(const fs::path& base) {
  const fs::path ports = base / "tessaloom/ports";
  fs::create_directories(ports);
  // The umask decides what create_directories sets, and a runtime directory writable by others is
  // refused, at this level as well as at ports. Both therefore get 0700 explicitly.
  chmod((base / "tessaloom").c_str(), 0700);
  chmod(ports.c_str(), 0700);
  return ports;
}

class PortAliases : public TTempEnvTest {
protected:
  void SetUp() override {
    // The base class has to prepare Root() before directories can be made under it.
    TTempEnvTest::SetUp();
    FRuntime = MakePortsDir(Root() / "run");
    FConfig = MakePortsDir(Root() / "config");
  }

  fs::path FRuntime;
  fs::path FConfig;
};

// A runtime alias counts while its publisher runs; publishing it here makes
// this process the publisher.
void Publish(const std::string& name, const std::string& target = Device) {
  // ASSERT_TRUE returns from this helper only, so after a failed publication the calling test
  // records the failure and carries on.
  std::string error;
  ASSERT_TRUE(PublishPortAlias(name, target, error)) << error;
}

TEST_F(PortAliases, RuntimeFirstThenConfigThenPlainMapping) {
  Publish("COM4");
  fs::create_symlink(Device, FConfig / "COM4");
  fs::create_symlink(Device, FConfig / "box");
  // Both directories hold a COM4 at this point, and the runtime one wins.
  EXPECT_EQ(DevicePathForPort("COM4"), (FRuntime / "COM4").string());
  EXPECT_EQ(DevicePathForPort("box"), (FConfig / "box").string());
  // A COMn alias is found in any letter case, as the COMn mapping is; other
  // names only as typed. Spaces around a name do not count.
  EXPECT_EQ(DevicePathForPort("com4"), (FRuntime / "COM4").string());
  EXPECT_EQ(DevicePathForPort(" \tCOM4  "), (FRuntime / "COM4").string());
  // The alias is box, so BOX does not match it and falls through to the plain mapping.
  EXPECT_EQ(DevicePathForPort("BOX"), "/dev/BOX");

  // Each removal uncovers the next place in the order: first the config alias, then /dev/ttyS3.
  RemovePortAlias("COM4", Device);
  EXPECT_EQ(DevicePathForPort("COM4"), (FConfig / "COM4").string());
  fs::remove(FConfig / "COM4");
  EXPECT_EQ(DevicePathForPort("COM4"), "/dev/ttyS3");
  // A path is never an alias, even when one of that name exists.
  Publish("ttyS0");
  EXPECT_EQ(DevicePathForPort("/dev/ttyS0"), "/dev/ttyS0");
}

TEST_F(PortAliases, ConfigUnderHomeWhenXdgConfigHomeIsUnset) {
  unsetenv("XDG_CONFIG_HOME");
  const fs::path ports = MakePortsDir(Root() / "home/.config");
  // The alias is stored in lower case and asked for in upper case, so letter case is ignored on
  // the file's side too.
  fs::create_symlink(Device, ports / "com7");
  EXPECT_EQ(DevicePathForPort("COM7"), (ports / "com7").string());
}

TEST_F(PortAliases, StaleRuntimeAliasIsNotFollowed) {
  // Left behind by a simulator killed with SIGKILL: the link without its lock.
  fs::create_symlink(Device, FRuntime / "COM4");
  // The link exists but nobody holds its lock. The lookup gives no path, yet the failure still
  // says which alias was found.
  TPortLookup lookup = LookUpPort("COM4");
  EXPECT_EQ(lookup.Path, "");
  EXPECT_EQ(lookup.Failure.Fault, TPortFault::StaleAlias);
  EXPECT_EQ(lookup.Failure.Path, (FRuntime / "COM4").string());
  EXPECT_EQ(PortAliasNames(), std::vector<std::string>{});
  // A config alias of the name is used instead.
  fs::create_symlink(Device, FConfig / "COM4");
  // Staleness alone does not block the name. The Refused cases below differ: there a good config
  // alias is not used.
  EXPECT_EQ(DevicePathForPort("COM4"), (FConfig / "COM4").string());
  fs::remove(FConfig / "COM4");

  // The next publisher replaces it.
  Publish("COM4", "/dev/zero");
  // A leftover link does not stand in the way of publishing, and the new target takes its place.
  EXPECT_EQ(fs::read_symlink(FRuntime / "COM4"), "/dev/zero");
  EXPECT_EQ(DevicePathForPort("COM4"), (FRuntime / "COM4").string());
  EXPECT_EQ(PortAliasNames(), std::vector<std::string>{"COM4"});
  RemovePortAlias("COM4", "/dev/zero");
}

TEST_F(PortAliases, LiveAliasOfAnotherProcessIsFollowedAndKept) {
  // The ready pipe carries the child's result to the parent. The done pipe keeps the child alive,
  // and so its alias live, until the parent closes its end.
  int ready[2];
  int done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  const pid_t child = fork();
  if (child == 0) {
    // If the child kept this copy of the write end, its own read below would never reach end of
    // file.
    close(done[1]);
    std::string error;
    const char ok = PublishPortAlias("COM5", "/dev/zero", error) ? 1 : 0;
    [[maybe_unused]] ssize_t n = write(ready[1], &ok, 1);
    char byte = 0;
    n = read(done[0], &byte, 1);
    // Leaves without calling RemovePortAlias, so the link outlives its publisher.
    _exit(0);
  }
  char ok = 0;
  // Blocks until the child has tried to publish, so the lookup that follows cannot come too early.
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, 1);
  EXPECT_EQ(DevicePathForPort("COM5"), (FRuntime / "COM5").string());
  std::string error;
  EXPECT_FALSE(PublishPortAlias("COM5", Device, error));
  // The refusal has to tell the user which process holds the name.
  EXPECT_NE(error.find("pid " + std::to_string(child)), std::string::npos) << error;
  EXPECT_EQ(fs::read_symlink(FRuntime / "COM5"), "/dev/zero");

  // This was the last write end, so the child's read returns 0 and the child exits.
  close(done[1]);
  int status = 0;
  // Only after the child has ended is its alias certain to be stale.
  waitpid(child, &status, 0);
  // Ended without removing its alias, as after SIGKILL.
  EXPECT_EQ(LookUpPort("COM5").Failure.Fault, TPortFault::StaleAlias);
  close(ready[0]);
  close(ready[1]);
  close(done[0]);
}

TEST_F(PortAliases, ListsLiveAndConfigAliases) {
  Publish("COM4");
  fs::create_symlink(Device, FConfig / "box");
  fs::create_symlink(Device, FConfig / "COM4");
  fs::create_symlink(Root() / "gone", FConfig / "unplugged");
  fs::create_symlink(Device, FRuntime / "stale");
  // COM4 is in both directories but listed once. The dangling "unplugged" and the "stale" link
  // without a lock are left out.
  EXPECT_EQ(PortAliasNames(), (std::vector<std::string>{"COM4", "box"}));
  RemovePortAlias("COM4");
}

// Each case spoils the alias of "COM4" in one way; the open must then go
// nowhere: neither to the config alias of the same name nor to /dev/ttyS3.
struct TSpoilCase {
  const char* Label;
  // Called after COM4 has been published, with the runtime ports directory and the test's Root()
  // as scratch space.
  std::function<void(const fs::path& runtimePorts, const fs::path& scratch)> Spoil;
  TPortFault Fault;
  bool NeedsRoot = false;
};

void PrintTo(const TSpoilCase& c, std::ostream* out) {
  *out << c.Label;
}

class Refused : public PortAliases, public ::testing::WithParamInterface<TSpoilCase> {};

TEST_P(Refused, FailsWithItsReasonAndGoesNowhereElse) {
  if (GetParam().NeedsRoot && geteuid() != 0)
    GTEST_SKIP() << "needs root to give a directory away";
  Publish("COM4");
  // A usable config alias of the same name serves as bait: a lookup that fell through would return
  // its path instead of none.
  fs::create_symlink(Device, FConfig / "COM4");
  GetParam().Spoil(FRuntime, Root());
  const TPortLookup lookup = LookUpPort("com4");
  EXPECT_EQ(lookup.Path, "");
  EXPECT_EQ(lookup.Failure.Fault, GetParam().Fault);
  // The name is reported as typed, not in the letter case of the alias file.
  EXPECT_EQ(lookup.Failure.Name, "com4");
  RemovePortAlias("COM4");
}

void Relink(const fs::path& link, const fs::path& target) {
  // create_symlink fails if the name exists, so the old link goes first; fs::remove deletes the
  // link and not its target. The lock file is untouched, so the alias still counts as live and the
  // fault found is that of the new target.
  fs::remove(link);
  fs::create_symlink(target, link);
}

constexpr TPortFault Unsafe = TPortFault::UnsafeAliasDir;

// Write permission for the group (0770) or for others (0702) is enough to refuse the directory,
// and the sticky bit in 01777 does not excuse it. The parent directory is held to the same rule.
// Changing the owner takes root, hence the true at the end of DirOwnedByAnother.
INSTANTIATE_TEST_SUITE_P(
    Runtime, Refused,
    ::testing::Values(
        TSpoilCase{"GroupWritableDir", [](auto& ports, auto&) { chmod(ports.c_str(), 0770); },
                   Unsafe},
        TSpoilCase{"OtherWritableDir", [](auto& ports, auto&) { chmod(ports.c_str(), 0702); },
                   Unsafe},
        TSpoilCase{"StickyWorldWritableDir",
                   [](auto& ports, auto&) { chmod(ports.c_str(), 01777); }, Unsafe},
        TSpoilCase{"ParentWritableByOthers",
                   [](auto& ports, auto&) { chmod(ports.parent_path().c_str(), 0777); }, Unsafe},
        TSpoilCase{"DirOwnedByAnother",
                   [](auto& ports, auto&) { ASSERT_EQ(chown(ports.c_str(), 65534, 65534), 0); },
                   Unsafe, true},
        TSpoilCase{"DirIsSymlink",
                   [](auto& ports, auto& scratch) {
                     // A private directory elsewhere, reached through a link.
                     const fs::path real = scratch / "elsewhere";
                     // The rename takes the alias and its lock along and keeps the mode, so the
                     // symlink in the directory's place is the one thing left to object to.
                     fs::rename(ports, real);
                     fs::create_directory_symlink(real, ports);
                   },
                   Unsafe},
        TSpoilCase{"LinkToRegularFile",
                   [](auto& ports, auto& scratch) {
                     std::ofstream(scratch / "file") << "x";
                     Relink(ports / "COM4", scratch / "file");
                   },
                   TPortFault::AliasNotADevice},
        TSpoilCase{"LinkToDirectory",
                   [](auto& ports, auto& scratch) { Relink(ports / "COM4", scratch); },
                   TPortFault::AliasNotADevice},
        TSpoilCase{"LinkToMissingTarget",
                   [](auto& ports, auto& scratch) { Relink(ports / "COM4", scratch / "gone"); },
                   TPortFault::DanglingAlias},
        TSpoilCase{"EntryIsNotASymlink",
                   [](auto& ports, auto&) {
                     // Without this removal, the stream would write through the symlink to the
                     // device and leave the link in place.
                     fs::remove(ports / "COM4");
                     std::ofstream(ports / "COM4") << "x";
                   },
                   TPortFault::AliasNotADevice}),
    [](const auto& info) { return std::string(info.param.Label); });

TEST_F(PortAliases, DanglingConfigAliasFailsInsteadOfTheBuiltInPort) {
  // The adapter that COM4 names is unplugged.
  fs::create_symlink(Root() / "serial/by-id/usb-gone", FConfig / "COM4");
  const TPortLookup lookup = LookUpPort("com4");
  EXPECT_EQ(lookup.Path, "");
  EXPECT_EQ(lookup.Failure.Fault, TPortFault::DanglingAlias);
  EXPECT_EQ(lookup.Failure.Path, (FConfig / "COM4").string());
  // Target is what the link says, reported even though nothing exists there.
  EXPECT_EQ(lookup.Failure.Target, (Root() / "serial/by-id/usb-gone").string());
  EXPECT_EQ(lookup.Failure.Errno, ENOENT);
}

// --- Publishing ---------------------------------------------------------------

class PublishAlias : public TTempEnvTest {};

TEST_F(PublishAlias, CreatesPrivateDirsAndIsFound) {
  std::string error;
  ASSERT_TRUE(PublishPortAlias("COM4", Device, error)) << error;
  const fs::path ports = RuntimePortsDir();
  struct stat info {};
  ASSERT_EQ(lstat(ports.c_str(), &info), 0);
  // The mask drops the file type and keeps the permission, set-id and sticky bits, so 0700 has to
  // match exactly. lstat looks at the entry itself and would show a symlink as such.
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  ASSERT_EQ(lstat(ports.parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  EXPECT_EQ(fs::read_symlink(ports / "COM4"), Device);
  EXPECT_EQ(DevicePathForPort("COM4"), (ports / "COM4").string());

  // Publishing again replaces the link and leaves no temporary behind, only
  // the lock beside it.
  ASSERT_TRUE(PublishPortAlias("COM4", "/dev/zero", error)) << error;
  EXPECT_EQ(fs::read_symlink(ports / "COM4"), "/dev/zero");
  std::vector<std::string> entries;
  for (const auto& entry : fs::directory_iterator(ports))
    entries.push_back(entry.path().filename().string());
  // Directory order is unspecified, so the names are sorted before comparing; the dot of the lock
  // file sorts before C.
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{".COM4.lock", "COM4"}));
  RemovePortAlias("COM4");
}

TEST_F(PublishAlias, RemovesOnlyItsOwnLink) {
  std::string error;
  ASSERT_TRUE(PublishPortAlias("COM4", Device, error)) << error;
  const fs::path link = fs::path(RuntimePortsDir()) / "COM4";

  // Another publisher has taken the name meanwhile: its link stays.
  RemovePortAlias("COM4", "/dev/zero");
  EXPECT_TRUE(fs::is_symlink(link));
  // With a target given, the link goes only if it points there. Without one, as further down, a
  // link is removed whatever its target.
  RemovePortAlias("COM4", Device);
  // symlink_status examines the link itself, so a link left dangling would still count as
  // existing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
  EXPECT_EQ(DevicePathForPort("COM4"), "/dev/ttyS3");

  ASSERT_TRUE(PublishPortAlias("COM4", Device, error)) << error;
  RemovePortAlias("COM4");
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
  // Only symlinks are removed.
  std::ofstream(link) << "x";
  RemovePortAlias("COM4");
  EXPECT_TRUE(fs::exists(link));
}

TEST_F(PublishAlias, RefusesBadNamesTargetsAndDirectories) {
  std::string error;
  for (const std::string& name : {""s, "."s, ".."s, "a/b"s, "/COM4"s, "CO\0M"s}) {
    // Cleared for each name, so that a message left by the previous one cannot satisfy the check
    // below.
    error.clear();
    EXPECT_FALSE(PublishPortAlias(name, Device, error)) << name;
    EXPECT_FALSE(error.empty());
  }
  EXPECT_FALSE(PublishPortAlias("COM4", "", error));
  // A target must be an absolute path; both the empty and the relative one are refused before a
  // link appears.
  EXPECT_FALSE(PublishPortAlias("COM4", "pts/3", error));
  EXPECT_FALSE(fs::exists(fs::symlink_status(Root() / "run/tessaloom/ports/COM4")));

  // A ports dir that others may write to is not silently used or repaired.
  const fs::path ports = MakePortsDir(Root() / "run");
  chmod(ports.c_str(), 0777);
  error.clear();
  EXPECT_FALSE(PublishPortAlias("COM4", Device, error));
  EXPECT_NE(error.find(ports.string()), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(fs::symlink_status(ports / "COM4")));
}

// Without XDG_RUNTIME_DIR (a root shell, ssh, su) the box and the programs
// still meet, in a private directory of the user's own.
class OwnRuntimeDir : public TTempEnvTest {
protected:
  void SetUp() override {
    TTempEnvTest::SetUp();
    fs::create_directory(Root() / "tmp");
    setenv("TMPDIR", (Root() / "tmp").c_str(), 1);
    unsetenv("XDG_RUNTIME_DIR");
    // For user id 1000 this is tmp/tessaloom-1000. It takes the part of XDG_RUNTIME_DIR, so
    // tessaloom/ports follows below it as usual.
    FOwn = Root() / "tmp" / ("tessaloom-" + std::to_string(geteuid()));
  }
  fs::path FOwn;
};

TEST_F(OwnRuntimeDir, IsMadePrivateAndFound) {
  std::string error;
  ASSERT_TRUE(PublishPortAlias("COM4", Device, error)) << error;
  struct stat info {};
  ASSERT_EQ(lstat(FOwn.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  EXPECT_EQ(DevicePathForPort("com4"), (FOwn / "tessaloom/ports/COM4").string());
  EXPECT_EQ(PortAliasNames(), std::vector<std::string>{"COM4"});
  RemovePortAlias("COM4", Device);
  EXPECT_EQ(DevicePathForPort("COM4"), "/dev/ttyS3");
}

// A COM name that no box publishes falls through to its plain device, and
// the box never answering there names the simulator; one a box publishes
// (silent, or asleep) names nothing more, nor does a path.
TEST_F(OwnRuntimeDir, NoAnswerNamesTheSimulatorOnlyWhereNoneRuns) {
  // COM200: no box of a concurrent test publishes it elsewhere.
  EXPECT_EQ(NoAnswerHint(" COM200 "),
            "To try the program without a box, start the simulated box first: \"tessaloom-box "
            "--port COM200\".");
  EXPECT_EQ(NoAnswerHint("/dev/ttyS199"), "");
  EXPECT_EQ(NoAnswerHint("ttyS199"), "");
  std::string error;
  ASSERT_TRUE(PublishPortAlias("COM200", Device, error)) << error;
  EXPECT_EQ(NoAnswerHint("com200"), "");
  RemovePortAlias("COM200", Device);
}

TEST_F(OwnRuntimeDir, ThatOthersMayWriteToIsNotUsed) {
  std::string error;
  ASSERT_TRUE(PublishPortAlias("COM4", Device, error)) << error;
  // Another user who made it first, or a careless chmod: neither published
  // nor followed.
  chmod(FOwn.c_str(), 0777);
  // The open mode is on the directory two levels above ports, so the check reaches up to the
  // user's own directory.
  EXPECT_EQ(LookUpPort("COM4").Failure.Fault, TPortFault::UnsafeAliasDir);
  RemovePortAlias("COM4");
  error.clear();
  EXPECT_FALSE(PublishPortAlias("COM4", Device, error));
  EXPECT_NE(error.find(FOwn.string()), std::string::npos) << error;
  // A symlink in its place is not followed either.
  fs::remove_all(FOwn);
  // Had the link been followed, the directories would have been created in here, which the last
  // check rules out.
  fs::create_directory(Root() / "elsewhere");
  fs::create_directory_symlink(Root() / "elsewhere", FOwn);
  EXPECT_FALSE(PublishPortAlias("COM4", Device, error));
  EXPECT_FALSE(fs::exists(Root() / "elsewhere/tessaloom"));
}

TEST_F(OwnRuntimeDir, APortPublishedInAnotherRuntimeDirIsNamed) {
  // A box started without XDG_RUNTIME_DIR; this program has one, which the
  // name falls through.
  std::string error;
  ASSERT_TRUE(PublishPortAlias("COM4", Device, error)) << error;
  // Set after publishing, so the alias lies in the directory under tmp while lookups now search
  // run.
  setenv("XDG_RUNTIME_DIR", (Root() / "run").c_str(), 1);
  EXPECT_EQ(DevicePathForPort("COM4"), "/dev/ttyS3");
  const std::vector<TPublishedPort> found = PublishedElsewhere(" COM4 ");
  // Searches for this test's own entry, so further ports in the list do not matter.
  const auto ours = std::find_if(found.begin(), found.end(), [this](const TPublishedPort& port) {
    return port.Alias == (FOwn / "tessaloom/ports/COM4").string();
  });
  ASSERT_NE(ours, found.end());
  EXPECT_EQ(ours->Target, Device);
  EXPECT_EQ(ours->RuntimeDir, FOwn.string());
  const std::string text = PublishedElsewhereText("COM4");
  // rfind with position 0 can match only at the very start, which makes this a prefix test.
  EXPECT_EQ(text.rfind("A simulator publishes COM4 as ", 0), 0u) << text;
  EXPECT_NE(text.find("XDG_RUNTIME_DIR is " + (Root() / "run").string()), std::string::npos)
      << text;

  // The failure to open the plain device says so; a path typed as such
  // does not.
  TPortFailure failure = LookUpPort("COM4").Failure;
  failure.Fault = TPortFault::NoSuchDevice;
  failure.Path = "/dev/ttyS3";
  EXPECT_NE(PortFailureText(failure).find("\nA simulator publishes COM4 as "), std::string::npos)
      << PortFailureText(failure);
  failure.Name = "/dev/ttyS3";
  EXPECT_EQ(PortFailureText(failure).find("simulator"), std::string::npos);

  // Ended: no longer named.
  unsetenv("XDG_RUNTIME_DIR");
  // Removal works in the current runtime directory, so XDG_RUNTIME_DIR is unset around it to reach
  // the alias made at the start.
  RemovePortAlias("COM4", Device);
  setenv("XDG_RUNTIME_DIR", (Root() / "run").c_str(), 1);
  for (const TPublishedPort& port : PublishedElsewhere("COM4"))
    EXPECT_NE(port.Alias, (FOwn / "tessaloom/ports/COM4").string());
}

} // namespace
