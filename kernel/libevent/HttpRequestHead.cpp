/*
 * Parses the head of a transfer request: the request line gives the method and path, and each
 * header line whose name begins with a known "Quorel-" name fills a tree uuid or a transfer total.
 * Lines that cannot be split, and names it does not know, are logged and skipped, leaving the
 * earlier values.
 */
#include "kernel/libevent/HttpRequestHead.h"

#include <stdio.h>
#include <string.h>

#include "kernel/utils/Log.h"

namespace qn {

const char kHeaderRemoteTreeUuid[] = "Quorel-Remote-Tree-Uuid";
const char kHeaderTreeUuid[] = "Quorel-Tree-Uuid";
const char kHeaderLocalTreeUuid[] = "Quorel-Local-Tree-Uuid";
const char kHeaderTotalSize[] = "Quorel-Total-Size";
const char kHeaderTotalFiles[] = "Quorel-Total-Files";

namespace {

// A header name counts as |known| when it begins with it.
bool NameIs(const char* name, const char* known) {
  return strncmp(name, known, strlen(known)) == 0;
}

}  // namespace

err_t HttpRequestHead::ParseFirstLine(const char* line) {
  char method[5] = {0};
  char path[41] = {0};
  // Reads at most 4 characters up to the first space as the method, then at most 40 non-blank
  // characters as the path; "GET tar HTTP/1.1" gives "GET" and "tar".
  if (sscanf(line, "%4[^ ] %40s", method, path) != 2) {
    QN_LOG_ERROR("Invaild Http request line: %s.", line);
    return ERR_HTTP;
  }
  method_ = method;
  path_ = path;
  return ERR_SUCCESS;
}

void HttpRequestHead::ParseHeaderLine(const char* line) {
  char name[31] = {0};
  char value[257] = {0};
  // The name is what comes before the first colon (at most 30 characters), and the value is the
  // first word after it with blanks skipped; "Quorel-Total-Files: 12" gives "Quorel-Total-Files"
  // and "12".
  if (sscanf(line, "%30[^:]:%256s", name, value) != 2) {
    QN_LOG_ERROR("Unknow http header, ignored: %s.", line);
    return;
  }
  if (NameIs(name, kHeaderRemoteTreeUuid) || NameIs(name, kHeaderTreeUuid)) {
    remote_tree_uuid_ = value;
  } else if (NameIs(name, kHeaderLocalTreeUuid)) {
    local_tree_uuid_ = value;
  } else if (NameIs(name, kHeaderTotalSize)) {
    // The totals only feed the transfer display: a negative one counts as 0.
    long long size = 0;
    if (sscanf(value, "%lld", &size) == 1) total_size_ = size < 0 ? 0 : size;
  } else if (NameIs(name, kHeaderTotalFiles)) {
    int files = 0;
    if (sscanf(value, "%d", &files) == 1) total_files_ = files < 0 ? 0 : files;
  } else {
    QN_LOG_ERROR("Unknow http header, ignored: %s.", line);
  }
}

}  // namespace qn
