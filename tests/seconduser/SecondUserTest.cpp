// A second user on the same machine, and hostile files where the programs
// expect their own. The tests run as root, so "another user" is a uid with
// no account, given to what the row plants in the test's own directory:
// TMPDIR, XDG_RUNTIME_DIR, XDG_CONFIG_HOME and HOME all lie there. Each row
// names the program, what was planted and what the user must be told, and
// checks that the program ended in time, that nothing that is not the user's
// was opened or changed (inotify on every directory of the other user's, and
// a look at every file of theirs before and after), and that no raw escape
// byte reached the user.

#include "BoxProcess.h"
#include "TempEnv.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr uid_t kOther = 64123;
// A hang is for ever; anything that ends at all ends well within this.
constexpr int kRowMs = 5000;

enum class TProgram { Ctl, Window, Box };

std::string ProgramName(TProgram program) {
  switch (program) {
  case TProgram::Ctl:
    return "Ctl";
  case TProgram::Window:
    return "Window";
  case TProgram::Box:
    return "Box";
  }
  return "?";
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// What a row plants, and the program's arguments it leads to.
class TScene {
public:
  explicit TScene(const fs::path& root) : Root(root) {
    fs::create_directory(Tmp());
    fs::permissions(Tmp(), fs::perms::all | fs::perms::sticky_bit);
    setenv("TMPDIR", Tmp().c_str(), 1);
  }
  ~TScene() {
    for (const int fd : FHeld)
      close(fd);
    for (const pid_t pid : FChildren) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (FMaster >= 0)
      close(FMaster);
  }
  TScene(const TScene&) = delete;
  TScene& operator=(const TScene&) = delete;

  fs::path Tmp() const { return Root / "tmp"; }
  fs::path Run() const { return Root / "run"; }
  fs::path Config() const { return Root / "config"; }
  // The fallback runtime directory, where XDG_RUNTIME_DIR is not set.
  fs::path OwnFallback() const { return Tmp() / ("tessaloom-" + std::to_string(geteuid())); }

  // No XDG_RUNTIME_DIR, as for a user logged in without a session manager.
  void NoRuntimeDir() { unsetenv("XDG_RUNTIME_DIR"); }

  fs::path Dir(const fs::path& path, fs::perms mode = fs::perms::owner_all) {
    fs::create_directories(path);
    fs::permissions(path, mode);
    return path;
  }
  void Link(const fs::path& target, const fs::path& path) { fs::create_symlink(target, path); }
  void File(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }
  void Fifo(const fs::path& path) { ASSERT_EQ(mkfifo(path.c_str(), 0666), 0); }
  // Gives path, and all inside it, to the other user.
  void GiveAway(const fs::path& path) {
    ASSERT_EQ(lchown(path.c_str(), kOther, kOther), 0) << path;
    if (!fs::is_directory(fs::symlink_status(path)))
      return;
    for (const auto& entry : fs::recursive_directory_iterator(path)) {
      ASSERT_EQ(lchown(entry.path().c_str(), kOther, kOther), 0) << entry.path();
    }
  }
  // Holds an flock on path, as a running simulator holds the lock beside its alias.
  void HoldLock(const fs::path& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    FHeld.push_back(fd);
  }
  // A pseudo-terminal, as another user's simulator would have, given to
  // them and open to anyone's writing; its slave's path.
  std::string Pty() {
    int slave = -1;
    EXPECT_EQ(openpty(&FMaster, &slave, nullptr, nullptr, nullptr), 0);
    const std::string path = ttyname(slave);
    close(slave);
    EXPECT_EQ(chown(path.c_str(), kOther, kOther), 0);
    EXPECT_EQ(chmod(path.c_str(), 0666), 0);
    fcntl(FMaster, F_SETFL, O_NONBLOCK);
    return path;
  }
  // Bytes that reached the pseudo-terminal.
  std::string PtyBytes() const {
    std::string bytes;
    char buffer[256];
    for (ssize_t n; FMaster >= 0 && (n = read(FMaster, buffer, sizeof buffer)) > 0;)
      bytes.append(buffer, static_cast<std::size_t>(n));
    return bytes;
  }
  // A pseudo-terminal held open by a process that has named itself name.
  std::string HeldBy(const std::string& name) {
    int master = -1;
    int slave = -1;
    EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    const std::string path = ttyname(slave);
    int ready[2];
    EXPECT_EQ(pipe(ready), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      prctl(PR_SET_NAME, name.c_str());
      close(ready[0]);
      close(ready[1]);
      pause();
      _exit(0);
    }
    close(ready[1]);
    char byte;
    (void)read(ready[0], &byte, 1); // until it has named itself
    close(ready[0]);
    close(slave);
    FChildren.push_back(pid);
    FMaster = master;
    fcntl(FMaster, F_SETFL, O_NONBLOCK);
    return path;
  }

  std::vector<std::string> Args; // the program's arguments
  std::vector<fs::path> Keep;    // files of the user's that must not change
  fs::path MustNotAppear;        // what must not be made
  const fs::path Root;

private:
  std::vector<int> FHeld;
  std::vector<pid_t> FChildren;
  int FMaster = -1;
};

struct TRow {
  const char* Name;
  std::vector<TProgram> Programs;
  std::function<void(TScene&, TProgram)> Plant;
  // What the user must see and must not, {tmp} {config} {run} {pty} {fallback}
  // standing for the scene's paths.
  std::vector<std::string> Expect;
  std::vector<std::string> Absent;
  bool Greets = false; // a host that greets the box and never reads
};

struct TCase {
  const TRow* Row;
  TProgram Program;
};

// What is there, for telling whether it changed.
struct TEntry {
  fs::file_type Type;
  uid_t Uid;
  mode_t Mode;
  std::string Content; // a file's bytes, a link's target
  bool operator==(const TEntry&) const = default;
};

std::map<std::string, TEntry> TheOthers(const fs::path& root) {
  std::map<std::string, TEntry> found;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    struct stat info {};
    if (lstat(it->path().c_str(), &info) != 0 || info.st_uid != kOther)
      continue;
    TEntry entry{fs::symlink_status(it->path()).type(), info.st_uid, info.st_mode, {}};
    if (S_ISLNK(info.st_mode)) {
      entry.Content = fs::read_symlink(it->path()).string();
    } else if (S_ISREG(info.st_mode)) {
      std::ifstream in(it->path());
      std::stringstream text;
      text << in.rdbuf();
      entry.Content = text.str();
    }
    found[it->path().string()] = entry;
  }
  return found;
}

