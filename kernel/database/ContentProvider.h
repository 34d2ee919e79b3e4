// The provider of the encrypted main database, and the base of the plain
// and tree providers: opening and migrating the file, single statements
// under the connection's mutex, bulk inserts, batches, clearing, the
// observer registry and closing or deleting the file.
#ifndef QN_DATABASE_CONTENT_PROVIDER_H_
#define QN_DATABASE_CONTENT_PROVIDER_H_

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "kernel/database/DatabaseSchema.h"
#include "kernel/database/IContentProvider.h"
#include "kernel/database/XSQLite.h"
#include "kernel/database/XSQLiteTransation.h"
#include "kernel/platform/OsMutex.h"

namespace qn {

class ContentProvider : public IContentProvider {
 public:
  ContentProvider();
  // CloseAndDelete when the drop mark is set, else Close.
  ~ContentProvider() override;

  // Opens |path| with |key| (null: a plain file) and brings its schema to
  // the current version. ERR_SUCCESS; ERR_SQLITE when the file cannot be opened
  // or read; ERR_CONTENT when its tables could not be created or migrated (the
  // caller must not register the provider then).
  err_t OnCreate(const char* path, const char* key) override;
  const char* GetAuthority() const override;
  // Drops and re-creates this database's tables (not Version, not the main
  // file's History) in one transaction; notifies nobody. ERR_SUCCESS,
  // ERR_SQLITE or ERR_CONTENT.
  err_t Clear(const Uri& uri) override;

  ICursor2* Query(const Uri& uri, const char* const* projection, int count,
                  const char* where) override;
  ICursor2* QueryWithSelection(const Uri& uri, const char* const* projection, int count,
                               const Selection* selection, const char* order_by) override;
  // The new row id; 0 when an ignored conflict inserted nothing (nobody is
  // notified then); -1 on failure.
  int Insert(const Uri& uri, const ContentValues& values, int conflict) override;
  int Update(const Uri& uri, const ContentValues& values, const char* where) override;
  int UpdateWithSelection(const Uri& uri, const ContentValues& values,
                          const Selection* selection) override;
  int Delete(const Uri& uri, const char* where) override;
  int DeleteWithSelection(const Uri& uri, const Selection* selection) override;
  // All inserts in one transaction; a failed one does not undo the others.
  // The number of rows written, or -1 when the transaction failed to begin
  // or to commit (then nothing is written and nobody is notified).
  int BulkInsert(const Uri& uri, const ContentValues* const* values, int count,
                 int conflict) override;
  // Applies the list in one transaction (see ContentResolver::ApplyBatch);
  // then notifies each changed URI once. -1 when the transaction failed to
  // begin or to commit.
  int ApplyBatch(const char* authority, OperationList* operations) override;

  bool RegisterContentObserver(const Uri& uri, bool notify_for_descendants,
                               ContentObserver* observer) override;
  bool UnregisterContentObserver(const Uri& uri, ContentObserver* observer) override;
  bool NotifyChange(const Uri& uri, ContentObserver* origin) override;

  void SetDropOnRelease() override;
  bool HasLostItsFile() const override;
  err_t Close() override;
  err_t CloseAndDelete() override;

  // The table that |uri| names, or null (logged) for a path outside the
  // schema.
  virtual const char* GetTable(const Uri& uri);
  // The creation list as one batch.
  virtual bool CreateTables();
  // Every migration step from |old_version| on, each committed together
  // with its version bump; the last one also runs the creation list.
  virtual bool Upgrade(int old_version);

  const std::string& GetPath() const { return path_; }

 protected:
  // The shared part of OnCreate: open |file| and create or migrate it.
  // |version_table_error| is returned (and |version_table_log| logged when
  // given) when the Version table cannot be made.
  err_t OpenAndPrepare(const std::string& file, const char* key, err_t version_table_error,
                       const char* version_table_log);
  // Runs |pre|, the statements (skipping a column that exists), |post| and
  // the bump to |new_version| in one transaction.
  bool RunMigrationStep(const std::function<bool()>& pre, const SchemaStatement* statements,
                        int count, const std::function<bool()>& post, int new_version);
  // Runs the statements in the caller's transaction; false at the first
  // that fails.
  bool ExecList(const char* const* sqls, int count);
  // Drops with |drops| and runs CreateTables in one transaction.
  err_t ClearTables(const char* const* drops, int count);

  XSQLite db_;
  std::string path_;

 private:
  using ObserverMap = std::map<std::string, std::vector<ContentObserver*>>;

  using ChangedUris = std::map<std::string, Uri>;  // by text form

  // The batch (bulk insert or ApplyBatch) that the connection's thread runs:
  // the changes of single writes made inside it (by its conditions) are
  // notified with the batch after its commit, and dropped when it fails.
  class BatchScope {
   public:
    explicit BatchScope(ContentProvider* provider);
    ~BatchScope();
    // Ends |transaction| and adds the deferred changes to |changed|; false
    // when the transaction did not commit (|changed| is emptied). Inside an
    // outer batch the changes go to it and |changed| is emptied too.
    bool Finish(XSQLiteTransation* transaction, ChangedUris* changed);

   private:
    ContentProvider* provider_;
    ChangedUris saved_;
    bool finished_ = false;
  };

  // Under the connection's mutex: true (and |uri| kept) when a batch is
  // running, whose commit will notify for it.
  bool DeferInBatch(const Uri& uri);
  bool ReadVersion(int* version, bool* found);
  bool UpgradeStep5();
  bool UpgradeStep6();
  bool UpgradeStep7();

  OsMutex observer_mutex_;
  ObserverMap descendant_observers_;
  ObserverMap exact_observers_;
  bool drop_on_release_ = false;
  // Guarded by the connection's mutex.
  int batch_depth_ = 0;
  ChangedUris deferred_;
};

}  // namespace qn

#endif  // QN_DATABASE_CONTENT_PROVIDER_H_
