// The rows of the sync page, decided from the kernel's sync records alone:
// each row's texts, images and state, and the order of the rows.
//
// A sync with a tree on this device has a row in the first group, the others
// in the second, each group in the kernel's order. The name column holds the
// sync's name over a second line for this device's part (the creator, or the
// permission of a sync that came from another device); the device column
// counts the devices the sync reaches; the status column says what the sync
// is doing or what went wrong with it, and the link column what a click
// there does.
#ifndef MIRABEL_UI_APP_SYNC_LINES_H_
#define MIRABEL_UI_APP_SYNC_LINES_H_

#include <stdint.h>

#include <vector>

#include <QString>

#include "kernel/utils/SyncInfo.h"

namespace synclines {

// A row's folder icon (name column) and device image (device column).
constexpr unsigned kSyncIcon = 449, kSharedSyncIcon = 450;
constexpr unsigned kNoDeviceImage = 451, kDeviceImage = 452;

struct SyncLine {
  int sync_id = 0;
  bool has_local_tree = false;  // a row of the first group
  QString name;                 // "\n" before the second line
  unsigned icon = 0;            // the folder icon of the name column
  int mark = 0;                 // 1: the mark left of the icon
  int count = 0;                // the devices the sync reaches
  QString devices;              // "<count> device"
  unsigned device_image = 0;    // the device column's image
  int state = 0;                // CQoListSync::RowState
  QString status;
  QString action;
};

// The tree of |sync| on this device, or nullptr.
const qn::TreeInfo* LocalTree(const qn::SyncInfo& sync);

// "Last sync ..." for a sync that last ran at |time|, measured against |now|
// (both Unix seconds); empty for a time below 0.
QString LastSyncText(int64_t time, int64_t now);

// The status of a row that is neither in error nor busy: the last-sync text
// (or that no remote folder took part yet) while the local tree is enabled,
// "Pause" otherwise.
QString IdleStatusText(bool enabled, int64_t last_sync, int64_t now);

// The rows for |syncs| in display order. |syncing| and |scanning| hold the
// ids of the syncs that the page knows to be running a sync or a scan.
std::vector<SyncLine> SyncLines(const std::vector<qn::SyncInfo>& syncs,
                                const std::vector<int>& syncing, const std::vector<int>& scanning,
                                int64_t now);

}  // namespace synclines

#endif  // MIRABEL_UI_APP_SYNC_LINES_H_
