/*
 * Opens regular files by path or by single entry name under an open directory, then reads and
 * writes them through one descriptor. Both open calls funnel into OpenRelative, which closes any
 * earlier descriptor and resets the end-of-file flag first, so a failed open leaves the handle
 * invalid. Read and Write loop over partial transfers and retry on EINTR; ReadAll sizes its buffer
 * from fstat and uses the end-of-file flag from Read to tell a shrunken file from a failure.
 */
#include "kernel/platform/OsFile.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qn {

OsFile::~OsFile() { Close(); }

int OsFile::Open(const std::string& path, const char* mode) {
  return OpenRelative(AT_FDCWD, path.c_str(), mode);
}

int OsFile::OpenAt(const OsDirHandle& dir, const std::string& name, const char* mode) {
  // A slash or a "." or ".." name could reach outside |dir|, so only a single plain component is
  // accepted.
  if (!dir.IsOpen() || name.empty() || name.find('/') != std::string::npos || name == "." ||
      name == "..") {
    Close();
    eof_ = false;
    errno = EINVAL;
    return -1;
  }
  return OpenRelative(dir.fd(), name.c_str(), mode);
}

int OsFile::OpenRelative(int dir_fd, const char* path, const char* mode) {
  Close();
  eof_ = false;
  int flags;
  if (mode != nullptr && strcmp(mode, "rb") == 0) {
    flags = O_RDONLY;
  } else if (mode != nullptr && strcmp(mode, "wb") == 0) {
    flags = O_WRONLY | O_CREAT | O_TRUNC;
  } else {
    errno = EINVAL;
    return -1;
  }
  // O_NONBLOCK keeps a FIFO in the way from blocking the open; it is
  // refused below together with every other non-regular entry.
  int fd = openat(dir_fd, path, flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
  if (fd < 0) return -1;
  struct stat st;
  int rc = fstat(fd, &st);
  if (rc != 0 || !S_ISREG(st.st_mode)) {
    // Directories give EISDIR and other non-regular entries EINVAL; errno is saved because close
    // may overwrite it.
    int saved = rc != 0 ? errno : (S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    close(fd);
    errno = saved;
    return -1;
  }
  int fl = fcntl(fd, F_GETFL);
  // O_NONBLOCK was only for the open, so it is cleared and later reads and writes block normally.
  if (fl < 0 || fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) {
    int saved = errno;
    close(fd);
    errno = saved;
    return -1;
  }
  fd_ = fd;
  return 0;
}

void OsFile::Close() {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
}

size_t OsFile::Read(std::string* buffer) {
  // An empty buffer reads nothing and leaves the end-of-file flag unchanged.
  size_t n = Read(buffer->empty() ? nullptr : &(*buffer)[0], buffer->size());
  buffer->resize(n);
  return n;
}

size_t OsFile::Read(void* data, size_t size) {
  if (fd_ < 0) return 0;
  char* p = static_cast<char*>(data);
  size_t done = 0;
  while (done < size) {
    ssize_t n = read(fd_, p + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return 0;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  if (done < size) eof_ = true;
  return done;
}

size_t OsFile::Write(const std::string& data) { return Write(data.data(), data.size()); }

size_t OsFile::Write(const void* data, size_t size) {
  if (fd_ < 0) return 0;
  const char* p = static_cast<const char*>(data);
  size_t done = 0;
  while (done < size) {
    ssize_t n = write(fd_, p + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    done += static_cast<size_t>(n);
  }
  return done;
}

int64_t OsFile::ReadAll(std::string* data) {
  if (fd_ < 0) return -1;
  struct stat st;
  if (fstat(fd_, &st) != 0) return -1;
  data->resize(static_cast<size_t>(st.st_size));
  size_t n = Read(data->empty() ? nullptr : &(*data)[0], data->size());
  // A short count without the flag means Read failed; with it, the file shrank since fstat (10
  // bytes growing short to 6 gives n = 6, kept).
  if (n < data->size() && !eof_) {
    data->clear();
    return -1;
  }
  data->resize(n);
  // A read of exactly st_size bytes never hit the end inside Read, so the flag is set here.
  eof_ = true;
  return static_cast<int64_t>(n);
}

}  // namespace qn
