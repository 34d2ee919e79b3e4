/*
 * Holds a content URI's parts as owned strings and builds its text form once, at construction.
 */
#include "kernel/database/Uri.h"

namespace qn {

namespace {
const char* OrEmpty(const char* text) { return text != nullptr ? text : ""; }
}  // namespace

Uri::Uri(const char* scheme, const char* authority, const char* path)
    : scheme_(OrEmpty(scheme)), authority_(OrEmpty(authority)), path_(OrEmpty(path)) {
  // No separator is added between authority and path.
  text_ = scheme_ + "://" + authority_ + path_;
}

Uri::~Uri() = default;

const char* Uri::ToString() const { return text_.c_str(); }
const char* Uri::GetScheme() const { return scheme_.c_str(); }
const char* Uri::GetAuthority() const { return authority_.c_str(); }
const char* Uri::GetPath() const { return path_.c_str(); }

void Uri::GetLastPathSegment(std::string* out) const {
  // Example: "/Tree/5" gives "5", "/" gives "", and "File" gives "File".
  std::string::size_type slash = path_.rfind('/');
  if (slash == std::string::npos) {
    *out = path_;
  } else {
    *out = path_.substr(slash + 1);
  }
}

}  // namespace qn
