// Private folders for short-lived copies of recovered bytes (the thumbnail probe's input): never
// the restore destination, which may lie on the very volume being recovered.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kestory::platform {

// Where temporary copies may go, best first: $XDG_RUNTIME_DIR (a per-user tmpfs), then $TMPDIR,
// then /tmp. Only absolute folders that exist, each once, one trailing slash dropped.
std::vector<std::string> TemporaryFolderBases();

// "<base>/kestory-<uid>", made with mode 0700 when missing. An existing one is used only when it
// is a real folder (not a link) owned by this user that nobody else may enter; nullopt otherwise
// or when it cannot be made.
std::optional<std::string> PrivateTemporaryFolder(const std::string& base);

}  // namespace kestory::platform
