// The hashing pipeline on its own: digests fed by turns from the caller's
// buffers, finished, dropped, and a pipeline shut down with bytes queued.
#include "kernel/libevent/Sha1Pipeline.h"

#include <event2/buffer.h>
#include <gtest/gtest.h>
#include <stdint.h>

#include <chrono>
#include <string>
#include <vector>

#include "libevent/Sha1TestData.h"
#include "utils/WaitUntil.h"

namespace qn {
namespace {

using test::kSha1OfNothing;
using test::Pattern;
using test::Sha1Of;
using test::WaitUntil;

void AddTo(Sha1Pipeline* pipeline, uint64_t id, const std::string& data) {
  evbuffer* buffer = evbuffer_new();
  evbuffer_add(buffer, data.data(), data.size());
  pipeline->Add(id, buffer, data.size());
  EXPECT_EQ(evbuffer_get_length(buffer), 0u);
  evbuffer_free(buffer);
}

// Digests fed by turns, more bytes than the queue holds, each come out as
// the digest of its own bytes, on no more threads than asked for.
TEST(Sha1PipelineTest, InterleavedDigestsAreEachTheirOwn) {
  for (int threads : {1, 3}) {
    SCOPED_TRACE(threads);
    Sha1Pipeline pipeline(threads);
    ASSERT_TRUE(pipeline.Start());
    const size_t piece = 320 << 10;
    const int digests = 5;
    std::vector<uint64_t> ids;
    std::vector<std::string> data(digests);
    for (int d = 0; d < digests; ++d) ids.push_back(pipeline.Begin());
    size_t total = 0;
    for (int round = 0; round < 8 * digests; ++round) {
      for (int d = 0; d < digests; ++d) {
        if (round >= 8 * (d + 1)) continue;  // digests of different lengths
        std::string bytes = Pattern(piece + round, d * 1000 + round);
        AddTo(&pipeline, ids[d], bytes);
        data[d] += bytes;
        total += bytes.size();
      }
    }
    EXPECT_GT(total, Sha1Pipeline::kMaxQueuedBytes);
    for (int d = 0; d < digests; ++d) pipeline.End(ids[d]);
    // Finished out of order.
    for (int d = digests - 1; d >= 0; --d) {
      EXPECT_EQ(pipeline.Finish(ids[d]), Sha1Of(data[d])) << d;
    }
    EXPECT_GE(pipeline.threads(), 1);
    EXPECT_LE(pipeline.threads(), threads);
    // An empty digest; IsDone once it is ended; one ended only by Finish.
    uint64_t empty = pipeline.Begin();
    EXPECT_FALSE(pipeline.IsDone(empty));
    pipeline.End(empty);
    EXPECT_TRUE(WaitUntil([&] { return pipeline.IsDone(empty); }, std::chrono::seconds(1),
                          std::chrono::milliseconds(1)));
    EXPECT_EQ(pipeline.Finish(empty), kSha1OfNothing);
    EXPECT_EQ(pipeline.Finish(pipeline.Begin()), kSha1OfNothing);
  }
}

// A dropped digest gives its queue room back and leaves the others
// whole; a pipeline destroyed with bytes still queued stops.
TEST(Sha1PipelineTest, DroppedDigestsAndShutDown) {
  std::string kept = Pattern(3 << 20, 1);
  {
    Sha1Pipeline pipeline(2);
    ASSERT_TRUE(pipeline.Start());
    uint64_t dropped = pipeline.Begin();
    uint64_t other = pipeline.Begin();
    std::string data;
    for (int i = 0; i < 40; ++i) {
      AddTo(&pipeline, dropped, Pattern(1 << 20, 100 + i));
      if (i == 20) AddTo(&pipeline, other, kept);
    }
    pipeline.Drop(dropped);
    AddTo(&pipeline, dropped, "ignored");
    // More than the queue holds again: room was given back.
    uint64_t next = pipeline.Begin();
    for (int i = 0; i < 40; ++i) {
      std::string bytes = Pattern(1 << 20, 200 + i);
      AddTo(&pipeline, next, bytes);
      data += bytes;
    }
    EXPECT_EQ(pipeline.Finish(other), Sha1Of(kept));
    EXPECT_EQ(pipeline.Finish(next), Sha1Of(data));
    uint64_t left = pipeline.Begin();
    for (int i = 0; i < 20; ++i) AddTo(&pipeline, left, kept);
  }  // destroyed with |left| partly hashed
}

}  // namespace
}  // namespace qn
