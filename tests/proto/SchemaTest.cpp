#include <gtest/gtest.h>

#include "kernel.pb.h"

namespace qn {
namespace {

using google::protobuf::DescriptorPool;
using google::protobuf::FileDescriptor;

const FileDescriptor* KernelFile() {
  return DescriptorPool::generated_pool()->FindFileByName("kernel.proto");
}

TEST(SchemaTest, FileIsRegisteredUnderItsName) {
  const FileDescriptor* file = KernelFile();
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->package(), "qn");
  EXPECT_EQ(file->syntax(), FileDescriptor::SYNTAX_PROTO2);
  EXPECT_EQ(file->message_type_count(), 130);
  EXPECT_EQ(file->enum_type_count(), 13);
  EXPECT_EQ(MsgHead::descriptor()->file(), file);
}

}  // namespace
}  // namespace qn
