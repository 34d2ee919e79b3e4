// A plain file handle.
#ifndef QN_PLATFORM_OS_FILE_H_
#define QN_PLATFORM_OS_FILE_H_

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "kernel/platform/OsDirHandle.h"

namespace qn {

class OsFile {
 public:
  OsFile() = default;
  ~OsFile();
  OsFile(const OsFile&) = delete;
  OsFile& operator=(const OsFile&) = delete;

  // |mode| "rb": read an existing regular file. "wb": write, creating the
  // file or truncating an existing one. Any other mode fails. The last path
  // component is never followed when it is a symlink, and only regular files
  // open. 0, or -1 with the handle left invalid.
  int Open(const std::string& path, const char* mode);
  // The same for the entry |name| (one path component) of the open
  // directory |dir|.
  int OpenAt(const OsDirHandle& dir, const std::string& name, const char* mode);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }

  // Reads up to buffer->size() bytes and shrinks |buffer| to the count read;
  // returns that count. A read shorter than asked means the end of the file
  // and sets the end-of-file flag; a failed read returns 0 and leaves it.
  size_t Read(std::string* buffer);
  size_t Read(void* data, size_t size);
  // Writes all bytes; returns the count written (short only on failure).
  size_t Write(const std::string& data);
  size_t Write(const void* data, size_t size);
  // Reads the whole file into |data|; -1 when not open or on failure, else
  // the count read. Sets the end-of-file flag.
  int64_t ReadAll(std::string* data);

  bool eof() const { return eof_; }
  int fd() const { return fd_; }

 private:
  int OpenRelative(int dir_fd, const char* path, const char* mode);

  int fd_ = -1;
  bool eof_ = false;
};

}  // namespace qn

#endif  // QN_PLATFORM_OS_FILE_H_
