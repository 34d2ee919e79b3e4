/*
 * Maps a file name extension to a skin icon id by searching a fixed table of extension groups in
 * order, and gives the generic id when nothing matches.
 */
#include "ui/kit/FileIconTable.h"

#include <vector>

namespace {

struct IconGroup {
  std::vector<QString> extensions;
  unsigned icon_id;
};

const std::vector<IconGroup>& IconGroups() {
  // A function-local static, so the table is built on the first call and never changed afterwards.
  static const std::vector<IconGroup> groups = {
      {{".apk"}, 545},
      {{".avi"}, 546},
      {{".bmp"}, 547},
      {{".gif"}, 548},
      {{".jpg", ".jpeg"}, 549},
      {{".wav"}, 550},
      {{".midi"}, 551},
      {{".mov"}, 552},
      {{".mp3"}, 553},
      {{".mp4"}, 554},
      {{".mpeg", ".mpg"}, 555},
      {{".pdf"}, 557},
      {{".png"}, 559},
      {{".ppt", ".pptx"}, 560},
      {{".txt"}, 561},
      {{".wma"}, 563},
      {{".wmv"}, 564},
      {{".doc", ".docx", ".dot", ".dotx"}, 565},
      {{".xls", ".xlsx"}, 568},
      {{".js", ".scala", ".h", ".jsp", ".asp", ".c", ".cc", ".cpp", ".css", ".htm", ".html",
        ".xhtml", ".xml", ".java", ".php", ".webba"},
       569},
      {{".aac", ".aiff", ".amr", ".m3u", ".m4a", ".mid", ".ra", ".ram", ".wpl"}, 570},
      {{".ai", ".gdraw", ".ps", ".psd", ".psb", ".tif", ".tiff", ".raw"}, 571},
      {{".7z", ".bin", ".dmg", ".gzip", ".jar", ".rar", ".tar", ".gz", ".tgz", ".zip", ".cdr",
        ".dwf", ".eps", ".fla", ".svg", ".vsd", ".fnt", ".fon", ".otf", ".ttf", ".odp", ".gslide",
        ".key", ".opt", ".otp", ".optx", ".indd", ".link"},
       572},
      {{".3gpp", ".3gp", ".flv", ".m4v", ".ogg", ".qt"}, 573},
      {{".csv", ".ods", ".ots", ".gsheet", ".gdoc", ".md", ".odt", ".ott", ".rtf", ".wpd"}, 574},
  };
  return groups;
}

}  // namespace

// This is a linear scan with exact QString equality, and the first matching group wins, so case
// matters. For example, ".jpeg" returns 549, while ".JPG" matches no entry and falls through to
// 572. The empty string likewise gets the generic id.
unsigned GetFileIconId(const QString& extension) {
  for (const IconGroup& group : IconGroups()) {
    for (const QString& ext : group.extensions) {
      if (ext == extension) return group.icon_id;
    }
  }
  return kGenericFileIconId;
}
