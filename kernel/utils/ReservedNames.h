// The names this system keeps for itself inside a synced folder. Every part
// that writes one and every part that skips one uses these, so they agree.
#ifndef QN_UTILS_RESERVED_NAMES_H_
#define QN_UTILS_RESERVED_NAMES_H_

namespace qn {

// The meta file that opens every pushed stream: its name, and its
// tree-relative path in the stream.
inline constexpr char kMetaFileName[] = ".quorel.meta";
inline constexpr char kPushMetaPath[] = "/.quorel.meta";

// Names that begin with it are the temporary folders and files of received
// data; they are never synced.
inline constexpr char kTmpNamePrefix[] = ".qntm";

}  // namespace qn

#endif  // QN_UTILS_RESERVED_NAMES_H_
