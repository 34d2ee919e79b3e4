/*
 * Turns the kernel's sync records into sync-page rows. SyncLines walks the records twice: first
 * LocalLine builds rows for the syncs with a tree on this device, then RemoteLine builds rows for
 * the rest, so each group keeps the kernel's order. A sync counts as created here when its
 * creator's device id is 0. Both row builders share the permission text, the cut-off test and
 * SetCount. LocalLine also takes the page's syncing and scanning id lists and the current time to
 * choose a row's state and status.
 */
#include "ui/app/SyncLines.h"

#include <algorithm>

#include <QDate>
#include <QDateTime>

#include "ui/kit/CQoListSync.h"

namespace synclines {
namespace {

// Any value not listed here, the cut-off values included, gives an empty text, so the name gets no
// second line.
QString PermLine(int perm) {
  switch (perm) {
    case qn::SyncInfo::kPermReadOnly: return QStringLiteral("Read Only");
    case qn::SyncInfo::kPermWriteOnly: return QStringLiteral("Write Only");
    case qn::SyncInfo::kPermReadWrite: return QStringLiteral("ReadWrite");
    default: return QString();
  }
}

// The sync's creator left the account, or the sync was disconnected or its
// creator deleted: the row can only be deleted.
bool IsCutOff(int perm) {
  return perm == qn::SyncInfo::kPermTokenDiff || perm == qn::SyncInfo::kPermDisconnect;
}

QString CutOffText(int perm) {
  return perm == qn::SyncInfo::kPermTokenDiff ? QStringLiteral("Different sync token")
                                              : QStringLiteral("Deleted or cancelled by creator");
}

bool Contains(const std::vector<int>& ids, int id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Sets the count, its text and its image together, so the three always agree. For example, 0 gives
// "0 device" and kNoDeviceImage.
void SetCount(int count, SyncLine* line) {
  line->count = count;
  line->devices = QStringLiteral("%1 device").arg(count);
  line->device_image = count < 1 ? kNoDeviceImage : kDeviceImage;
}

SyncLine LocalLine(const qn::SyncInfo& sync, const qn::TreeInfo& local,
                   const std::vector<int>& syncing, const std::vector<int>& scanning, int64_t now) {
  SyncLine line;
  line.sync_id = sync.sync_id;
  line.has_local_tree = true;
  const bool created_here = sync.creator.device_id == 0;
  line.name = QString::fromStdString(sync.sync_name);
  line.icon = kSyncIcon;
  if (created_here) {
    line.name += QStringLiteral("\nCreator");
  } else {
    if (sync.is_share) line.icon = kSharedSyncIcon;
    const QString perm = PermLine(sync.sync_perm);
    if (!perm.isEmpty()) line.name += QLatin1Char('\n') + perm;
  }
  // Created here: this user's own devices that hold a non-local tree, plus the share devices that
  // are not cut off. Otherwise: every tree but this device's, so three trees give 2.
  int count = 0;
  if (created_here) {
    for (const qn::TreeInfo& tree : sync.trees) {
      if (!tree.is_local && tree.device.is_mine) ++count;
    }
    for (const qn::ShareDeviceInfo& share : sync.share_devices) {
      if (!IsCutOff(share.sync_perm)) ++count;
    }
  } else {
    count = static_cast<int>(sync.trees.size()) - 1;
  }
  SetCount(count, &line);
  line.state = CQoListSync::kPlain;
  // A cut-off permission wins over a moved root, which wins over the idle text. Only an enabled
  // tree can show a busy state, and syncing wins when the id is in both lists.
  if (IsCutOff(sync.sync_perm)) {
    line.status = CutOffText(sync.sync_perm);
    line.state = CQoListSync::kError;
  } else if (local.is_root_moved == 1) {
    line.status = QStringLiteral("Local Folder has been deleted");
    line.state = CQoListSync::kError;
  } else {
    line.status = IdleStatusText(local.is_enabled, sync.last_sync, now);
    if (local.is_enabled) {
      if (Contains(syncing, sync.sync_id)) {
        line.state = CQoListSync::kSpeeds;
      } else if (Contains(scanning, sync.sync_id)) {
        line.state = CQoListSync::kToolTip;
      }
    }
  }
  // The link follows the state: an error row can only be deleted, a sync from another device is
  // opened, and one created here is shared.
  if (line.state == CQoListSync::kError) {
    line.action = QStringLiteral("Delete");
  } else if (!created_here) {
    line.action = QStringLiteral("Open");
  } else {
    line.action = QStringLiteral("Share");
  }
  return line;
}

SyncLine RemoteLine(const qn::SyncInfo& sync) {
  SyncLine line;
  line.sync_id = sync.sync_id;
  const bool created_here = sync.creator.device_id == 0;
  line.name = QString::fromStdString(sync.sync_name);
  line.icon = kSyncIcon;
  if (sync.is_share) {
    line.icon = kSharedSyncIcon;
    const QString perm = PermLine(sync.sync_perm);
    if (!perm.isEmpty()) line.name += QLatin1Char('\n') + perm;
  }
  // The mark is set only for a shared sync that this device created.
  line.mark = sync.is_share && created_here ? 1 : 0;
  // With no local tree, every tree belongs to another device, so all of them count.
  SetCount(static_cast<int>(sync.trees.size()), &line);
  line.state = CQoListSync::kPlain;
  if (IsCutOff(sync.sync_perm)) {
    line.status = CutOffText(sync.sync_perm);
    line.state = CQoListSync::kError;
    line.action = QStringLiteral("Delete");
  } else {
    // The creator's device name follows, e.g. "Share by " plus that name.
    line.status = (sync.is_share ? QStringLiteral("Share by ") : QStringLiteral("Create by ")) +
                  QString::fromStdString(sync.creator.device_name);
    line.action = QStringLiteral("Sync");
  }
  return line;
}

}  // namespace

const qn::TreeInfo* LocalTree(const qn::SyncInfo& sync) {
  for (const qn::TreeInfo& tree : sync.trees) {
    if (tree.is_local) return &tree;
  }
  return nullptr;
}

QString LastSyncText(int64_t time, int64_t now) {
  // A negative time gives no text, which IdleStatusText turns into "No remote sync folders".
  if (time < 0) return QString();
  // A time in the future wraps to a huge number of seconds: the date form.
  const uint32_t s = static_cast<uint32_t>(static_cast<uint64_t>(now - time));
  // The thresholds are a minute, an hour, a day and 30 days, each rounded down. For example, now -
  // time = 7300 gives "Last sync 2 hours ago" (7300 / 3600 = 2). From 30 days on, the local date
  // is shown instead.
  if (s < 60) return QStringLiteral("Last sync now");
  if (s < 3600) return QStringLiteral("Last sync %1 minutes ago").arg(s / 60);
  if (s < 86400) return QStringLiteral("Last sync %1 hours ago").arg(s / 3600);
  if (s < 2592000) return QStringLiteral("Last sync %1 days ago").arg(s / 86400);
  const QDate date = QDateTime::fromSecsSinceEpoch(time).toLocalTime().date();
  return QString::asprintf("last sync: %d-%02d-%02d", date.year(), date.month(), date.day());
}

QString IdleStatusText(bool enabled, int64_t last_sync, int64_t now) {
  // A paused tree shows "Pause" whatever its last sync time.
  if (!enabled) return QStringLiteral("Pause");
  const QString text = LastSyncText(last_sync, now);
  return text.isEmpty() ? QStringLiteral("No remote sync folders") : text;
}

std::vector<SyncLine> SyncLines(const std::vector<qn::SyncInfo>& syncs,
                                const std::vector<int>& syncing, const std::vector<int>& scanning,
                                int64_t now) {
  std::vector<SyncLine> lines;
  for (const qn::SyncInfo& sync : syncs) {
    // Two passes instead of a sort keep the kernel's order within each group.
    const qn::TreeInfo* local = LocalTree(sync);
    if (local != nullptr) lines.push_back(LocalLine(sync, *local, syncing, scanning, now));
  }
  for (const qn::SyncInfo& sync : syncs) {
    if (LocalTree(sync) == nullptr) lines.push_back(RemoteLine(sync));
  }
  return lines;
}

}  // namespace synclines
