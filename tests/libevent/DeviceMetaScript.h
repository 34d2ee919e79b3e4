// A device's route port as the nearby-device probe sees it: a scripted peer
// that answers every device-description request with one record.
#ifndef TESTS_LIBEVENT_DEVICE_META_SCRIPT_H_
#define TESTS_LIBEVENT_DEVICE_META_SCRIPT_H_

#include <string>

#include "kernel.pb.h"
#include "utils/ScriptedPeer.h"

namespace qn {
namespace test {

inline MsgDevice MetaDevice(const std::string& uuid, const std::string& name) {
  MsgDevice device;
  device.set_uuid(uuid);
  device.set_name(name);
  device.set_data_port(9526);
  device.set_route_port(9527);
  device.set_type(DT_LINUX);
  return device;
}

// Answers with |device| and |token|, the head naming |head_uuid| (empty: the
// record's uuid).
inline ScriptedPeer::Script DeviceMetaScript(const MsgDevice& device, const std::string& token,
                                             const std::string& head_uuid = "") {
  MsgDeviceMetaResponse answer;
  answer.mutable_device()->CopyFrom(device);
  answer.set_token(token);
  return ScriptedPeer::Always(ScriptedPeer::Reply(
      MC_DEVICE_META_RESPONSE, head_uuid.empty() ? device.uuid() : head_uuid, answer));
}

}  // namespace test
}  // namespace qn

#endif  // TESTS_LIBEVENT_DEVICE_META_SCRIPT_H_
