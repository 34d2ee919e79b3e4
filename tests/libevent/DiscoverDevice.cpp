// One device for the discovery tests on a private network: a data directory
// of its own, the discover server on its own event loop, optionally an
// answer to device-description requests on the route port and a
// nearby-device probe. Run inside a network namespace; it prints what the
// device learnt:
//   ISSUE <host> <port> <sync uuid or ->   a device-info request it issued
//   ROW <info hash> <host> <port> <lan> <ipv6>   a DHTPeer row at the end
//   PROBE <name> <uuid> <ip> <mine> <static> <discover port>
// Arguments are key=value: dir, uuid, account, passwd, name, discover, route,
// static (ip:port), run_ms, broadcast_ms, static_ms, expiry_ms, lifetime_s,
// meta (1: answer on the route port), probe_at_ms, mine (the uuid of a
// device that the encrypted device-information exchange made known as one of
// this account), flood (a number of LAN queries for the account's hash, each
// carrying another port from 20000 up, as one address that makes up devices
// would send them; one every flood_ms, default 5).
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zmq.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "kernel.pb.h"
#include "kernel/database/ContentProvider.h"
#include "kernel/database/ContentResolver.h"
#include "kernel/database/ContentUris.h"
#include "kernel/database/ContentValues.h"
#include "kernel/database/ICursor2.h"
#include "kernel/libevent/DhtNode.h"
#include "kernel/libevent/DiscoverDeviceHandler.h"
#include "kernel/libevent/DiscoverServer.h"
#include "kernel/libevent/LibEventBase.h"
#include "kernel/platform/OsFileSystem.h"
#include "kernel/platform/OsNetwork.h"
#include "kernel/utils/Config.h"
#include "kernel/utils/InnerRequests.h"
#include "kernel/utils/StringUtils.h"
#include "kernel/utils/ZmqContext.h"
#include "kernel/utils/ZmqSocket.h"

using namespace qn;

