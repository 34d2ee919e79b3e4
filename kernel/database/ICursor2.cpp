/*
 * Base of every cursor: it owns the deallocators attached to it, and it reports no error unless a
 * cursor overrides HasError.
 */
#include "kernel/database/ICursor2.h"

namespace qn {

ICursor2Deallocator::~ICursor2Deallocator() = default;

ICursor2::ICursor2() = default;

ICursor2::~ICursor2() = default;

bool ICursor2::HasError() const { return false; }

void ICursor2::AttachDeallocator(ICursor2Deallocator* deallocator) {
  if (deallocator != nullptr) deallocators_.emplace_back(deallocator);
}

}  // namespace qn
