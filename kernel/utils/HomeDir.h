// Where an application keeps its data by default: the freedesktop data
// directory of the user, from the environment alone.
#ifndef QN_UTILS_HOME_DIR_H_
#define QN_UTILS_HOME_DIR_H_

#include <string>

namespace qn {

// The application data directory of |app_id|: $XDG_DATA_HOME (or, when that
// is unset, empty or relative, $HOME/.local/share) + "/" + app_id. Empty when
// neither variable gives an absolute directory.
std::string DefaultHomeDir(const std::string& app_id);

}  // namespace qn

#endif  // QN_UTILS_HOME_DIR_H_
