// Writing the files the programs make (set files, results, run log, capture, record, exports) so
// that they never lie or tear:
// - only a regular file, or a new one, is written: a FIFO, a device, a folder or a socket in its
//   place is refused before anything is written, and opening never blocks;
// - a whole file is replaced through a temporary file created exclusively beside its target, then
//   renamed over it; a symbolic link is followed only to a regular file, never at the temporary
//   name;
// - an append that fails part-way is cut back to the size before it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.h"

namespace enc::files {

// "not a regular file (a FIFO)", "Is a directory", ... for the kind of file a mode names.
std::string NotRegularText(mode_t mode);

// Checks that path can be written as a regular file: it is one (directly or through a symbolic
// link), or it does not exist yet. The reason otherwise.
Result<> CheckRegularTarget(const std::string& path);

// A file opened for writing: its descriptor, which the caller closes, and whether the open made it.
struct OpenedFile {
  int fd = -1;
  bool created = false;
};

// Opens path for writing without ever blocking, refusing anything but a regular file. With
// truncate the file is emptied once it is known to be regular; otherwise writes append.
Result<OpenedFile> OpenRegular(const std::string& path, bool truncate);

// Writes all of the bytes, retrying short writes; false with errno set otherwise.
bool WriteAll(int fd, const void* data, size_t size);

// Appends text to fd whole, then forces it to the disk. When that fails part-way the file is cut
// back to sizeBefore, so that it holds whole lines only. False with errno set on failure.
bool AppendWhole(int fd, std::string_view text, off_t sizeBefore);

// Replaces the file at path with bytes: a temporary file made exclusively in the target's folder,
// written, flushed, then renamed over the target, and the folder flushed. A symbolic link to a
// regular file replaces its target; the link stays. Nothing is changed on failure.
Result<> ReplaceFile(const std::string& path, std::string_view bytes);

// A hook for the tests: after budget more bytes, every write of this layer fails with ENOSPC, as a
// full disk would. A negative budget turns it off (the default).
void SetWriteBudgetForTests(long long budget);

}  // namespace enc::files
