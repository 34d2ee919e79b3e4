/*
 * Delivers a change to an observer: with no handler OnHandleChange runs at once, otherwise a
 * COnChangeRunable carrying the observer and its context is posted to that handler.
 */
#include "kernel/database/ContentObserver.h"

namespace qn {

IContentChangeHandler::~IContentChangeHandler() = default;

ContentObserver::~ContentObserver() = default;

IContentChangeHandler* ContentObserver::GetHandler() { return nullptr; }

void ContentObserver::DispatchChange(bool /*self_change*/) {
  IContentChangeHandler* handler = GetHandler();
  if (handler != nullptr) {
    // The context is read now, when posting, not later when the handler runs the change.
    handler->Post(new COnChangeRunable(this, GetChangeContext()));
    return;
  }
  OnHandleChange(GetChangeContext());
}

COnChangeRunable::COnChangeRunable(ContentObserver* observer, void* context)
    : observer_(observer), context_(context) {}

COnChangeRunable::~COnChangeRunable() = default;

int COnChangeRunable::Run() {
  if (observer_ == nullptr) return 2;
  observer_->OnHandleChange(context_);
  return 0;
}

}  // namespace qn
