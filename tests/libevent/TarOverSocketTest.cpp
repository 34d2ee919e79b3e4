// A "PUT tar" exchange over a loopback connection on one loop: the sender
// writes its head and a tar stream through a bufferevent and ends its side;
// the receiver reads the head, parses the stream into a folder and answers.
#include <arpa/inet.h>
#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/listener.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/libevent/ErrorResponseWriter.h"
#include "kernel/libevent/HttpRequestHead.h"
#include "kernel/libevent/HttpResponseHead.h"
#include "kernel/libevent/LibEventBase.h"
#include "kernel/libevent/ShutdownSocket.h"
#include "kernel/libevent/TarParser.h"
#include "kernel/libevent/TarWriter.h"
#include "kernel/platform/OsFileSystem.h"
#include "kernel/utils/StringUtils.h"
#include "platform/TempDir.h"

namespace qn {
namespace {

// Runs |fn| on the loop through DispatchSync: the lambda has no captures, so it converts to the
// plain callback type, and &fn points into this frame, which the test relies on DispatchSync
// running before it returns.
template <typename Fn>
err_t OnLoop(ILibEventBase* loop, Fn fn) {
  return loop->DispatchSync(
      [](void* arg) {
        (*static_cast<Fn*>(arg))();
        return ERR_SUCCESS;
      },
      &fn);
}

// One tar entry: its path in the stream and its bytes, which the test also writes to dir/<index>
// for the writer to read back.
struct File {
  std::string entry_path;
  std::string data;
};

// Client side: writes the request head once connected, feeds TarWriter steps into the bufferevent
// output, and resolves status() with the answer's status code, or -1 on an error or end of stream.
class Sender : public IBufferEventDelegate, public ITarWriterDataSource {
 public:
  Sender(std::string dir, std::vector<File> files) : dir_(std::move(dir)), files_(std::move(files)) {}

