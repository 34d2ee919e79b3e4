// A content URI: which provider (authority) and which table (path).
#ifndef QN_DATABASE_URI_H_
#define QN_DATABASE_URI_H_

#include <string>

namespace qn {

// Four texts fixed at construction: scheme, authority, path and the text
// form "scheme://authority" followed by the path (which carries its own
// leading "/" or is empty). Copied by value wherever it is kept.
class Uri {
 public:
  // Null texts count as empty.
  Uri(const char* scheme, const char* authority, const char* path);
  Uri(const Uri& other) = default;
  Uri& operator=(const Uri& other) = default;
  virtual ~Uri();

  // The texts stay valid while the URI lives.
  virtual const char* ToString() const;
  virtual const char* GetScheme() const;
  virtual const char* GetAuthority() const;
  virtual const char* GetPath() const;
  // Empty when the path is exactly "/"; otherwise what follows the path's
  // last "/" (the whole path when it holds none).
  virtual void GetLastPathSegment(std::string* out) const;

 private:
  std::string scheme_;
  std::string authority_;
  std::string path_;
  std::string text_;
};

}  // namespace qn

#endif  // QN_DATABASE_URI_H_
