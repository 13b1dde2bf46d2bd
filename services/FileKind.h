#pragma once
// What a path that is not a regular file is, for the services' messages ("a FIFO, not a
// regular file"). The services read and write outside files without the engine's help.
#include <sys/stat.h>

namespace tl {

/// "a folder", "a FIFO", … for the mode of something that is not a regular file.
inline const char* FileKind(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a plain file";
}

}  // namespace tl
