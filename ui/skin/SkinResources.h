// The embedded skin images (see SkinCatalog.h). The resources live in a
// static library, so the first user registers them explicitly.
#ifndef QN_UI_SKIN_SKIN_RESOURCES_H_
#define QN_UI_SKIN_SKIN_RESOURCES_H_

namespace qn {
namespace skin {

// Makes the skin's ":/skin/..." resources available; cheap after the first
// call. Call on the user-interface thread.
void InitSkinResources();

}  // namespace skin
}  // namespace qn

#endif  // QN_UI_SKIN_SKIN_RESOURCES_H_
