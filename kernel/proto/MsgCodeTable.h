// The table of kernel message codes, built from the schema's descriptors:
// which codes exist, which message is the body of each, and how a request
// pairs with its response.
//
// The body of a code is the message whose name is the code's name in camel
// case after "Msg" (MC_SYNC_REQUEST carries qn::MsgSyncRequest, MC_ERROR
// carries qn::MsgError); a code without a message of that name travels as
// the head alone. A response is named like its request with RESPONSE in
// place of REQUEST.
#ifndef QN_PROTO_MSG_CODE_TABLE_H_
#define QN_PROTO_MSG_CODE_TABLE_H_

#include <memory>
#include <string>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

namespace qn {

// True exactly for the values that qn::MsgCode declares.
bool IsValidMsgCode(int code);
// A declared code whose name ends in _REQUEST (always even).
bool IsRequestCode(int code);
// A declared code whose name ends in _RESPONSE (always odd).
bool IsResponseCode(int code);
// The response code of a request (its code plus one); -1 when |code| is not
// a request code.
int ResponseCodeOf(int request_code);
// The request code of a response; -1 when |code| is not a response code.
int RequestCodeOf(int response_code);

// Descriptor of the body message of |code|; nullptr for a code that travels
// without body and for an undeclared code.
const google::protobuf::Descriptor* MsgBodyDescriptor(int code);
// Whether |code| is declared and carries a body.
bool MsgCodeHasBody(int code);
// A new, empty body message for |code|; null when it has none.
std::unique_ptr<google::protobuf::Message> NewMsgBody(int code);

// The message name that the naming rule gives a code name:
// "MC_FIND_RESPONSE" -> "MsgFindResponse". Exposed for tests and logs.
std::string MsgBodyNameOf(const std::string& code_name);

}  // namespace qn

#endif  // QN_PROTO_MSG_CODE_TABLE_H_
