/*
 * One atomic flag: release stores and acquire loads make writes done before AbortAll visible to a
 * poller that sees it set.
 */
#include "kernel/utils/Abort.h"

#include <atomic>

namespace qn {

namespace {
std::atomic<bool> g_aborted{false};
}  // namespace

void AbortAll() { g_aborted.store(true, std::memory_order_release); }

bool IsAborted() { return g_aborted.load(std::memory_order_acquire); }

void ClearAbortFlag() { g_aborted.store(false, std::memory_order_release); }

}  // namespace qn