// Watches every directory of the other user's for anything done in it.
class TOthersWatch {
public:
  explicit TOthersWatch(const fs::path& root) : FFd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    // Found first and watched after, or finding them would count.
    std::vector<fs::path> dirs;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
      struct stat info {};
      if (lstat(it->path().c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == kOther)
        dirs.push_back(it->path());
    }
    for (const fs::path& dir : dirs)
      FDirs[inotify_add_watch(FFd, dir.c_str(),
                              IN_OPEN | IN_ACCESS | IN_MODIFY | IN_CREATE | IN_DELETE |
                                  IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB)] = dir;
  }
  ~TOthersWatch() { close(FFd); }
  // What was done, one "dir/name" a line.
  std::string Events() const {
    std::string seen;
    alignas(inotify_event) char buffer[8192];
    for (ssize_t n; (n = read(FFd, buffer, sizeof buffer)) > 0;)
      for (char* at = buffer; at < buffer + n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(at);
        const auto dir = FDirs.find(event->wd);
        seen += (dir != FDirs.end() ? dir->second.string() : "?") + "/" +
                (event->len > 0 ? event->name : "") + " (mask " + std::to_string(event->mask) +
                ")\n";
        at += sizeof(inotify_event) + event->len;
      }
    return seen;
  }

private:
  int FFd;
  std::map<int, fs::path> FDirs;
};

// AddressSanitizer holds freed memory back for a while, so a process's size
// says nothing of what it keeps there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSizeTells = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSizeTells = false;
#else
constexpr bool kSizeTells = true;
#endif
#else
constexpr bool kSizeTells = true;
#endif

// The box's greeting, as a host sends it.
const std::string kGreeting("p\0###Do you byte, when I knock?$$$", 34);

std::size_t RssKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0)
      return std::strtoul(line.c_str() + 6, nullptr, 10);
  return 0;
}

