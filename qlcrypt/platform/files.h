// Files: whole-file reads, atomic replacement, folders. Every path here is
// a name in the file system's form; a caller's ANSI path goes through
// fileSystemPath (platform/paths.h) first.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "qlcrypt/platform/compiler.h"
#include "qlcrypt/platform/paths.h"

namespace platform {

// False when the file cannot be opened or read whole; out is then empty.
QLCRYPT_API bool readWholeFile(const std::string &path, std::string &out);

// Writes content to a temporary file in the same folder, flushes it to disk
// and renames it over path, so that path holds either the old or the new
// bytes, never a mix. False (old file untouched) on any failure. The
// temporary file has a short name of its own (".~tmp", eight characters
// from the target's name and six random ones, internal/temporary_file.h), so
// any name the folder takes can be replaced; its writer holds it until the
// rename. Every write first removes the temporaries of its target that
// writers which died left (removeStaleTemporaries).
QLCRYPT_API bool replaceFileAtomically(const std::string &path, std::string_view content);

// Removes from folder the temporary files of the target named target (a name
// in folder) that no writer holds: those that a writer left when its process
// died before the rename, and those of earlier versions (".~tmp" and six
// characters; "<target>.tmp" and six). Safe while other writers are at work.
QLCRYPT_API void removeStaleTemporaries(const std::string &folder, const std::string &target);

// Creates path as a new file readable and writable by its owner only and
// writes content to it, flushed: written whole in a temporary file that is
// owner-only from its creation, then moved to path without ever replacing a
// file there, so that path is missing or complete whenever the writer stops.
// False when path exists already or on any failure (nothing is left behind).
QLCRYPT_API bool createPrivateFile(const std::string &path, std::string_view content);

QLCRYPT_API bool fileExists(const std::string &path);  // true for a file or a folder
QLCRYPT_API bool isDirectory(const std::string &path);  // true for a folder
// Creates the folder and its missing parents; true when it exists afterwards.
QLCRYPT_API bool makeDirectories(const std::string &path);
// Creates the folder and its missing parents, each folder it makes
// reachable by its owner only (as makeOwnerOnly); folders there already are
// left as they are. False, with an errno value in *error (EACCES, ENOTDIR,
// ...), when the folder is not there afterwards.
QLCRYPT_API bool makePrivateDirectories(const std::string &path, int *error);
// Removes the file; false when it cannot be removed (also when missing).
QLCRYPT_API bool removeFile(const std::string &path);
// Creates an empty file when none is there; an existing file is left as it
// is. True when the file exists afterwards.
QLCRYPT_API bool createFileIfMissing(const std::string &path);
// Removes the file or the folder with everything in it; true when it is gone.
QLCRYPT_API bool removeTree(const std::string &path);
// The names in a folder (without "." and ".."), unsorted; empty when it cannot be read.
QLCRYPT_API std::vector<std::string> listDirectory(const std::string &path);

// Makes a file or folder reachable by its owner only (POSIX: mode 0600/0700;
// Windows: a protected ACL granting the owner alone, inherited by what a
// folder holds). False when that cannot be done.
QLCRYPT_API bool makeOwnerOnly(const std::string &path);
// True when no one but the owner (and, on Windows, the system's own
// accounts) can reach the file or folder.
QLCRYPT_API bool isOwnerOnly(const std::string &path);

// Appends bytes to the file (created when missing) in one write, under an
// exclusive advisory lock on it, so that writers of other threads and
// processes neither mix nor lose their bytes; a file longer than emptyAbove
// bytes is emptied first, under the same lock. False when the file cannot be
// opened, emptied or written; bytes written in part are taken back.
QLCRYPT_API bool appendUnderLock(const std::string &path, std::string_view bytes, long emptyAbove);

}  // namespace platform