namespace {

std::map<std::string, std::string> g_args;

std::string Arg(const std::string& key, const std::string& fallback = "") {
  auto found = g_args.find(key);
  return found == g_args.end() ? fallback : found->second;
}
int IntArg(const std::string& key, int fallback) {
  std::string value = Arg(key);
  return value.empty() ? fallback : atoi(value.c_str());
}

std::vector<std::string> Frames(void* socket) {
  std::vector<std::string> frames;
  int more = 1;
  while (more) {
    zmq_msg_t part;
    zmq_msg_init(&part);
    zmq_msg_recv(&part, socket, 0);
    frames.emplace_back(static_cast<char*>(zmq_msg_data(&part)), zmq_msg_size(&part));
    more = zmq_msg_more(&part);
    zmq_msg_close(&part);
  }
  return frames;
}

// Answers device-description requests on the route port until stopped.
void AnswerMeta(std::atomic<bool>* stop) {
  ZmqSocket socket(*GetGlobalContext(), ZMQ_REP, 0);
  std::string endpoint = "tcp://*:" + std::to_string(Config::route_port());
  if (socket.Bind(endpoint.c_str()) != ERR_SUCCESS) return;
  zmq_pollitem_t item = {socket.handle(), 0, ZMQ_POLLIN, 0};
  while (!*stop) {
    if (zmq_poll(&item, 1, 20) <= 0) continue;
    Frames(socket.handle());
    MsgHead head;
    head.set_version(1);
    head.set_code(MC_DEVICE_META_RESPONSE);
    head.set_level(EL_NONE);
    head.set_uuid(Config::device_uuid());
    MsgDeviceMetaResponse answer;
    MsgDevice* device = answer.mutable_device();
    device->set_uuid(Config::device_uuid());
    device->set_name(Config::device_name());
    device->set_data_port(Config::data_port());
    device->set_route_port(Config::route_port());
    device->set_type(DT_LINUX);
    answer.set_token("");  // as the outer worker answers: the token stays here
    std::string head_bytes = head.SerializeAsString();
    std::string body = answer.SerializeAsString();
    zmq_send(socket.handle(), head_bytes.data(), head_bytes.size(), ZMQ_SNDMORE);
    zmq_send(socket.handle(), body.data(), body.size(), 0);
  }
}

// Sends |count| LAN queries for the account's hash to the group, each with
// another port, |spacing_ms| apart, unless stopped.
void Flood(int count, int spacing_ms, std::atomic<bool>* stop) {
  sockaddr_in group;
  if (!OsMakeIpv4Address(kDiscoverGroup, Config::discover_port(), &group)) return;
  std::string hash;
  Sha1Digest(Config::account_name(), &hash);
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (fd < 0) return;
  for (int i = 0; i < count && !*stop; ++i) {
    if (DhtSendBroadcast(reinterpret_cast<const unsigned char*>(hash.data()), 20000 + i,
                         reinterpret_cast<const sockaddr*>(&group), sizeof(group), fd) < 0) {
      fprintf(stderr, "flood send failed\n");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(spacing_ms));
  }
  close(fd);
}

bool OpenDatabase(const std::string& dir) {
  if (OsCreateDirectory(dir, false) != 0) return false;
  ContentProvider* provider = new ContentProvider();
  std::string path = dir + "/Mirabel.Secure.db";
  if (provider->OnCreate(path.c_str(), "discover-test-key") != ERR_SUCCESS ||
      !GetContentResolver()->AddProvider(provider)) {
    delete provider;
    return false;
  }
  ContentValues local(8);
  local.PutInt("id", 0);
  local.PutString("uuid", Config::device_uuid(), true);
  local.PutString("name", Config::device_name(), true);
  local.PutInt("route_port", Config::route_port());
  local.PutInt("data_port", Config::data_port());
  local.PutInt("status", 1);
  local.PutInt("type", 2);
  local.PutInt("is_mine", 1);
  if (GetContentResolver()->Insert(kDeviceUri, local, 2) < 0) return false;
  const std::string mine = Arg("mine");
  if (mine.empty()) return true;
  ContentValues known(7);
  known.PutString("uuid", mine, true);
  known.PutString("name", "known", true);
  known.PutInt("route_port", 9527);
  known.PutInt("data_port", 9526);
  known.PutInt("status", 0);
  known.PutInt("type", 2);
  known.PutInt("is_mine", 1);
  return GetContentResolver()->Insert(kDeviceUri, known, 2) >= 0;
}

void PrintRows() {
  const char* projection[] = {"info_hash", "peer_host", "peer_port", "peer_is_lan",
                              "peer_is_ipv6"};
  std::unique_ptr<ICursor2> cursor(
      GetContentResolver()->QueryWithSelection(kDHTPeerUri, projection, 5, nullptr, nullptr));
  while (cursor->MoveToNext()) {
    printf("ROW %s %s %d %d %d\n", cursor->GetString(0), cursor->GetString(1), cursor->GetInt(2),
           cursor->GetInt(3), cursor->GetInt(4));
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const char* eq = strchr(argv[i], '=');
    if (eq != nullptr) g_args[std::string(argv[i], eq - argv[i])] = eq + 1;
  }
  InitGlobalContext();
  Config::set_device_uuid(Arg("uuid"));
  Config::set_device_name(Arg("name", "device"));
  Config::set_account_name(Arg("account"));
  Config::set_account_passwd(Arg("passwd", "secret"));
  Config::set_discover_port(IntArg("discover", 8848));
  Config::set_route_port(IntArg("route", 9527));
  if (!OpenDatabase(Arg("dir"))) {
    fprintf(stderr, "cannot open the database\n");
    return 2;
  }
  ZmqSocket pull(*GetGlobalContext(), ZMQ_PULL, 0);
  if (pull.Bind(kInnerPullFronterUri) != ERR_SUCCESS) return 2;
  std::atomic<bool> stop{false};
  std::thread meta;
  if (IntArg("meta", 0) == 1) meta = std::thread(AnswerMeta, &stop);

  DiscoverServer::Options options;
  options.broadcast_interval_ms = IntArg("broadcast_ms", 10000);
  options.static_peer_interval_ms = IntArg("static_ms", 10000);
  options.expiry_interval_ms = IntArg("expiry_ms", 360000);
  options.peer_lifetime_s = IntArg("lifetime_s", 360);
  LibEventBase loop;
  DiscoverServer server(nullptr, options);
  if (server.Initialize(Config::route_port()) != ERR_SUCCESS) return 3;
  loop.RegisterVirtualServer(&server);
  if (loop.Startup() != ERR_SUCCESS) return 4;
  std::string static_peer = Arg("static");
  if (!static_peer.empty()) {
    size_t colon = static_peer.find(':');
    IpPort peer;
    peer.ip = static_peer.substr(0, colon);
    peer.port = atoi(static_peer.c_str() + colon + 1);
    if (server.AddStaticPeers({peer}) != ERR_SUCCESS) return 5;
  }

  std::thread flood;
  if (IntArg("flood", 0) > 0) {
    flood = std::thread(Flood, IntArg("flood", 0), IntArg("flood_ms", 5), &stop);
  }

  DiscoverDeviceHandler::Options probe_options;
  probe_options.static_peers = [&server](std::vector<IpPort>* peers) {
    return server.GetStaticPeers(peers);
  };
  probe_options.timeout_ms = 1500;
  DiscoverDeviceHandler probes(probe_options);
  int probe_at = IntArg("probe_at_ms", -1);
  int probe = -1;

  auto start = std::chrono::steady_clock::now();
  auto elapsed = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now() - start)
        .count();
  };
  zmq_pollitem_t item = {pull.handle(), 0, ZMQ_POLLIN, 0};
  while (elapsed() < IntArg("run_ms", 3000)) {
    if (probe_at >= 0 && probe < 0 && elapsed() >= probe_at) {
      if (probes.StartupDiscoverDevice(1, &probe) != ERR_SUCCESS) return 6;
    }
    if (zmq_poll(&item, 1, 20) <= 0) continue;
    std::vector<std::string> frames = Frames(pull.handle());
    MsgIssueDeviceInfoRequest request;
    if (frames.size() == 2 && request.ParseFromString(frames[1])) {
      printf("ISSUE %s %d %s\n", request.uri().host().c_str(), request.uri().port(),
             request.has_sync_uuid() ? request.sync_uuid().c_str() : "-");
    }
  }
  if (probe >= 0) {
    DiscoverDeviceResult result;
    for (int i = 0; i < 300; ++i) {
      if (probes.ListDiscoveredDevices(probe, &result) == ERR_SUCCESS && result.is_done) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (int i = 0; i < static_cast<int>(result.devices.size()); ++i) {
      DiscoveredDevice device;
      if (probes.GetDiscoveredDevice(probe, i, &device) != ERR_SUCCESS) continue;
      printf("PROBE %s %s %s %d %d %d\n", device.name.c_str(), device.uuid.c_str(),
             device.ip.c_str(), device.is_mine ? 1 : 0, device.is_static ? 1 : 0,
             device.discover_port);
    }
  }
  PrintRows();
  fflush(stdout);
  stop = true;
  if (flood.joinable()) flood.join();
  probes.ResetAll();
  loop.Shutdown();
  loop.UnregisterVirtualServer(&server);
  server.CleanUp();
  stop = true;
  if (meta.joinable()) meta.join();
  return 0;
}
