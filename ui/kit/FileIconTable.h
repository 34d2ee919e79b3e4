// The file-type icons: which skin image (PNG 545 to 574) stands for a file
// name extension in the file lists.
//
// The extension is given as the part of the name from its last dot on
// (".jpg"), or empty when the name has none. Comparison is exact (".JPG" is not
// ".jpg"). An extension in no group, and the empty one, get the generic icon
// kGenericFileIconId, which the archive and design group shares.
#ifndef QN_UI_KIT_FILE_ICON_TABLE_H_
#define QN_UI_KIT_FILE_ICON_TABLE_H_

#include <QString>

constexpr unsigned kGenericFileIconId = 572;

// The PNG resource id of the icon for |extension|. The table is built on the
// first call and never changes; use it on the user-interface thread.
unsigned GetFileIconId(const QString& extension);

#endif  // QN_UI_KIT_FILE_ICON_TABLE_H_
