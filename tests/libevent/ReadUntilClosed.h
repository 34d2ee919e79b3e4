// Reading a raw TCP exchange to its end, for tests that speak the data
// port's protocol by hand.
#ifndef QN_TESTS_LIBEVENT_READ_UNTIL_CLOSED_H_
#define QN_TESTS_LIBEVENT_READ_UNTIL_CLOSED_H_

#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <string>

namespace qn {
namespace test {

// Everything |fd| delivers until the other side closes, with "<open>"
// appended when it has not closed within |wait_ms|.
inline std::string ReadUntilClosed(int fd, int wait_ms) {
  std::string answer;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  for (;;) {
    int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    deadline - std::chrono::steady_clock::now())
                                    .count());
    if (left <= 0) {
      answer += "<open>";
      break;
    }
    pollfd poller = {fd, POLLIN, 0};
    if (poll(&poller, 1, left) != 1) continue;
    char buffer[4096];
    ssize_t got = recv(fd, buffer, sizeof(buffer), 0);
    if (got <= 0) break;
    answer.append(buffer, static_cast<size_t>(got));
  }
  return answer;
}

}  // namespace test
}  // namespace qn

#endif  // QN_TESTS_LIBEVENT_READ_UNTIL_CLOSED_H_
