// The temporary files of the atomic writes (platform/files.h). A writer's
// temporary file sits beside its target under a name made from the target's
// name: ".~tmp", eight hexadecimal digits of a hash of that name, and six
// random characters. Its writer holds it from its creation until it has been
// moved into place (POSIX: an exclusive flock on it; Windows: its handle
// shares no deletion), so that the clean-up of a later write of the same
// target (removeStaleTemporaries) removes only what a writer that died left.
#pragma once

#include <cstdint>
#include <string>

#include "qlcrypt/platform/compiler.h"

namespace platform {

// The start of the temporaries' names of the target named targetName (a
// name in its folder, no folder part).
std::string temporaryPrefix(const std::string &targetName);

// The names an earlier version gave its temporaries: ".~tmp" and six
// characters, or "<target>.tmp" and six.
bool isEarlierTemporaryName(const std::string &name, const std::string &targetName);

// Removes the file unless a writer holds it; true when it was removed.
bool removeUnlessHeld(const std::string &path);

// A writer's temporary file, held while this object has it open. Not
// thread-safe: one writer uses it.
class QLCRYPT_API HeldTemporary {
 public:
  HeldTemporary() = default;
  // Removes the file unless it was moved into place or abandoned.
  ~HeldTemporary();
  HeldTemporary(const HeldTemporary &) = delete;
  HeldTemporary &operator=(const HeldTemporary &) = delete;

  // Creates a new, empty temporary beside target (a path). ownerOnly: the
  // file is reachable by its owner alone from its creation (POSIX: every
  // temporary is mode 0600 until the writer changes it). False on failure.
  bool create(const std::string &target, bool ownerOnly = false);
  const std::string &path() const { return path_; }
  // The open file: a descriptor (POSIX) or a HANDLE (Windows).
  std::intptr_t handle() const { return handle_; }
  // Moves the file onto target; replace: over a file there, otherwise false
  // when target exists. The file stays held until the object goes.
  bool moveTo(const std::string &target, bool replace);
  // Lets the file go and leaves it where it is, as a writer that died would.
  void abandon();

 private:
  void close();
  std::string path_;
  std::intptr_t handle_ = -1;
  bool moved_ = false;
};

}  // namespace platform
