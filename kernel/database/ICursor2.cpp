#include "kernel/database/ICursor2.h"

namespace qn {

ICursor2Deallocator::~ICursor2Deallocator() = default;

ICursor2::ICursor2() = default;

ICursor2::~ICursor2() {
  for (ICursor2Deallocator* deallocator : deallocators_) delete deallocator;
  deallocators_.clear();
}

bool ICursor2::HasError() const { return false; }

void ICursor2::AttachDeallocator(ICursor2Deallocator* deallocator) {
  if (deallocator != nullptr) deallocators_.push_back(deallocator);
}

}  // namespace qn