class SecondUser : public ::testing::TestWithParam<TCase> {
protected:
  void SetUp() override {
    if (geteuid() != 0)
      GTEST_SKIP() << "only root can give a file to another user";
    FEnv.emplace();
    ASSERT_TRUE(FEnv->Ok());
  }
  void TearDown() override { FEnv.reset(); }

  std::optional<TTempEnv> FEnv;
};

TEST_P(SecondUser, IsToldWhatHappenedAndNothingOfTheirsIsTouched) {
  const TRow& row = *GetParam().Row;
  const TProgram program = GetParam().Program;
  TScene scene(FEnv->Root());
  row.Plant(scene, program);
  if (HasFatalFailure())
    return;
  std::map<std::string, std::string> words{{"{tmp}", scene.Tmp().string()},
                                           {"{config}", scene.Config().string()},
                                           {"{run}", scene.Run().string()},
                                           {"{home}", (scene.Root / "home").string()},
                                           {"{fallback}", scene.OwnFallback().string()}};
  const auto expand = [&words](std::string text) {
    for (const auto& [from, to] : words)
      text = Replaced(text, from, to);
    return text;
  };
  for (std::string& arg : scene.Args)
    arg = expand(arg);
  std::map<fs::path, std::string> kept;
  for (const fs::path& file : scene.Keep) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    kept[file] = text.str();
  }
  const auto othersBefore = TheOthers(scene.Root);
  TOthersWatch watch(scene.Root);

  TBoxProcess process;
  std::string error;
  const std::string path = program == TProgram::Ctl      ? TESSALOOM_CTL
                           : program == TProgram::Window ? SECOND_USER_WINDOW
                                                         : TESSALOOM_BOX;
  ASSERT_TRUE(process.SpawnProgram(path, scene.Args, error)) << error;
  std::optional<int> status;
  if (program == TProgram::Box) {
    // It runs until told to end.
    const auto line = process.Line(kRowMs);
    ASSERT_TRUE(line) << "no terminal: " << process.Errors();
    if (row.Greets) {
      // 16 MB of greetings, as fast as the box takes them, from a host that
      // never reads: a box that queued an answer to each would hold 15 MB.
      const int host = open(line->c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
      ASSERT_GE(host, 0);
      struct termios raw {};
      tcgetattr(host, &raw);
      cfmakeraw(&raw);
      tcsetattr(host, TCSANOW, &raw);
      std::string greetings;
      for (int i = 0; i < 1000; ++i)
        greetings += kGreeting;
      const std::size_t before = RssKb(process.Pid());
      std::size_t sent = 0;
      const auto start = std::chrono::steady_clock::now();
      while (sent < (16u << 20) &&
             std::chrono::steady_clock::now() - start < std::chrono::milliseconds(kRowMs / 2)) {
        const ssize_t n = write(host, greetings.data(), greetings.size());
        if (n > 0)
          sent += static_cast<std::size_t>(n);
        else
          poll(nullptr, 0, 1);
        process.Drain(0);
      }
      const std::size_t after = RssKb(process.Pid());
      close(host);
      EXPECT_GT(sent, 1u << 20) << "the box took too little to tell";
      if (kSizeTells) {
        EXPECT_LT(after, before + 4096)
            << sent << " bytes of greetings: " << before << " kB, then " << after << " kB";
      }
    }
    process.Drain(100);
    process.Signal(SIGTERM);
  }
  for (int waited = 0; waited < kRowMs / 10 && !status; ++waited) {
    process.Drain(0);
    status = process.Wait(10);
  }
  if (!status) {
    process.Signal(SIGKILL);
    process.Wait(kRowMs);
  }
  process.Drain(100);
  const std::string shown = [&process] {
    std::string text;
    for (const std::string& line : process.Lines())
      text += line + "\n";
    return text + process.Errors();
  }();

  EXPECT_TRUE(status) << "hung: killed after " << kRowMs << " ms\n" << shown;
  for (const std::string& expected : row.Expect)
    EXPECT_NE(shown.find(expand(expected)), std::string::npos)
        << "missing: " << expand(expected) << "\nshown:\n"
        << shown;
  for (const std::string& absent : row.Absent)
    EXPECT_EQ(shown.find(expand(absent)), std::string::npos)
        << "must not show: " << expand(absent) << "\nshown:\n"
        << shown;
  EXPECT_EQ(shown.find('\x1b'), std::string::npos) << "a raw escape byte:\n" << shown;
  EXPECT_EQ(watch.Events(), "") << "the other user's directories were opened or changed";
  EXPECT_EQ(TheOthers(scene.Root), othersBefore) << "the other user's files changed";
  for (const auto& [file, text] : kept) {
    std::ifstream in(file);
    std::stringstream now;
    now << in.rdbuf();
    EXPECT_EQ(now.str(), text) << file << " changed";
  }
  if (!scene.MustNotAppear.empty()) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(scene.MustNotAppear))) << scene.MustNotAppear;
  }
  EXPECT_EQ(scene.PtyBytes(), "") << "bytes reached the other user's terminal";
}

