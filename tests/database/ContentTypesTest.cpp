// URIs, values, selections, null cursors, operation lists and the
// statement texts built from them.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kernel/database/ContentUris.h"
#include "kernel/database/ContentValues.h"
#include "kernel/database/NullCursor.h"
#include "kernel/database/OperationList.h"
#include "kernel/database/Selection.h"
#include "kernel/database/XSQLite.h"

namespace qn {
namespace {

// A URI prints as scheme "://" path; the plain provider's path is empty, so its text ends after
// the authority.
TEST(UriTest, TextFormsAndLastSegment) {
  EXPECT_STREQ("Content://ContentProvider/Tree", kTreeUri.ToString());
  EXPECT_STREQ("Content://PlainProvider", kPlainProviderUri.ToString());
  EXPECT_STREQ("", kPlainProviderUri.GetPath());
  const std::string uuid = "0a1b2c3d-0000-4000-8000-00000000000f";
  Uri file = GenTreeProviderFileUri(uuid);
  EXPECT_EQ("Content://TreeProvider/" + uuid + "/File", file.ToString());
  EXPECT_EQ("TreeProvider/" + uuid, GenTreeProviderAuthority(uuid));
  EXPECT_STREQ("Content", file.GetScheme());

  struct Case {
    const char* path;
    const char* segment;
  } cases[] = {{"/Device", "Device"}, {"/", ""}, {"Device", "Device"}, {"/a/b", "b"}, {"", ""}};
  for (const Case& c : cases) {
    // Each case starts from "x", so an expected empty segment shows the call overwrote the output:
    // "/" and "" both give "".
    std::string segment = "x";
    Uri(kContentScheme, "A", c.path).GetLastPathSegment(&segment);
    EXPECT_EQ(c.segment, segment) << c.path;
  }
  Uri copy = kDeviceIPUri;
  EXPECT_STREQ(kDeviceIPUri.ToString(), copy.ToString());
}

// PutString and PutBlob copy the data when the last argument is true and only point at the
// caller's data when it is false; a repeated key adds an entry instead of replacing the earlier
// one.
TEST(ContentValuesTest, KeepsOrderKindsAndOwnedCopies) {
  std::string text = "first";
  char blob[] = {1, 0, 2};
  ContentValues values(4);
  values.PutInt("a", 7);
  values.PutBool("b", true);
  values.PutInt64("c", 1LL << 40);
  values.PutString("d", text, true);
  values.PutString("e", text, false);
  values.PutBlob("f", blob, 3, true);
  values.PutBlob("g", nullptr, 0, false);
  values.PutString("h", static_cast<const char*>(nullptr), true);
  values.PutInt("a", 8);  // a second entry, not a replacement
  // Changing the sources after the Puts separates copied entries (still "first" and 1) from
  // referenced ones (now "First").
  text[0] = 'F';
  blob[0] = 9;

  ASSERT_EQ(9, values.GetCount());
  EXPECT_STREQ("a", values.GetKey(0));
  EXPECT_EQ(ContentValues::kInt, values.GetKind(0));
  // The bool was stored as true and reads back through GetInt as 1.
  EXPECT_EQ(1, values.GetInt(1));
  EXPECT_EQ(ContentValues::kInt64, values.GetKind(2));
  EXPECT_EQ(1LL << 40, values.GetInt64(2));
  EXPECT_STREQ("first", values.GetString(3));  // copied before the change
  EXPECT_STREQ("First", values.GetString(4));  // referenced
  EXPECT_EQ(3, values.GetBlobSize(5));
  EXPECT_EQ(1, static_cast<const char*>(values.GetBlob(5))[0]);
  EXPECT_NE(nullptr, values.GetBlob(6));  // an empty blob, never NULL
  EXPECT_EQ(0, values.GetBlobSize(6));
  EXPECT_EQ(nullptr, values.GetString(7));
  EXPECT_EQ(8, values.GetInt(8));

  // The copy keeps its own owned strings and blobs, which still read correctly after the source is
  // cleared.
  ContentValues copy(values);
  values.Clear();
  EXPECT_EQ(9, copy.GetCount());
  EXPECT_STREQ("first", copy.GetString(3));
  EXPECT_EQ(1, static_cast<const char*>(copy.GetBlob(5))[0]);
}

TEST(SelectionTest, FormatsTextAndKeepsArguments) {
  // A where text that formats to empty is treated as no where clause at all (nullptr), the same as
  // a default Selection.
  Selection empty("%s", "");
  EXPECT_EQ(nullptr, empty.GetWhere());
  EXPECT_EQ(nullptr, Selection().GetWhere());

  // %s and %d are filled in when the text is built, while ? stays for the arguments bound
  // afterwards; the bind calls chain and keep their order (string at 0, int64 at 1).
  Selection selection("%s = ? AND %s = %d", "path", "status", 1);
  selection.BindString("it's").BindInt64(5);
  EXPECT_STREQ("path = ? AND status = 1", selection.GetWhere());
  ASSERT_EQ(2, selection.GetArgCount());
  EXPECT_STREQ("it's", selection.GetArgs().GetString(0));
  EXPECT_EQ(5, selection.GetArgs().GetInt64(1));

  Selection copy = selection;
  EXPECT_STREQ("it's", copy.GetArgs().GetString(0));
}

// Every getter of a cursor with no rows returns zero, false or nullptr for any column index, and
// it reports no error.
TEST(NullCursorTest, HasNoRows) {
  NullCursor cursor;
  EXPECT_TRUE(cursor.IsAfterLast());
  EXPECT_FALSE(cursor.MoveToNext());
  EXPECT_FALSE(cursor.GetBool(0));
  EXPECT_EQ(0, cursor.GetInt(3));
  EXPECT_EQ(0, cursor.GetInt64(0));
  EXPECT_EQ(nullptr, cursor.GetString(0));
  EXPECT_EQ(nullptr, cursor.GetBlob(0));
  EXPECT_EQ(0, cursor.GetBlobSize(0));
  EXPECT_FALSE(cursor.HasError());
}

// Counts its own destruction, so the test can see which conditions the list deletes.
class CountingCondition : public OperationCondition {
 public:
  explicit CountingCondition(int* deleted) : deleted_(deleted) {}
  ~CountingCondition() override { ++*deleted_; }
  bool Evaluate(ContentOperation*) override { return true; }

