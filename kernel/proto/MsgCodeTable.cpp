/*
 * Builds, on first use, a table indexed by message code from the MsgCode enum descriptor. For each
 * declared value it records the body descriptor found by the naming rule and the partner code
 * found by swapping the _REQUEST and _RESPONSE suffixes. Every public query reads that one shared,
 * read-only table through GetTable.
 */
#include "kernel/proto/MsgCodeTable.h"

#include <ctype.h>

#include <vector>

#include "kernel.pb.h"

namespace qn {

namespace {

using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::EnumDescriptor;
using google::protobuf::EnumValueDescriptor;
using google::protobuf::Message;
using google::protobuf::MessageFactory;

const char kRequestSuffix[] = "_REQUEST";
const char kResponseSuffix[] = "_RESPONSE";

bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

struct CodeEntry {
  bool valid = false;
  bool request = false;
  bool response = false;
  int partner = -1;
  const Descriptor* body = nullptr;
};

// One entry per number from 0 to the largest code; built once from the
// descriptors of the schema.
class Table {
 public:
  // MsgCode_ARRAYSIZE is the largest declared value plus one; numbers the enum skips keep valid
  // false, so Find answers null for them.
  Table() : entries_(MsgCode_ARRAYSIZE) {
    const EnumDescriptor* codes = MsgCode_descriptor();
    const DescriptorPool* pool = codes->file()->pool();
    const std::string package = codes->file()->package();
    for (int i = 0; i < codes->value_count(); ++i) {
      const EnumValueDescriptor* value = codes->value(i);
      CodeEntry& entry = entries_[value->number()];
      entry.valid = true;
      // FindMessageTypeByName answers null when the schema has no message of that name, which
      // marks a code without body.
      entry.body = pool->FindMessageTypeByName(package + "." + MsgBodyNameOf(value->name()));
      const std::string& name = value->name();
      std::string partner_name;
      if (EndsWith(name, kRequestSuffix)) {
        entry.request = true;
        // sizeof counts the terminating zero, so size minus sizeof plus one drops exactly the
        // suffix: "MC_SYNC_REQUEST" (15 chars) keeps its first 7, "MC_SYNC", and becomes
        // "MC_SYNC_RESPONSE".
        partner_name = name.substr(0, name.size() - sizeof(kRequestSuffix) + 1) + kResponseSuffix;
      } else if (EndsWith(name, kResponseSuffix)) {
        entry.response = true;
        partner_name = name.substr(0, name.size() - sizeof(kResponseSuffix) + 1) + kRequestSuffix;
      }
      if (!partner_name.empty()) {
        const EnumValueDescriptor* partner = codes->FindValueByName(partner_name);
        // A request whose response name is not declared keeps partner -1, as does a response
        // without its request.
        if (partner != nullptr) entry.partner = partner->number();
      }
    }
  }

  const CodeEntry* Find(int code) const {
    if (code < 0 || code >= static_cast<int>(entries_.size())) return nullptr;
    const CodeEntry& entry = entries_[code];
    return entry.valid ? &entry : nullptr;
  }

 private:
  std::vector<CodeEntry> entries_;
};

const Table& GetTable() {
  // A function-local static: built once, on the first call, and concurrent first calls wait for
  // that one construction.
  static const Table table;
  return table;
}

}  // namespace

std::string MsgBodyNameOf(const std::string& code_name) {
  std::string result = "Msg";
  // "MC_" is dropped only as a prefix. Each underscore starts a new capitalised word and is itself
  // dropped, so "SYNC_DATA" gives "MsgSyncData" and "A__B" gives "MsgAB".
  size_t start = code_name.compare(0, 3, "MC_") == 0 ? 3 : 0;
  bool word_start = true;
  for (size_t i = start; i < code_name.size(); ++i) {
    char c = code_name[i];
    if (c == '_') {
      word_start = true;
      continue;
    }
    result += static_cast<char>(word_start ? toupper(static_cast<unsigned char>(c))
                                           : tolower(static_cast<unsigned char>(c)));
    word_start = false;
  }
  return result;
}

bool IsValidMsgCode(int code) { return GetTable().Find(code) != nullptr; }

bool IsRequestCode(int code) {
  const CodeEntry* entry = GetTable().Find(code);
  return entry != nullptr && entry->request;
}

bool IsResponseCode(int code) {
  const CodeEntry* entry = GetTable().Find(code);
  return entry != nullptr && entry->response;
}

int ResponseCodeOf(int request_code) {
  const CodeEntry* entry = GetTable().Find(request_code);
  // The partner is answered only in the named direction, so a response code passed here gives -1.
  return entry != nullptr && entry->request ? entry->partner : -1;
}

int RequestCodeOf(int response_code) {
  const CodeEntry* entry = GetTable().Find(response_code);
  return entry != nullptr && entry->response ? entry->partner : -1;
}

const Descriptor* MsgBodyDescriptor(int code) {
  const CodeEntry* entry = GetTable().Find(code);
  return entry != nullptr ? entry->body : nullptr;
}

bool MsgCodeHasBody(int code) { return MsgBodyDescriptor(code) != nullptr; }

std::unique_ptr<Message> NewMsgBody(int code) {
  const Descriptor* body = MsgBodyDescriptor(code);
  if (body == nullptr) return nullptr;
  const Message* prototype = MessageFactory::generated_factory()->GetPrototype(body);
  if (prototype == nullptr) return nullptr;
  // New() on the generated prototype gives a fresh, empty message of the concrete generated type,
  // owned by the returned pointer.
  return std::unique_ptr<Message>(prototype->New());
}

}  // namespace qn
