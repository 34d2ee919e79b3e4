// The tests' one bounded wait for what another thread or process brings
// about: ask a condition again and again until it holds or time runs out.
#ifndef QN_TESTS_UTILS_WAIT_UNTIL_H_
#define QN_TESTS_UTILS_WAIT_UNTIL_H_

#include <chrono>
#include <thread>

namespace qn {
namespace test {

// Asks |done| until it answers true or |limit| has passed, sleeping |every|
// between two asks; whether it held. |done| is asked once more after the
// last sleep, so a condition met during it still counts.
template <typename Done>
bool WaitUntil(Done&& done, std::chrono::steady_clock::duration limit,
               std::chrono::steady_clock::duration every = std::chrono::milliseconds(10)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(every);
  }
  return true;
}

}  // namespace test
}  // namespace qn

#endif  // QN_TESTS_UTILS_WAIT_UNTIL_H_