 private:
  int* deleted_;
};

// The list owns the conditions passed as unique_ptr and deletes them on Clear; a borrowed
// condition is never deleted by the list.
TEST(OperationListTest, BuildsOwnsAndClears) {
  int deleted = 0;
  CountingCondition kept(&deleted);
  {
    OperationList list;
    InsertOperation* insert = list.NewInsert(kTreeUri, kConflictIgnore);
    insert->GetContentValues()->PutInt("id", 1);
    insert->SetCondition(std::make_unique<CountingCondition>(&deleted));
    UpdateOperation* update = list.NewUpdate(kSyncUri, "%s = %d", "id", 4);
    update->SetBorrowedCondition(&kept);
    list.NewDelete(kDeviceUri, nullptr);
    Selection selection("%s = ?", "uuid");
    selection.BindString("u");
    list.NewDeleteWithSelection(kDeviceUri, selection);

    ASSERT_EQ(4, list.GetCount());
    EXPECT_EQ(ContentOperation::kInsert, list.GetOperation(0)->GetType());
    EXPECT_EQ(kConflictIgnore, insert->GetConflict());
    EXPECT_EQ(nullptr, list.GetOperation(0)->GetSelection());
    EXPECT_STREQ("id = 4", list.GetOperation(1)->GetSelection()->GetWhere());
    EXPECT_EQ(nullptr, list.GetOperation(2)->GetContentValues());
    // A delete built with a null where still has a Selection object; only its where text is
    // nullptr.
    EXPECT_EQ(nullptr, list.GetOperation(2)->GetSelection()->GetWhere());
    EXPECT_EQ(1, list.GetOperation(3)->GetSelection()->GetArgCount());
    EXPECT_STREQ("Content://ContentProvider/Sync", list.GetOperation(1)->GetUri().ToString());
    // Indexes outside 0..count-1, negative ones included, give nullptr.
    EXPECT_EQ(nullptr, list.GetOperation(-1));
    EXPECT_EQ(nullptr, list.GetOperation(4));

    list.Clear();
    EXPECT_EQ(0, list.GetCount());
    EXPECT_EQ(nullptr, list.GetOperation(0));
    EXPECT_EQ(1, deleted);  // the owned condition only
  }
  // Destroying the emptied list deletes nothing more; the borrowed condition lives on until the
  // end of the test.
  EXPECT_EQ(1, deleted);
}

TEST(StatementTextTest, QueryInsertUpdateDelete) {
  const char* projection[] = {"id", "uuid"};
  // Every query text ends with a space; an empty where or order text leaves its clause out, as
  // nullptr does.
  EXPECT_EQ("SELECT id, uuid FROM Tree WHERE a = 1 ORDER BY id DESC ",
            XSQLite::BuildQuerySql("Tree", projection, 2, "a = 1", "id DESC"));
  EXPECT_EQ("SELECT id, uuid FROM Tree WHERE a = 1 ",
            XSQLite::BuildQuerySql("Tree", projection, 2, "a = 1", nullptr));
  EXPECT_EQ("SELECT id FROM Tree ORDER BY id ",
            XSQLite::BuildQuerySql("Tree", projection, 1, "", "id"));
  EXPECT_EQ("SELECT id, uuid FROM Tree ",
            XSQLite::BuildQuerySql("Tree", projection, 2, nullptr, nullptr));

  ContentValues values;
  values.PutInt("a", 1);
  values.PutString("b", "x", false);
  // Conflict codes 0, 1 and 2 give plain INSERT, OR IGNORE and OR REPLACE; code 3 gives an empty
  // statement. Values are bound by name as @key.
  EXPECT_EQ("INSERT INTO T (a, b) VALUES (@a, @b);", XSQLite::BuildInsertSql("T", values, 0));
  EXPECT_EQ("INSERT OR IGNORE INTO T (a, b) VALUES (@a, @b);",
            XSQLite::BuildInsertSql("T", values, 1));
  EXPECT_EQ("INSERT OR REPLACE INTO T (a, b) VALUES (@a, @b);",
            XSQLite::BuildInsertSql("T", values, 2));
  EXPECT_EQ("", XSQLite::BuildInsertSql("T", values, 3));
  EXPECT_EQ("UPDATE T SET a=@a, b=@b WHERE id = ?;",
            XSQLite::BuildUpdateSql("T", values, "id = ?"));
  EXPECT_EQ("UPDATE T SET a=@a, b=@b;", XSQLite::BuildUpdateSql("T", values, nullptr));
  EXPECT_EQ("DELETE FROM T WHERE id = 2;", XSQLite::BuildDeleteSql("T", "id = 2"));
  // An empty where deletes every row of the table.
  EXPECT_EQ("DELETE FROM T;", XSQLite::BuildDeleteSql("T", ""));
}

}  // namespace
}  // namespace qn
