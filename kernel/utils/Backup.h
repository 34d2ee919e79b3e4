// Backups: syncs of type TableSync::TYPE_BACKUP that copy one local folder (the
// source tree) one way to destination trees on other devices or on this one,
// and the folders in which this device keeps the backups it receives, grouped
// by the device they come from.
#ifndef QN_UTILS_BACKUP_H_
#define QN_UTILS_BACKUP_H_

#include <string>
#include <vector>

#include "kernel/utils/ErrorCode.h"
#include "kernel/utils/Sync.h"

namespace qn {

struct BackupInfo;

class Backup : public Sync {
 public:
  int type() const override;

  // Creates the backup and its source tree at |root|; a failed tree removes
  // the new sync again. On success the object holds the backup's id and
  // uuid.
  err_t Create(const std::string& name, const std::string& root);
  // The normal backup with that id, or null. The caller owns it.
  static Backup* GetById(int id);
  // Appends one object per normal backup (|out| is not cleared).
  static void QueryAll(std::vector<Backup*>* out);
  // Fills the kernel API's record; false when the backup has no source tree
  // (the destinations are listed anyway).
  bool ToBackupInfo(BackupInfo* out);
};

// Chooses and creates a new folder for a destination tree of the backup
// coming from device |device_id| (0: this device): "<device folder>/<backup
// name>", or with "_1", "_2" ... appended while a local tree has that root
// or anything exists there. The device folder is read from the Device row,
// or formed from the backup root and the device name and stored there.
err_t GetDeviceBackupRoot(int device_id, int backup_id, std::string* out);
// Sets backup_root of the Device row; ERR_CONTENT unless one row changed.
err_t UpdateDeviceBackupRootInDatabase(int device_id, const std::string& root);
// out = "<backup root>/<name>", the name made one safe path component;
// ERR_READ_CONFIG when the backup root is empty.
err_t MakeBackupRootPath(const std::string& name, std::string* out);

}  // namespace qn

#endif  // QN_UTILS_BACKUP_H_