  void Connect(ILibEventBase* loop, int port) {
    // Socket -1 lets bufferevent_socket_connect create the socket; BEV_OPT_CLOSE_ON_FREE closes it
    // when Close frees the bufferevent.
    bev_ = bufferevent_socket_new(loop->GetBase(), -1, BEV_OPT_CLOSE_ON_FREE);
    SetBufferEventDelegate(bev_, this);
    bufferevent_enable(bev_, EV_READ | EV_WRITE);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bufferevent_socket_connect(bev_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  }
  // On the loop, before it stops.
  void Close() {
    if (bev_ != nullptr) bufferevent_free(bev_);
    bev_ = nullptr;
  }

  bool NextFile(std::string* disk_path, std::string* entry_path, std::string* alias,
                int64_t* length) override {
    // Hands out files in list order: the disk path dir_/<index> matches the files the test writes,
    // so entry i is read from dir/i, and the declared length is the size of its data.
    if (next_ == files_.size()) return false;
    const File& file = files_[next_];
    *disk_path = dir_ + "/" + std::to_string(next_++);
    *entry_path = file.entry_path;
    alias->clear();
    *length = static_cast<int64_t>(file.data.size());
    return true;
  }

  void OnRead(bufferevent* bev) override {
    // Any answer but ERR_AGAIN means the answer head is complete or broken; either way the status
    // it holds goes to the promise.
    if (answer_.ReadBuffer(bufferevent_get_input(bev)) != ERR_AGAIN) {
      status_.set_value(answer_.status());
    }
  }
  // Fires when the output has drained, which keeps Pump adding writer steps until the stream ends.
  void OnWrite(bufferevent* bev) override { Pump(bev); }
  void OnEvent(bufferevent* bev, short events) override {
    if (events & BEV_EVENT_CONNECTED) {
      // Quorel-Total-Files carries the number of entries; the receiver's head exposes it as
      // total_files().
      evbuffer_add_printf(bufferevent_get_output(bev),
                          "PUT tar HTTP/1.1\r\nQuorel-Total-Files:%d\r\n\r\n",
                          static_cast<int>(files_.size()));
      Pump(bev);
    } else if (events & (BEV_EVENT_ERROR | BEV_EVENT_EOF)) {
      status_.set_value(-1);
    }
  }

  // A std::promise gives its future only once, so this is called once, before the exchange starts.
  std::future<int> status() { return status_.get_future(); }

 private:
  // Adds writer steps while less than 64 KiB wait; ends the sending side
  // once everything has left.
  void Pump(bufferevent* bev) {
    // The 64 KiB bound keeps at most that much plus one writer step queued, rather than the whole
    // stream. The write side is shut down only after the writer has succeeded and the output is
    // empty, so the receiver sees the end of stream after the last byte; ended_ keeps it to one
    // shutdown.
    evbuffer* output = bufferevent_get_output(bev);
    while (result_ == ERR_AGAIN && evbuffer_get_length(output) < 65536) {
      result_ = writer_.Write(bev);
    }
    if (result_ == ERR_SUCCESS && evbuffer_get_length(output) == 0 && !ended_) {
      ended_ = true;
      ShutdownSocket(bufferevent_getfd(bev), "w");
    }
  }

  std::string dir_;
  std::vector<File> files_;
  size_t next_ = 0;
  // No writer delegate; this object is the writer's data source.
  TarWriter writer_{nullptr, this};
  // The writer's last answer: ERR_AGAIN until it finishes or fails, after which Pump adds no more
  // steps.
  err_t result_ = ERR_AGAIN;
  bool ended_ = false;
  bufferevent* bev_ = nullptr;
  HttpResponseHead answer_;
  std::promise<int> status_;
};

// Server side: reads the request head, then streams the body into TarParser under root_, records
// each entry's digest and byte count, and answers with a status line once the parse ends.
class Receiver : public IListenEventDelegate,
                 public IBufferEventDelegate,
                 public ITarParserDataSource,
                 public ITarParserDelegate {
 public:
  explicit Receiver(std::string root) : root_(std::move(root)) {}
  // On the loop, before it stops.
  void Close() {
    if (bev_ != nullptr) bufferevent_free(bev_);
    bev_ = nullptr;
  }

  void OnAccept(evconnlistener* listener, evutil_socket_t socket, sockaddr*, int) override {
    // The accepted socket belongs to the bufferevent and is closed when Close frees it.
    bev_ = bufferevent_socket_new(evconnlistener_get_base(listener), socket, BEV_OPT_CLOSE_ON_FREE);
    SetBufferEventDelegate(bev_, this);
    bufferevent_enable(bev_, EV_READ | EV_WRITE);
  }
  void OnRead(bufferevent* bev) override { Drive(bev, false); }
  void OnWrite(bufferevent*) override {}
  void OnEvent(bufferevent* bev, short events) override {
    // The end of stream is the cue to finish the parse; a socket error ends the exchange with
    // ERR_OS_SOCKET.
    if (events & BEV_EVENT_EOF) {
      Drive(bev, true);
    } else if (events & BEV_EVENT_ERROR) {
      End(bev, ERR_OS_SOCKET);
    }
  }

  // Entry paths begin with "/", so joining them to root_ places each file under the receiving
  // folder.
  std::string GetDataPath(const std::string& entry) override { return root_ + entry; }
  std::string GetDataRoot() override { return root_; }
  std::string GetAlias(const std::string&) override { return std::string(); }
  void OnTarBegin(const std::string&) override {}
  void OnTarEnd(const std::string&) override {}
  void OnFileBegin(const std::string&, const std::string&) override {}
  void OnFileEnd(const std::string&, const std::string& entry, const std::string& sha1) override {
    // A later entry of the same path overwrites the digest, while ends keeps every report.
    digests[entry] = sha1;
    ends.push_back(entry);
  }
  void OnFileSkip(const std::string&, const std::string& entry) override {
    digests[entry] = "skipped";
  }
  void OnBytesTransferred(const std::string&, const std::string&, int64_t bytes) override {
    received += bytes;
  }

  std::future<err_t> result() { return result_.get_future(); }
  const HttpRequestHead& head() const { return head_; }

  std::map<std::string, std::string> digests;
  std::vector<std::string> ends;  // in the order reported
  int64_t received = 0;

 private:
  void Drive(bufferevent* bev, bool ended) {
    // done_ stops all work after End, including events that arrive after the answer.
    if (done_) return;
    if (head_.IsComplete() != ERR_SUCCESS) {
      err_t r = head_.Read(bev);
      // A partial head waits for more bytes unless the stream has ended, in which case the
      // incomplete head becomes ERR_HTTP.
      if (r == ERR_AGAIN && !ended) return;
      if (r != ERR_SUCCESS) return End(bev, r == ERR_AGAIN ? ERR_HTTP : r);
    }
    // Body bytes may already sit in the input with the head, so the parser runs in the same call
    // once the head is complete. Finish runs only at the end of stream and only while Parse still
    // wants more.
    err_t r = parser_.Parse(bev);
    if (r != ERR_AGAIN) return End(bev, r);
    if (ended) End(bev, parser_.Finish(bev));
  }
  void End(bufferevent* bev, err_t result) {
    done_ = true;
    if (result == ERR_SUCCESS) {
      evbuffer_add_printf(bufferevent_get_output(bev), "HTTP/1.1 200 OK\r\n\r\n");
    } else if (auto writer = CreateErrorResponseWriter(result)) {
      writer->WriteHead(bev);
    }
    result_.set_value(result);
  }

  std::string root_;
  bufferevent* bev_ = nullptr;
  HttpRequestHead head_;
  TarParser parser_{this, this};
  bool done_ = false;
  std::promise<err_t> result_;
};

// Entries cover a 150-byte name that needs a long-name entry, an empty file, and large files back
// to back: 3 MiB, 5 MiB plus one byte and 3 MiB less one. Patterns with periods 251 and 253 keep
// the large files unlike each other.
TEST(TarOverSocketTest, PutTarOverLoopback) {
  test::TempDir temp;
  const std::string& dir = temp.path();
  std::string large(3 << 20, '\0');
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i % 251);
  std::string larger((5 << 20) + 1, '\0');
  for (size_t i = 0; i < larger.size(); ++i) larger[i] = static_cast<char>((i * 7) % 253);
  // Large entries one after another are hashed side by side.
  std::vector<File> files = {{"/.quorel.meta", "meta"},
                             {"/big/" + std::string(150, 'b'), large},
                             {"/empty", ""},
                             {"/larger", larger},
                             {"/large-again", large.substr(1)}};
  for (size_t i = 0; i < files.size(); ++i) {
    // Writes entry i to dir/i, where Sender::NextFile points the writer.
    std::ofstream(dir + "/" + std::to_string(i), std::ios::binary) << files[i].data;
  }
  std::string root = dir + "/received";
  ASSERT_EQ(OsCreateDirectory(root, false), 0);

