/*
 * Holds a shared reference to the provider; the defaulted destructor releases it, which may
 * destroy the provider.
 */
#include "kernel/database/CursorProviderDeallocator.h"

#include <utility>

namespace qn {

CursorProviderDeallocator::CursorProviderDeallocator(std::shared_ptr<IContentProvider> provider)
    : provider_(std::move(provider)) {}

CursorProviderDeallocator::~CursorProviderDeallocator() = default;

}  // namespace qn
