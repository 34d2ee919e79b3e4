// Linked into every fuzz target: with MIRABEL_SIGNAL_STORM set in the
// environment, the fuzzing thread gets a signal (handled without
// SA_RESTART) every 50 microseconds for the whole run, so that every wait it
// makes is interrupted again and again. SIGWINCH leaves the signals that
// libFuzzer handles itself alone.
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>

#include <memory>

#include "utils/SignalStorm.h"

namespace {

struct StormOption {
  StormOption() {
    if (getenv("MIRABEL_SIGNAL_STORM") != nullptr) {
      storm.reset(new qn::test::SignalStorm(pthread_self(), SIGWINCH, 50));
    }
  }
  std::unique_ptr<qn::test::SignalStorm> storm;
};

StormOption g_storm_option;

}  // namespace