  LibEventBase loop;
  ASSERT_EQ(loop.Startup(), ERR_SUCCESS);
  Receiver receiver(root);
  Sender sender(dir, files);
  auto result = receiver.result();
  auto status = sender.status();
  evconnlistener* listener = nullptr;
  // The listener and the connect are set up on the loop thread; the ASSERT inside the lambda
  // leaves only the lambda.
  ASSERT_EQ(ERR_SUCCESS, OnLoop(&loop, [&] {
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // port 0: any free one
    listener = evconnlistener_new_bind(loop.GetBase(), ListenerAcceptBridge, &receiver,
                                       LEV_OPT_CLOSE_ON_FREE | LEV_OPT_REUSEABLE, 16,
                                       reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ASSERT_NE(listener, nullptr);
    sockaddr_in bound = {};
    socklen_t length = sizeof(bound);
    getsockname(evconnlistener_get_fd(listener), reinterpret_cast<sockaddr*>(&bound), &length);
    sender.Connect(&loop, ntohs(bound.sin_port));
  }));
  // Both promises are set in bufferevent callbacks on the loop thread; the test waits at most 20 s
  // for each.
  ASSERT_EQ(result.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(result.get(), ERR_SUCCESS);
  ASSERT_EQ(status.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(status.get(), 200);

  // Receiver state is read on the loop thread, and the listener and both bufferevents are freed
  // there before Shutdown.
  ASSERT_EQ(ERR_SUCCESS, OnLoop(&loop, [&] {
    EXPECT_EQ(receiver.head().method(), "PUT");
    EXPECT_EQ(receiver.head().total_files(), static_cast<int>(files.size()));
    int64_t total = 0;
    std::vector<std::string> order;
    for (const File& file : files) {
      total += static_cast<int64_t>(file.data.size());
      order.push_back(file.entry_path);
    }
    // received must equal the sum of all entry sizes, and ends must follow the order of the
    // stream.
    EXPECT_EQ(receiver.received, total);
    EXPECT_EQ(receiver.ends, order);
    for (const File& file : files) {
      std::string sha1;
      Sha1Hex(file.data, &sha1);
      EXPECT_EQ(receiver.digests[file.entry_path], sha1) << file.entry_path;
      std::ifstream in(root + file.entry_path, std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      EXPECT_TRUE(text.str() == file.data) << file.entry_path;
    }
    evconnlistener_free(listener);
    sender.Close();
    receiver.Close();
  }));
  loop.Shutdown();
}

}  // namespace
}  // namespace qn
