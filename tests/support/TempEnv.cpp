/*
 * Points the XDG and home variables at fresh directories under a new temporary root, and on
 * destruction puts the old values back and removes the root. If the directories cannot be made,
 * FRoot stays empty and the environment is left as it was.
 */
#include "TempEnv.h"

#include <cstdlib>
#include <system_error>

TTempEnv::TTempEnv() {
  for (const char* name : {"XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "HOME", "TMPDIR"}) {
    const char* value = std::getenv(name);
    // An unset variable is kept as nullopt, so that the destructor unsets it again instead of
    // leaving it empty.
    FSaved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
  }
  std::string pattern = (std::filesystem::temp_directory_path() / "tessaloom-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr)
    return;
  const std::filesystem::path root = pattern;
  std::error_code error;
  // The first error stops the rest, as a later success would clear it.
  for (const char* dir : {"run", "config", "home"})
    if (!error)
      std::filesystem::create_directory(root / dir, error);
  if (!error)
    std::filesystem::permissions(root / "run", std::filesystem::perms::owner_all, error);
  if (error) {
    std::filesystem::remove_all(root, error);
    return;
  }
  setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  setenv("HOME", (root / "home").c_str(), 1);
  FRoot = root;
}

TTempEnv::~TTempEnv() {
  for (const auto& [name, value] : FSaved)
    if (value)
      setenv(name.c_str(), value->c_str(), 1);
    else
      unsetenv(name.c_str());
  std::error_code ignored;
  if (!FRoot.empty())
    std::filesystem::remove_all(FRoot, ignored);
}
