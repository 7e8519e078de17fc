#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// A fresh temporary directory holding run/, config/ and home/, with
// XDG_RUNTIME_DIR, XDG_CONFIG_HOME and HOME pointed at them, so that a test
// publishes and looks up port aliases there and never sees the machine's own.
// run/ is the user's alone, as a runtime directory must be for its aliases to
// count. The environment is put back and the directory removed on
// destruction. It depends on no test framework, so GoogleTest and QtTest use
// it alike.
class TTempEnv {
public:
  TTempEnv();
  ~TTempEnv();
  TTempEnv(const TTempEnv&) = delete;
  TTempEnv& operator=(const TTempEnv&) = delete;

  // False if the directory could not be made; the environment is then as it was.
  bool Ok() const { return !FRoot.empty(); }
  const std::filesystem::path& Root() const { return FRoot; }

private:
  std::vector<std::pair<std::string, std::optional<std::string>>> FSaved;
  std::filesystem::path FRoot;
};
