#include "ui/skin/SkinResources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must be used outside any namespace.
static void InitSkinResourcesOnce() { Q_INIT_RESOURCE(skin); }

namespace qn {
namespace skin {

void InitSkinResources() {
  static bool done = false;
  if (done) return;
  done = true;
  InitSkinResourcesOnce();
}

}  // namespace skin
}  // namespace qn
