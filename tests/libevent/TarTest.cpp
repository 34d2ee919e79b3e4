/*
 * Tests the tar writer and parser against each other and against header blocks built by hand.
 * Writer tests pull files from a ListSource, run TarWriter::WriteTo until it stops answering
 * ERR_AGAIN, and compare the bytes and the delegate's begin, end and skip reports. Parser tests
 * feed streams into TarParser::ParseBuffer in pieces of a chosen size, call FinishBuffer, and
 * check the files written under a DirSource root, the reported digests and the order of calls. The
 * later tests use entries of at least TarParser::kBackgroundHashSize bytes, whose digests must
 * still be reported in stream order.
 */
#include <dirent.h>
#include <event2/buffer.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/libevent/TarHeader.h"
#include "kernel/libevent/TarParser.h"
#include "kernel/libevent/TarWriter.h"
#include "kernel/platform/OsFileSystem.h"
#include "kernel/utils/StringUtils.h"
#include "libevent/LogCapture.h"
#include "libevent/Sha1TestData.h"
#include "platform/TempDir.h"

namespace qn {
namespace {

// ---- fixtures -------------------------------------------------------------

using test::kSha1OfNothing;
using test::Pattern;
using test::Sha1Of;
using test::TempDir;

// The mode is set with chmod after writing, so the umask does not narrow it; the writer copies it
// into the header's mode field.
void WriteFile(const std::string& path, const std::string& data, mode_t mode = 0644) {
  std::ofstream(path, std::ios::binary) << data;
  chmod(path.c_str(), mode);
}

// A missing file reads as an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The names in a folder, sorted.
std::vector<std::string> ListDir(const std::string& path) {
  // A folder that cannot be opened lists as empty.
  std::vector<std::string> names;
  if (DIR* dir = opendir(path.c_str())) {
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// length is the size the writer is told, which need not match the file on disk.
struct SourceFile {
  std::string disk_path;
  std::string entry_path;
  int64_t length;
};

class ListSource : public ITarWriterDataSource {
 public:
  explicit ListSource(std::vector<SourceFile> files) : files_(std::move(files)) {}
  // Hands each entry out once, in list order and with no alias; false once the list is used up.
  bool NextFile(std::string* disk_path, std::string* entry_path, std::string* alias,
                int64_t* length) override {
    if (next_ == files_.size()) return false;
    const SourceFile& file = files_[next_++];
    *disk_path = file.disk_path;
    *entry_path = file.entry_path;
    alias->clear();
    *length = file.length;
    return true;
  }

 private:
  std::vector<SourceFile> files_;
  size_t next_ = 0;
};

class WriterLog : public ITarWriterDelegate {
 public:
  void OnFileBegin(const std::string&, const std::string& entry) override {
    events.push_back("begin " + entry);
  }
  void OnFileEnd(const std::string&, const std::string& entry) override {
    events.push_back("end " + entry);
  }
  void OnFileSkip(const std::string&, const std::string& entry) override {
    events.push_back("skip " + entry);
  }
  // Byte counts are summed, not recorded as events.
  void OnBytesTransferred(int64_t bytes) override { transferred += bytes; }
  void OnBytesSkipped(int64_t bytes) override { skipped += bytes; }

  std::vector<std::string> events;
  int64_t transferred = 0;
  int64_t skipped = 0;
};

// Writes every entry under |root| joined with its path.
class DirSource : public ITarParserDataSource {
 public:
  explicit DirSource(std::string root) : root_(std::move(root)) {}
  std::string GetDataPath(const std::string& entry) override { return root_ + entry; }
  std::string GetDataRoot() override { return root_; }
  std::string GetAlias(const std::string&) override { return ""; }

 private:
  std::string root_;
};

class ParserLog : public ITarParserDelegate {
 public:
  void OnTarBegin(const std::string&) override {}
  void OnTarEnd(const std::string&) override {}
  void OnFileBegin(const std::string&, const std::string& entry) override {
    events.push_back("begin " + entry);
  }
  void OnFileEnd(const std::string&, const std::string& entry, const std::string& sha1) override {
    events.push_back("end " + entry + " " + sha1);
  }
  void OnFileSkip(const std::string&, const std::string& entry) override {
    events.push_back("skip " + entry);
  }
  // Byte counts are only summed here; unlike OrderLog, they add no event.
  void OnBytesTransferred(const std::string&, const std::string&, int64_t bytes) override {
    transferred += bytes;
  }

  std::vector<std::string> events;
  int64_t transferred = 0;
};

// Runs the writer to its end; |result| gets its last answer.
std::string WriteStream(TarWriter* writer, err_t* result) {
  // The whole stream collects in one buffer; the loop ends on the first answer other than
  // ERR_AGAIN, success or failure.
  evbuffer* output = evbuffer_new();
  err_t r;
  while ((r = writer->WriteTo(output)) == ERR_AGAIN) {
  }
  *result = r;
  std::string bytes(evbuffer_get_length(output), '\0');
  evbuffer_remove(output, &bytes[0], bytes.size());
  evbuffer_free(output);
  return bytes;
}

struct ParseResult {
  err_t parse;   // the last answer of Parse
  err_t finish;  // the answer of Finish (not called when Parse failed)
};

// Feeds |bytes| in pieces of |chunk| bytes, then finishes the stream.
ParseResult ParseStream(TarParser* parser, const std::string& bytes, size_t chunk = 1 << 20) {
  evbuffer* input = evbuffer_new();
  ParseResult result{ERR_AGAIN, ERR_AGAIN};
  // Each pass appends at most |chunk| bytes and parses, so 1025 bytes in chunks of 511 arrive as
  // 511, 511 and 3. The loop stops at the first answer other than ERR_AGAIN.
  for (size_t at = 0; at < bytes.size() && result.parse == ERR_AGAIN; at += chunk) {
    evbuffer_add(input, bytes.data() + at, std::min(chunk, bytes.size() - at));
    result.parse = parser->ParseBuffer(input);
  }
  // Finish is called only when every Parse asked for more.
  if (result.parse == ERR_AGAIN) result.finish = parser->FinishBuffer(input);
  evbuffer_free(input);
  return result;
}

// A header block built from the field table, independently of TarHeader.
std::string ExpectedHeader(const std::string& path, const std::string& mode, const std::string& size,
                           char type) {
  // Fields as this test lays them out: the name at 0 (cut at 100 bytes, with no NUL when full),
  // mode at 100 and size at 124 as octal text ending in NUL, the checksum at 159, the type at 167
  // and the marker text at 268.
  std::string b(512, '\0');
  b.replace(0, std::min<size_t>(path.size(), 100), path.substr(0, 100));
  b.replace(100, 8, mode + std::string(1, '\0'));
  b.replace(124, 12, size + std::string(1, '\0'));
  b[167] = type;
  b.replace(268, 6, "ustar ");
  b.replace(274, 2, std::string(" \0", 2));
  unsigned sum = 0;
  // The checksum sums all 512 bytes with its own eight counted as spaces (32 each), and is then
  // written as six octal digits, a NUL and a space.
  for (size_t i = 0; i < 512; ++i) sum += (i >= 159 && i < 167) ? 32 : static_cast<unsigned char>(b[i]);
  char text[16];
  snprintf(text, sizeof(text), "%06o", sum);
  b.replace(159, 8, std::string(text, 6) + std::string("\0 ", 2));
  return b;
}

const char kSha1OfX[] = "11f6ad8ec52a2984abaafd7c3b516503785c2072";

// ---- writer: byte layout ----------------------------------------------------

TEST(TarWriterTest, TwoSmallFilesAreHeaderDataHeader) {
  TempDir dir;
  WriteFile(dir.path() + "/a", "x", 0644);
  WriteFile(dir.path() + "/b", "", 0600);
  ListSource source({{dir.path() + "/a", "/a", 1}, {dir.path() + "/b", "/b", 0}});
  WriterLog log;
  TarWriter writer(&log, &source);
  err_t result;
  std::string bytes = WriteStream(&writer, &result);
  EXPECT_EQ(result, ERR_SUCCESS);
  // The stream has no padding after data and no closing blocks: a header, one data byte and a
  // header, 1025 bytes in all.
  ASSERT_EQ(bytes.size(), 512u + 1 + 512u);

  std::string first = ExpectedHeader("/a", "0000644", "00000000001", '0');
  // The checksum of this header worked out by hand: 1950 = 03636.
  EXPECT_EQ(first.substr(159, 8), std::string("003636\0 ", 8));
  EXPECT_EQ(bytes.substr(0, 512), first);
  EXPECT_EQ(bytes[512], 'x');
  EXPECT_EQ(bytes.substr(513), ExpectedHeader("/b", "0000600", "00000000000", '0'));

  EXPECT_EQ(log.events, (std::vector<std::string>{"begin /a", "end /a", "begin /b", "end /b"}));
  EXPECT_EQ(log.transferred, 1);
  // Once the writer has succeeded, a further call writes nothing, so even a null buffer is
  // answered ERR_SUCCESS.
  EXPECT_EQ(writer.WriteTo(nullptr), ERR_SUCCESS);  // nothing more to write
}

TEST(TarWriterTest, LongNamesFollowTheLayout) {
  struct Case {
    size_t length;
    bool long_entry;
    size_t padding;
  } cases[] = {{99, false, 0}, {100, true, 412}, {511, true, 1}, {512, true, 0}, {513, true, 511}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    // "/" + segments of at most 200 bytes, |c.length| bytes in all.
    std::string path;
    while (path.size() < c.length) {
      path += '/';
      path += std::string(std::min<size_t>(200, c.length - path.size()), 'n');
      // When the '/' uses up the last byte, the segment is empty and the trailing '/' becomes an
      // 'n', so the path keeps its length without ending in a slash; 202 gives "/" followed by 201
      // 'n'.
      if (path.back() == '/') path.back() = 'n';
    }
    ASSERT_EQ(path.size(), c.length);

    TempDir dir;
    WriteFile(dir.path() + "/f", "data", 0644);
    ListSource source({{dir.path() + "/f", path, 4}});
    TarWriter writer(nullptr, &source);
    err_t result;
    std::string bytes = WriteStream(&writer, &result);
    ASSERT_EQ(result, ERR_SUCCESS);

    std::string file_header = ExpectedHeader(path, "0000644", "00000000004", '0');
    if (!c.long_entry) {
      EXPECT_EQ(bytes, file_header + "data");
      continue;
    }
    char size_text[16];
    // The long-name header's size is the path length as eleven octal digits; 513 gives
    // 00000001001.
    snprintf(size_text, sizeof(size_text), "%011zo", c.length);
    std::string expected = ExpectedHeader(path, "0000644", size_text, 'L') + path +
                           std::string(c.padding, '\0') + file_header + "data";
    EXPECT_EQ(bytes.size(), expected.size());
    EXPECT_TRUE(bytes == expected);
    // The name field holds the first 100 bytes without a NUL.
    EXPECT_EQ(bytes.substr(0, 100), path.substr(0, 100));

    // And the parser reads the path back.
    TempDir out;
    DirSource target(out.path());
    ParserLog events;
    TarParser parser(&target, &events);
    // Pieces of 7 bytes cut the headers, the long name and the data at odd places.
    ParseResult parsed = ParseStream(&parser, bytes, 7);
    EXPECT_EQ(parsed.finish, ERR_SUCCESS);
    EXPECT_EQ(ReadFile(out.path() + path), "data");
    ASSERT_EQ(events.events.size(), 2u);
    EXPECT_EQ(events.events[0], "begin " + path);
  }
}

TEST(TarWriterTest, SizeFieldGrowsPastElevenDigits) {
  TarHeader header;
  header.Build("/big", '0', 0644, 8589934592LL);  // 8 GiB: twelve octal digits
  // 2^33 fills all twelve bytes of the size field with no NUL; the eleven bytes after it stay
  // zero, and Size and the checksum still read the field back.
  EXPECT_EQ(std::string(header.data() + 124, 23), "100000000000" + std::string(11, '\0'));
  EXPECT_EQ(header.Size(), 8589934592LL);
  EXPECT_TRUE(header.IsChecksumValid());
  header.Build("/small", '0', 0644, 8589934591LL);
  // One less fits eleven digits and a closing NUL.
  EXPECT_EQ(std::string(header.data() + 124, 12), std::string("77777777777\0", 12));
}

TEST(TarWriterTest, MissingFileIsSkippedAndTheNextFollows) {
  TempDir dir;
  WriteFile(dir.path() + "/b", "bb", 0644);
  const int64_t big = 5LL << 30;  // a length beyond 32 bits
  // The missing file yields no header: its declared length is reported as skipped, and the next
  // file starts the stream.
  ListSource source({{dir.path() + "/gone", "/gone", big}, {dir.path() + "/b", "/b", 2}});
  WriterLog log;
  TarWriter writer(&log, &source);
  LogCapture lines;
  err_t result;
  std::string bytes = WriteStream(&writer, &result);
  EXPECT_EQ(result, ERR_SUCCESS);
  EXPECT_EQ(bytes, ExpectedHeader("/b", "0000644", "00000000002", '0') + "bb");
  EXPECT_EQ(log.events, (std::vector<std::string>{"skip /gone", "begin /b", "end /b"}));
  EXPECT_EQ(log.skipped, big);
  EXPECT_TRUE(lines.Has(kLogError, "Open file(" + dir.path() + "/gone) fail: "));
  EXPECT_TRUE(lines.Has(kLogError, "failed to open file: " + dir.path() + "/gone"));
}

TEST(TarWriterTest, FileThatShrinksFailsTheStream) {
  TempDir dir;
  WriteFile(dir.path() + "/f", std::string(10000, 'z'), 0644);
  ListSource source({{dir.path() + "/f", "/f", 10000}});
  TarWriter writer(nullptr, &source);
  evbuffer* output = evbuffer_new();
  // The first step emits only the header, which declares 10000 bytes. Once the file is cut to 100,
  // the data step fails with ERR_OS_IO and any later step answers ERR_GENERAL.
  EXPECT_EQ(writer.WriteTo(output), ERR_AGAIN);  // header
  truncate((dir.path() + "/f").c_str(), 100);
  EXPECT_EQ(writer.WriteTo(output), ERR_OS_IO);
  EXPECT_EQ(writer.WriteTo(output), ERR_GENERAL);
  evbuffer_free(output);
}

// ---- parser ---------------------------------------------------------------

TEST(TarParserTest, ReadsEntriesWithTheirDigestsInAnyPieces) {
  TempDir src;
  WriteFile(src.path() + "/x", "x");
  WriteFile(src.path() + "/e", "");
  std::string big(300000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  WriteFile(src.path() + "/big", big);
  ListSource source({{src.path() + "/x", "/d/x", 1},
                     {src.path() + "/e", "/e", 0},
                     {src.path() + "/big", "/d/sub/big", 300000}});
  TarWriter writer(nullptr, &source);
  err_t result;
  std::string bytes = WriteStream(&writer, &result);
  ASSERT_EQ(result, ERR_SUCCESS);

  // Pieces of 1 and 511 bytes never line up with 512-byte blocks; 4096 and the whole stream do.
  for (size_t chunk : {size_t(1), size_t(511), size_t(4096), bytes.size()}) {
    SCOPED_TRACE(chunk);
    TempDir out;
    DirSource target(out.path());
    ParserLog log;
    TarParser parser(&target, &log);
    ParseResult parsed = ParseStream(&parser, bytes, chunk);
    EXPECT_EQ(parsed.parse, ERR_AGAIN);
    EXPECT_EQ(parsed.finish, ERR_SUCCESS);
    // After a successful FinishBuffer the parser reports kFinished.
    EXPECT_EQ(parser.state(), TarParser::kFinished);
    // Six events, a begin and an end for each of the three entries; transferred is 1 + 0 + 300000.
    ASSERT_EQ(log.events.size(), 6u);
    EXPECT_EQ(log.events[1], "end /d/x " + std::string(kSha1OfX));
    EXPECT_EQ(log.events[3], "end /e " + std::string(kSha1OfNothing));
    EXPECT_EQ(log.transferred, 300001);
    EXPECT_EQ(ReadFile(out.path() + "/d/x"), "x");
    EXPECT_TRUE(OsFileExists(out.path() + "/e"));
    EXPECT_TRUE(ReadFile(out.path() + "/d/sub/big") == big);
  }
}

TEST(TarParserTest, EmptyStreamIsValid) {
  TempDir out;
  DirSource target(out.path());
  TarParser parser(&target, nullptr);
  // A null delegate is accepted; with no bytes, Finish alone succeeds.
  EXPECT_EQ(ParseStream(&parser, "").finish, ERR_SUCCESS);
}

TEST(TarParserTest, PrefixFieldAndForeignTypeFlags) {
  TarHeader header;
  // Type '5' with data: the parser still writes the three bytes as a file, under the path joined
  // from the prefix field and the name.
  header.Build("file", '5', 0644, 3);  // a directory entry of a foreign tar
  memcpy(header.data() + TarHeader::kPrefixOffset, "/dir", 4);
  header.SetTypeAndSize('5', 3);  // renews the checksum
  std::string stream(header.data(), 512);
  stream += "abc";

  TempDir out;
  DirSource target(out.path());
  ParserLog log;
  TarParser parser(&target, &log);
  EXPECT_EQ(ParseStream(&parser, stream).finish, ERR_SUCCESS);
  EXPECT_EQ(ReadFile(out.path() + "/dir/file"), "abc");
  ASSERT_EQ(log.events.size(), 2u);
  EXPECT_EQ(log.events[0], "begin /dir/file");
}

// Streams that must fail, and how.
TEST(TarParserTest, BrokenStreamsFail) {
  TarHeader good;
  good.Build("/f", '0', 0644, 20);
  const std::string header(good.data(), 512);
  // The size field is cleared, written again by SetTypeAndSize and cleared once more, so the
  // checksum below is made by hand and only the empty size can fail the header.
  TarHeader no_size = good;
  memset(no_size.data() + TarHeader::kSizeOffset, 0, TarHeader::kSizeSize);
  no_size.SetTypeAndSize('0', 0);
  memset(no_size.data() + TarHeader::kSizeOffset, 0, TarHeader::kSizeSize);
  // Checksum renewed by hand after clearing the size.
  {
    unsigned sum = no_size.ComputeChecksum();
    // Width 7 leaves room for six octal digits and a NUL.
    snprintf(no_size.data() + TarHeader::kChecksumOffset, 7, "%06o", sum);
  }
  TarHeader long_name;
  long_name.Build("/f", 'L', 0644, kMaxTarLongNameLength + 1);
  std::string corrupt = header;
  // Flips a bit in a byte of the name field, so the stored checksum no longer matches.
  corrupt[5] ^= 1;

  // parse is the last ParseBuffer answer; finish counts only when parse is ERR_AGAIN, since
  // ParseStream calls FinishBuffer only then. A null log_line checks no log.
  struct Case {
    const char* name;
    std::string stream;
    err_t parse;
    err_t finish;
    const char* log_line;
  } cases[] = {
      {"block of zeros", std::string(512, '\0'), ERR_TAR, ERR_AGAIN, "Read file header fail."},
      {"bad checksum", corrupt + std::string(20, 'd'), ERR_TAR, ERR_AGAIN,
       "Read file header fail."},
      {"size without digits", std::string(no_size.data(), 512), ERR_TAR, ERR_AGAIN,
       "Read file header fail."},
      {"long name over the limit", std::string(long_name.data(), 512), ERR_TAR, ERR_AGAIN,
       "longer than"},
      {"ends inside the data", header + std::string(10, 'd'), ERR_AGAIN, ERR_TAR,
       "uncompleted tar data recevied."},
      {"ends inside a header", header + std::string(20, 'd') + header.substr(0, 100), ERR_AGAIN,
       ERR_TAR, nullptr},
      {"ends inside a long name", std::string(long_name.data(), 100), ERR_AGAIN, ERR_TAR, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    TempDir out;
    DirSource target(out.path());
    TarParser parser(&target, nullptr);
    ParseResult parsed = ParseStream(&parser, c.stream);
    EXPECT_EQ(parsed.parse, c.parse);
    if (c.parse == ERR_AGAIN) {
      EXPECT_EQ(parsed.finish, c.finish);
    }
    if (c.log_line != nullptr) {
      EXPECT_TRUE(log.Has(kLogError, c.log_line));
    }
    // Every case leaves the parser in kFailed, whether Parse or Finish found the fault.
    EXPECT_EQ(parser.state(), TarParser::kFailed);
  }

  // A failed parser answers ERR_INVALID_MSG from Finish.
  TempDir out;
  DirSource target(out.path());
  TarParser parser(&target, nullptr);
  evbuffer* input = evbuffer_new();
  evbuffer_add(input, std::string(512, '\0').data(), 512);
  EXPECT_EQ(parser.ParseBuffer(input), ERR_TAR);
  EXPECT_EQ(parser.FinishBuffer(input), ERR_INVALID_MSG);
  evbuffer_free(input);
}

// Builds one entry (with a long-name entry when needed) by hand.
std::string Entry(const std::string& path, const std::string& data) {
  TarHeader header;
  header.Build(path, '0', 0644, static_cast<int64_t>(data.size()));
  std::string out;
  // From 100 bytes the header is first sent as an 'L' entry whose data is the path padded to a
  // multiple of 512 (a 120-byte path gets (512 - 120) % 512 = 392 NULs), then set back to type '0'
  // with the data size.
  if (path.size() >= 100) {
    header.SetTypeAndSize('L', static_cast<int64_t>(path.size()));
    out.append(header.data(), 512);
    out += path;
    out.append((512 - path.size() % 512) % 512, '\0');
    header.SetTypeAndSize('0', static_cast<int64_t>(data.size()));
  }
  out.append(header.data(), 512);
  return out + data;
}

TEST(TarParserTest, PathsThatLeaveTheTreeAreDropped) {
  // Each bad path is followed by "/ok", which must still be written: a refused entry is skipped,
  // not fatal to the stream.
  const char* bad_paths[] = {
      "/a/../../escaped",  // climbs out after one directory
      "../escaped",
      "escaped",           // not tree-relative
      "/a//b",
      "/./a",
      "/a/\x01",
  };
  for (const char* bad : bad_paths) {
    SCOPED_TRACE(bad);
    TempDir parent;
    std::string root = parent.path() + "/tree";
    ASSERT_EQ(OsCreateDirectory(root, false), 0);
    DirSource target(root);
    ParserLog log;
    TarParser parser(&target, &log);
    // Pieces of 3 bytes split the headers and the paths.
    std::string stream = Entry(bad, "evil") + Entry("/ok", "fine");
    EXPECT_EQ(ParseStream(&parser, stream, 3).finish, ERR_SUCCESS);
    EXPECT_FALSE(OsExists(parent.path() + "/escaped"));
    EXPECT_FALSE(OsExists(root + "/escaped"));
    EXPECT_EQ(ReadFile(root + "/ok"), "fine");
    // A begin and a skip for the bad entry, then a begin and an end for /ok.
    ASSERT_EQ(log.events.size(), 4u);
    EXPECT_EQ(log.events[1], "skip " + std::string(bad));
  }

  // The same through a long name.
  TempDir parent;
  std::string root = parent.path() + "/tree";
  ASSERT_EQ(OsCreateDirectory(root, false), 0);
  DirSource target(root);
  ParserLog log;
  TarParser parser(&target, &log);
  // The long-name form of a climb: the 120-byte directory must not be created, so the path is
  // refused before any folder is made.
  std::string climb = "/" + std::string(120, 'a') + "/../../escaped";
  EXPECT_EQ(ParseStream(&parser, Entry(climb, "evil") + Entry("/ok", "fine")).finish,
            ERR_SUCCESS);
  EXPECT_FALSE(OsExists(parent.path() + "/escaped"));
  EXPECT_FALSE(OsExists(root + "/" + std::string(120, 'a')));
  EXPECT_EQ(ReadFile(root + "/ok"), "fine");
}

// A link that already stands below the receiving folder is never passed:
// it is in the way like a file where a folder is needed.
TEST(TarParserTest, LinksBelowTheReceivingFolderAreNeverFollowed) {
  // Three links under root: two to a folder outside it, one in the exact place of a file.
  TempDir parent;
  std::string root = parent.path() + "/tree";
  std::string outside = parent.path() + "/outside";
  ASSERT_EQ(OsCreateDirectory(root, false), 0);
  ASSERT_EQ(OsCreateDirectory(outside + "/deep", false), 0);
  ASSERT_EQ(symlink(outside.c_str(), (root + "/lnk").c_str()), 0);
  ASSERT_EQ(symlink(outside.c_str(), (root + "/lnk2").c_str()), 0);
  ASSERT_EQ(symlink((outside + "/deep").c_str(), (root + "/last").c_str()), 0);
  DirSource target(root);
  ParserLog log;
  TarParser parser(&target, &log);
  std::string stream = Entry("/lnk/deep/x", "one") + Entry("/lnk2/y", "two") +
                       Entry("/last", "three");
  EXPECT_EQ(ParseStream(&parser, stream, 7).finish, ERR_SUCCESS);
  // The links at /lnk and /lnk2 give way to real folders inside root, so the data lands there and
  // not outside.
  EXPECT_EQ(ReadFile(root + "/lnk/deep/x"), "one");
  EXPECT_EQ(ReadFile(root + "/lnk2/y"), "two");
  EXPECT_TRUE(OsDirExists(root + "/lnk"));
  // The link in the file's own place is not written through either.
  ASSERT_EQ(log.events.size(), 6u);
  EXPECT_EQ(log.events[5], "skip /last");
  EXPECT_FALSE(OsExists(outside + "/deep/x"));
  EXPECT_FALSE(OsExists(outside + "/y"));
  // Nothing was created outside: it still holds only the empty deep folder.
  EXPECT_EQ(ListDir(outside), (std::vector<std::string>{"deep"}));
  EXPECT_EQ(ListDir(outside + "/deep"), std::vector<std::string>());
}

TEST(TarParserTest, TargetThatCannotBeOpenedIsConsumed) {
  TempDir out;
  ASSERT_EQ(OsCreateDirectory(out.path() + "/taken", false), 0);  // a directory in the way
  DirSource target(out.path());
  ParserLog log;
  LogCapture lines;
  TarParser parser(&target, &log);
  // The data of /taken is consumed from the stream, so /next is read from the right place.
  EXPECT_EQ(ParseStream(&parser, Entry("/taken", "12345") + Entry("/next", "n")).finish,
            ERR_SUCCESS);
  EXPECT_EQ(log.events, (std::vector<std::string>{"begin /taken", "skip /taken", "begin /next",
                                                  "end /next d1854cae891ec7b29161ccaf79a24b00c274bdaa"}));
  EXPECT_EQ(ReadFile(out.path() + "/next"), "n");
  EXPECT_TRUE(lines.Has(kLogWarning, ". Try Skip."));
}

// A write that fails for another reason than a full disk drops the entry:
// no digest, no partial file, and the stream goes on.
TEST(TarParserTest, FailedWriteDropsTheEntry) {
  // Small entries are hashed in line, large ones on the hashing thread.
  for (size_t size : {size_t(64) << 10, size_t(3) << 20}) {
    SCOPED_TRACE(size);
    TempDir out;
    DirSource target(out.path());
    ParserLog log;
    LogCapture lines;
    TarParser parser(&target, &log);
    std::string stream = Entry("/large", std::string(size, 'L')) + Entry("/small", "s");

    // SIGXFSZ is ignored while the limit holds, or the first write past it would end the process;
    // the limit and the handler are restored right after the parse, before any check can return
    // early.
    struct rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    struct rlimit limited = saved;
    limited.rlim_cur = 16 * 1024;  // writes past this fail with EFBIG
    sighandler_t old_handler = signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &limited);
    ParseResult parsed = ParseStream(&parser, stream, 4096);
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, old_handler);

    EXPECT_EQ(parsed.finish, ERR_SUCCESS);
    ASSERT_EQ(log.events.size(), 4u);
    // The large entry is reported skipped and its partial file removed, and /small after it is
    // written and ended.
    EXPECT_EQ(log.events[1], "skip /large");
    EXPECT_EQ(log.events[3], "end /small " + std::string("a0f1490a20d0211c997b44bc357e1972deab8ae3"));
    EXPECT_FALSE(OsExists(out.path() + "/large"));
    EXPECT_EQ(ReadFile(out.path() + "/small"), "s");
    EXPECT_TRUE(lines.Has(kLogError, "Write data to file(" + out.path() + "/large) fail: "));
  }
}

// Digests of large entries, hashed beside the writes, match the data in
// whatever pieces they arrive.
TEST(TarParserTest, LargeEntriesHaveTheirDigests) {
  // a is exactly kBackgroundHashSize bytes and b twice that plus 4, both on the large-entry path,
  // with a small entry between them.
  std::string a(TarParser::kBackgroundHashSize, '\0');
  for (size_t i = 0; i < a.size(); ++i) a[i] = static_cast<char>((i * 31) >> 3);
  std::string b = a + a + "tail";
  std::string stream = Entry("/a", a) + Entry("/small", "s") + Entry("/dir/b", b);
  std::string sha_a, sha_b;
  Sha1Hex(a, &sha_a);
  Sha1Hex(b, &sha_b);
  for (size_t chunk : {size_t(1000), size_t(65536), stream.size()}) {
    SCOPED_TRACE(chunk);
    TempDir out;
    DirSource target(out.path());
    ParserLog log;
    TarParser parser(&target, &log);
    EXPECT_EQ(ParseStream(&parser, stream, chunk).finish, ERR_SUCCESS);
    ASSERT_EQ(log.events.size(), 6u);
    EXPECT_EQ(log.events[1], "end /a " + sha_a);
    EXPECT_EQ(log.events[3], "end /small a0f1490a20d0211c997b44bc357e1972deab8ae3");
    EXPECT_EQ(log.events[5], "end /dir/b " + sha_b);
    EXPECT_TRUE(ReadFile(out.path() + "/dir/b") == b);
    // The byte counts include every data byte: those of a and b and the one byte of /small.
    EXPECT_EQ(log.transferred, static_cast<int64_t>(a.size() + b.size() + 1));
  }
  // A stream cut inside a large entry stops cleanly.
  TempDir out;
  DirSource target(out.path());
  TarParser parser(&target, nullptr);
  // Cut 100 bytes short, inside b's data, so Finish reports ERR_TAR.
  EXPECT_EQ(ParseStream(&parser, stream.substr(0, stream.size() - 100), 4096).finish, ERR_TAR);
}

TEST(TarParserTest, StreamCutInsideAnEntryLeavesNoCompleteReport) {
  TempDir out;
  DirSource target(out.path());
  ParserLog log;
  TarParser parser(&target, &log);
  std::string stream = Entry("/a", "complete") + Entry("/b", std::string(100, 'b'));
  // Removes 90 of /b's 100 data bytes: /b begins but neither ends nor is skipped.
  stream.resize(stream.size() - 90);
  EXPECT_EQ(ParseStream(&parser, stream).finish, ERR_TAR);
  ASSERT_EQ(log.events.size(), 3u);
  EXPECT_EQ(log.events[2], "begin /b");
}

// ---- large entries hashed side by side -------------------------------------

// Records every call in order (runs of byte counts of one entry as one
// line with their sum) and checks at each end that the file holds the
// bytes whose digest is reported.
class OrderLog : public ITarParserDelegate {
 public:
  void OnTarBegin(const std::string&) override {}
  void OnTarEnd(const std::string&) override {}
  void OnFileBegin(const std::string&, const std::string& entry) override {
    events.push_back("begin " + entry);
  }
  void OnFileEnd(const std::string& target, const std::string& entry,
                 const std::string& sha1) override {
    events.push_back("end " + entry + " " + sha1);
    // files_unlike_digest counts ends whose file on disk, read at that moment, has another digest,
    // so an end reported before its file is whole shows up here.
    if (Sha1Of(ReadFile(target)) != sha1) ++files_unlike_digest;
  }
  void OnFileSkip(const std::string&, const std::string& entry) override {
    events.push_back("skip " + entry);
  }
  void OnBytesTransferred(const std::string&, const std::string& entry, int64_t bytes) override {
    std::string line = "bytes " + entry + " ";
    // Consecutive counts for the same entry merge into one line with their sum: 4096 then 100 for
    // /a leave "bytes /a 4196". A begin or end between them starts a new line.
    if (!events.empty() && events.back().compare(0, line.size(), line) == 0) {
      bytes += std::stoll(events.back().substr(line.size()));
      events.pop_back();
    }
    events.push_back(line + std::to_string(bytes));
  }

  std::vector<std::string> events;
  int files_unlike_digest = 0;
};

struct TestEntry {
  std::string path;
  std::string data;
  bool written;  // false: a path the parser refuses
};

std::string StreamOf(const std::vector<TestEntry>& entries) {
  std::string stream;
  for (const TestEntry& entry : entries) stream += Entry(entry.path, entry.data);
  return stream;
}

// The calls the parser makes for |entries|, in order.
std::vector<std::string> ExpectedCalls(const std::vector<TestEntry>& entries, size_t count) {
  // For the first |count| entries: a begin, a count of the full size unless the data is empty,
  // then an end with the data's digest or a skip for a refused path; refused entries still report
  // their byte count.
  std::vector<std::string> calls;
  for (size_t i = 0; i < count; ++i) {
    const TestEntry& entry = entries[i];
    calls.push_back("begin " + entry.path);
    if (!entry.data.empty()) {
      calls.push_back("bytes " + entry.path + " " + std::to_string(entry.data.size()));
    }
    calls.push_back(entry.written ? "end " + entry.path + " " + Sha1Of(entry.data)
                                  : "skip " + entry.path);
  }
  return calls;
}

// Many large entries, with small and refused ones between them and one
// file written twice: every call comes in stream order with the digest of
// the entry's own bytes, and each file is whole when its end is reported.
TEST(TarParserTest, ManyLargeEntriesKeepTheirOrderAndDigests) {
  const size_t large = TarParser::kBackgroundHashSize;
  // /l1 appears twice, so its file must end up with the second data, and /../refused is large yet
  // refused.
  std::vector<TestEntry> entries = {
      {"/l0", Pattern(large, 0), true},
      {"/l1", Pattern(2 * large + 7, 1), true},
      {"/s0", "small", true},
      {"/l2", Pattern(3 * large + 1, 2), true},
      {"/../refused", Pattern(large, 3), false},
      {"/d/l3", Pattern(large + 4095, 4), true},
      {"/empty", "", true},
      {"/l1", Pattern(large + 3, 5), true},  // the same file again
      {"/l4", Pattern(4 * large, 6), true},
      {"/s1", "x", true},
  };
  for (int i = 0; i < 6; ++i) {
    entries.push_back({"/m" + std::to_string(i), Pattern(large + 1000 * i, 10 + i), true});
  }
  std::string stream = StreamOf(entries);
  std::vector<std::string> expected = ExpectedCalls(entries, entries.size());
  // Pieces of 1000 and 65536 bytes and of 3 MiB, and the whole stream in one call.
  for (size_t chunk : {size_t(1000), size_t(65536), size_t(3) << 20, stream.size()}) {
    SCOPED_TRACE(chunk);
    TempDir out;
    DirSource target(out.path());
    OrderLog log;
    TarParser parser(&target, &log);
    EXPECT_EQ(ParseStream(&parser, stream, chunk).finish, ERR_SUCCESS);
    EXPECT_EQ(log.events, expected);
    EXPECT_EQ(log.files_unlike_digest, 0);
    // entries[7] is the second /l1, which replaces the first.
    EXPECT_TRUE(ReadFile(out.path() + "/l1") == entries[7].data);
    EXPECT_FALSE(OsExists(out.path() + "/refused"));
  }
}

// A stream that breaks after large entries reports their ends before it
// answers the failure.
TEST(TarParserTest, EndsBeforeAFailureAreReportedWithIt) {
  const size_t large = TarParser::kBackgroundHashSize;
  std::vector<TestEntry> entries;
  for (unsigned i = 0; i < 4; ++i) {
    entries.push_back({"/f" + std::to_string(i), Pattern(large * (i + 1), 20 + i), true});
  }
  std::string broken = Entry("/bad", "data");
  broken[148] ^= 1;  // its checksum no longer fits
  TempDir out;
  DirSource target(out.path());
  OrderLog log;
  TarParser parser(&target, &log);
  evbuffer* input = evbuffer_new();
  std::string stream = StreamOf(entries) + broken;
  evbuffer_add(input, stream.data(), stream.size());
  // The whole stream is in the input, so one ParseBuffer reaches the broken header and answers
  // ERR_TAR only after the ends of all four large entries have been reported.
  EXPECT_EQ(parser.ParseBuffer(input), ERR_TAR);
  EXPECT_EQ(log.events, ExpectedCalls(entries, entries.size()));
  EXPECT_EQ(log.files_unlike_digest, 0);
  // Finish on a failed parser adds no calls: still three per entry.
  EXPECT_EQ(parser.FinishBuffer(input), ERR_INVALID_MSG);
  EXPECT_EQ(log.events.size(), 3 * entries.size());
  evbuffer_free(input);
}

// A parser dropped while its large entries are still being hashed stops at
// once; every call it made before is in order, and none comes after.
TEST(TarParserTest, DestroyedWhileHashingStopsCleanly) {
  const size_t large = TarParser::kBackgroundHashSize;
  std::vector<TestEntry> entries;
  for (unsigned i = 0; i < 8; ++i) {
    entries.push_back({"/c" + std::to_string(i), Pattern(large * 3 + i, 40 + i), true});
  }
  std::string stream = StreamOf(entries);
  std::vector<std::string> expected = ExpectedCalls(entries, entries.size());
  // Cut at the end of the data of the fifth entry, and inside the sixth.
  size_t fifth_end = StreamOf({entries.begin(), entries.begin() + 5}).size();
  // The second cut keeps the sixth entry's header and its first kBackgroundHashSize data bytes.
  for (size_t cut : {fifth_end, fifth_end + 512 + large}) {
    SCOPED_TRACE(cut);
    TempDir out;
    DirSource target(out.path());
    OrderLog log;
    {
      // The parser is destroyed at the end of this block while large entries may still be hashing.
      TarParser parser(&target, &log);
      evbuffer* input = evbuffer_new();
      evbuffer_add(input, stream.data(), cut);
      EXPECT_EQ(parser.ParseBuffer(input), ERR_AGAIN);
      evbuffer_free(input);
    }
    size_t made = log.events.size();
    ASSERT_LE(made, expected.size());
    // The byte count of the entry cut short is partial.
    size_t whole = made;
    if (whole > 0 && log.events[whole - 1].compare(0, 6, "bytes ") == 0) --whole;
    EXPECT_TRUE(std::equal(log.events.begin(), log.events.begin() + whole, expected.begin()));
    EXPECT_EQ(log.files_unlike_digest, 0);
    // A short wait after destruction, so that any call arriving late would raise the count.
    usleep(20000);
    EXPECT_EQ(log.events.size(), made);
  }
}

}  // namespace
}  // namespace qn