// The arguments that try the port name as a user would, in either program.
std::vector<std::string> TryPort(TProgram program, const std::string& port) {
  if (program == TProgram::Window)
    return {"connect", port};
  return {"--port", port, "on", "A"};
}

const std::vector<TProgram> kBoth{TProgram::Ctl, TProgram::Window};

// COM4's plain device: what it says depends on the machine, but not the name.
const char* const kComDevice = "COM4 (/dev/ttyS3)";

const std::vector<TRow>& Rows() {
  static const std::vector<TRow> rows{
      // What was found, as another user tried it.
      {"FifoForALockFile",
       kBoth,
       [](TScene& s, TProgram p) {
         // Where the user's fallback directory would be, and under a name of
         // its own: both are looked at for advice.
         for (const fs::path& runtime : {s.OwnFallback(), s.Tmp() / "tessaloom-trap"}) {
           const fs::path ports = s.Dir(runtime / "tessaloom/ports", fs::perms(0755));
           fs::permissions(runtime, fs::perms(0755));
           fs::permissions(runtime / "tessaloom", fs::perms(0755));
           s.Link("/dev/null", ports / "COM4");
           s.Fifo(ports / ".COM4.lock");
           s.GiveAway(runtime);
         }
         s.Args = TryPort(p, "COM4");
       },
       {kComDevice},
       {"tessaloom-trap", "{fallback}/"}},
      {"AnotherUsersSimulatorNamedNotLent",
       kBoth,
       [](TScene& s, TProgram p) {
         s.NoRuntimeDir();
         // At the victim's own fallback place, made first, open to reading.
         const fs::path ports = s.Dir(s.OwnFallback() / "tessaloom/ports", fs::perms(0755));
         fs::permissions(s.OwnFallback(), fs::perms(0755));
         fs::permissions(s.OwnFallback() / "tessaloom", fs::perms(0755));
         s.Link(s.Pty(), ports / "COM4");
         s.File(ports / ".COM4.lock", "4242");
         s.GiveAway(s.OwnFallback());
         s.HoldLock(ports / ".COM4.lock");
         s.Args = TryPort(p, "COM4");
       },
       {kComDevice,
        "Another user, uid 64123, runs a simulator as COM4; it is theirs, so it is not used here.",
        "The alias directory {fallback} belongs to another user, uid 64123, so its port names were "
        "passed over."},
       {"/dev/pts", "give the port as", "XDG_RUNTIME_DIR="}},
      {"EscapesInADirectoryName",
       kBoth,
       [](TScene& s, TProgram p) {
         s.NoRuntimeDir();
         // The user's own runtime directory elsewhere, under a name with a
         // terminal reset in it, and a simulator publishing there.
         const fs::path runtime = s.Tmp() / "tessaloom-\x1b"
                                            "c";
         const fs::path ports = s.Dir(runtime / "tessaloom/ports");
         fs::permissions(runtime, fs::perms::owner_all);
         fs::permissions(runtime / "tessaloom", fs::perms::owner_all);
         s.Link("/dev/null", ports / "COM4");
         s.File(ports / ".COM4.lock", "4242");
         s.HoldLock(ports / ".COM4.lock");
         s.Args = TryPort(p, "COM4");
       },
       {"A simulator publishes COM4 as {tmp}/tessaloom-\\x1bc/tessaloom/ports/COM4"},
       {}},
      {"EscapesInAProcessName",
       kBoth,
       [](TScene& s, TProgram p) {
         s.Args = TryPort(p, s.HeldBy("ModemManager\x1b"
                                      "c"));
       },
       {": in use by ModemManager\\x1bc (pid "},
       {}},
      {"AnotherUsersFallbackDirectory",
       kBoth,
       [](TScene& s, TProgram p) {
         s.NoRuntimeDir();
         s.Dir(s.OwnFallback() / "tessaloom/ports");
         s.GiveAway(s.OwnFallback());
         // The user's own alias for COM4 is still followed.
         s.Link("/dev/null", s.Dir(s.Config() / "tessaloom/ports") / "COM4");
         s.Args = TryPort(p, "COM4");
       },
       {"COM4 ({config}/tessaloom/ports/COM4): not a serial device.",
        "The alias directory {fallback} belongs to another user, uid 64123, so its port names were "
        "passed over."},
       {"chmod"}},
      {"AnotherUsersFallbackDirectoryIsNotWatched",
       {TProgram::Window},
       [](TScene& s, TProgram) {
         s.NoRuntimeDir();
         s.Dir(s.OwnFallback() / "tessaloom/ports", fs::perms(0777));
         fs::permissions(s.OwnFallback(), fs::perms(0777));
         s.GiveAway(s.OwnFallback());
         s.Dir(s.Config() / "tessaloom/ports");
         s.Args = {"watch"};
       },
       {"watch: {config}/tessaloom/ports\n"},
       {"{fallback}"}},
      {"LinkAtTheRecordingsPath",
       {TProgram::Window},
       [](TScene& s, TProgram) {
         const fs::path victim = s.Root / "home/notes.txt";
         s.File(victim, "the user's own\n");
         s.Keep.push_back(victim);
         s.Link(victim, s.Tmp() / "run.csv");
         s.GiveAway(s.Tmp() / "run.csv");
         s.Args = {"record", (s.Tmp() / "run.csv").string()};
       },
       {"message: Could not create {tmp}/run.csv: it is a symbolic link, and a recording is never "
        "written through one. Choose another name."},
       {}},
      {"DanglingLinkAtTheRecordingsPath",
       {TProgram::Window},
       [](TScene& s, TProgram) {
         s.MustNotAppear = s.Root / "home/.profile";
         s.Link(s.MustNotAppear, s.Tmp() / "run.csv");
         s.GiveAway(s.Tmp() / "run.csv");
         s.Args = {"record", (s.Tmp() / "run.csv").string()};
       },
       {"message: Could not create {tmp}/run.csv: it is a symbolic link"},
       {}},
      {"AnotherUsersFileAtTheRecordingsPath",
       {TProgram::Window},
       [](TScene& s, TProgram) {
         s.File(s.Tmp() / "run.csv", "theirs\n");
         s.GiveAway(s.Tmp() / "run.csv");
         s.Args = {"record", (s.Tmp() / "run.csv").string()};
       },
       {"message: Could not create {tmp}/run.csv: it belongs to another user, so it is not "
        "replaced."},
       {}},
      {"ScriptRunAHundredTimes",
       {TProgram::Ctl},
       [](TScene& s, TProgram) {
         std::string text;
         while (text.size() < 600 * 1024)
           text += "wait 0\n";
         s.File(s.Root / "home/long.txt", text);
         for (int i = 0; i < 100; ++i)
           s.Args.insert(s.Args.end(), {"run", (s.Root / "home/long.txt").string(), ";"});
       },
       {"command 2: cannot read script {home}/long.txt: the scripts together are longer than "
        "1048576 bytes"},
       {}},
      {"AMegabyteLineOfSeparators",
       {TProgram::Ctl},
       [](TScene& s, TProgram) {
         s.File(s.Root / "home/semi.txt", std::string((1 << 20) - 16, ';') + "\nfrob\n");
         s.Args = {"run", (s.Root / "home/semi.txt").string()};
       },
       {"semi.txt:2: unknown command \"frob\" (try --help)"},
       {}},
      {"AHostThatGreetsAndNeverReads",
       {TProgram::Box},
       [](TScene& s, TProgram) {
         s.Args = {"--quiet", "--port", "COM4"};
       },
       {},
       {},
       true},
      // What held up, and stays so.
      {"StaleAlias",
       kBoth,
       [](TScene& s, TProgram p) {
         s.Link("/dev/null", s.Dir(s.Run() / "tessaloom/ports") / "COM4");
         fs::permissions(s.Run() / "tessaloom", fs::perms::owner_all);
         s.File(s.Run() / "tessaloom/ports/.COM4.lock", "4242");
         s.Args = TryPort(p, "COM4");
       },
       {"COM4: its alias {run}/tessaloom/ports/COM4 was published by a simulator that is no "
        "longer running."},
       {}},
      {"AliasDirectoryOthersMayWrite",
       kBoth,
       [](TScene& s, TProgram p) {
         s.Link("/dev/null", s.Dir(s.Config() / "tessaloom/ports", fs::perms::all) / "COM4");
         s.Args = TryPort(p, "COM4");
       },
       {"COM4: the alias directory {config}/tessaloom/ports must belong to you and be writable by "
        "nobody else"},
       {}},
      {"AliasDirectoryOfAnotherOwner",
       kBoth,
       [](TScene& s, TProgram p) {
         const fs::path ports = s.Dir(s.Config() / "tessaloom/ports", fs::perms(0755));
         s.Link("/dev/null", ports / "COM4");
         s.GiveAway(ports);
         // Another letter case: the alias is found without listing their directory.
         s.Args = TryPort(p, "com4");
       },
       {"com4: the alias directory {config}/tessaloom/ports belongs to another user, uid 64123, "
        "so its aliases are not followed."},
       {"chmod", "/dev/ttyS3"}},
      {"LockFileIsALinkForTheSimulator",
       {TProgram::Box},
       [](TScene& s, TProgram) {
         const fs::path ports = s.Dir(s.Run() / "tessaloom/ports");
         fs::permissions(s.Run() / "tessaloom", fs::perms::owner_all);
         const fs::path victim = s.Root / "home/notes.txt";
         s.File(victim, "the user's own\n");
         s.Keep.push_back(victim);
         s.Link(victim, ports / ".COM4.lock");
         s.Args = {"--port", "COM4"};
       },
       {"tessaloom-box: no port name COM4 (cannot create {run}/tessaloom/ports/.COM4.lock: Too "
        "many levels of symbolic links)"},
       {}},
      {"SimulatorInAnotherUsersFallbackDirectory",
       {TProgram::Box},
       [](TScene& s, TProgram) {
         s.NoRuntimeDir();
         s.Dir(s.OwnFallback(), fs::perms(0777));
         s.GiveAway(s.OwnFallback());
         s.Args = {"--port", "COM4"};
       },
       {"tessaloom-box: no port name COM4 ({fallback} must belong to you and be writable by "
        "nobody else); open /dev/pts/"},
       {}},
      {"PortIsAFifo",
       kBoth,
       [](TScene& s, TProgram p) {
         s.Fifo(s.Tmp() / "fifo");
         s.GiveAway(s.Tmp() / "fifo");
         s.Args = TryPort(p, (s.Tmp() / "fifo").string());
       },
       {"{tmp}/fifo: not a serial device."},
       {}},
      {"PortIsARegularFile",
       kBoth,
       [](TScene& s, TProgram p) {
         s.File(s.Tmp() / "file", "theirs\n");
         s.GiveAway(s.Tmp() / "file");
         s.Args = TryPort(p, (s.Tmp() / "file").string());
       },
       {"{tmp}/file: not a serial device."},
       {}},
      {"PortIsADirectory",
       kBoth,
       [](TScene& s, TProgram p) { s.Args = TryPort(p, s.Tmp().string()); },
       {"{tmp}: Is a directory."},
       {}},
      {"PortIsDevZero",
       kBoth,
       [](TScene& s, TProgram p) { s.Args = TryPort(p, "/dev/zero"); },
       {"/dev/zero: not a serial device."},
       {}},
  };
  return rows;
}

std::vector<TCase> Cases() {
  std::vector<TCase> cases;
  for (const TRow& row : Rows())
    for (const TProgram program : row.Programs)
      cases.push_back({&row, program});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, SecondUser, ::testing::ValuesIn(Cases()), [](const auto& info) {
  return std::string(info.param.Row->Name) + "_" + ProgramName(info.param.Program);
});

} // namespace
