// Keeps a provider alive for as long as a cursor that it produced.
#ifndef QN_DATABASE_CURSOR_PROVIDER_DEALLOCATOR_H_
#define QN_DATABASE_CURSOR_PROVIDER_DEALLOCATOR_H_

#include <memory>

#include "kernel/database/ICursor2.h"
#include "kernel/database/IContentProvider.h"

namespace qn {

// A provider removed from the resolver is destroyed, and its database
// closed (or deleted), only when its last cursor is gone.
class CursorProviderDeallocator : public ICursor2Deallocator {
 public:
  explicit CursorProviderDeallocator(std::shared_ptr<IContentProvider> provider);
  ~CursorProviderDeallocator() override;

 private:
  std::shared_ptr<IContentProvider> provider_;
};

}  // namespace qn

#endif  // QN_DATABASE_CURSOR_PROVIDER_DEALLOCATOR_H_
