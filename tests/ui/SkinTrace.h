// Which skin images a widget shows, asked of the program instead of read
// from the colours of its picture: while a SkinTrace lives it hears of every
// skin image drawn (and of every one asked for that the skin lacks), so a
// test repaints a widget and asks which image lies at a point, or where an
// image was drawn.
#ifndef QN_TESTS_UI_SKIN_TRACE_H_
#define QN_TESTS_UI_SKIN_TRACE_H_

#include <set>
#include <utility>
#include <vector>

#include <QImage>
#include <QRect>
#include <QString>
#include <QWidget>

#include "ui/kit/CQoDialog.h"
#include "ui/kit/CSkinImage.h"

namespace qn {
namespace test {

class SkinTrace : public ISkinWatcher {
 public:
  struct Drawing {
    unsigned id;
    QString type;
    int frame;
    const QPaintDevice* device;
    QRect rect;
  };

  // A trace made while another lives takes over until it ends.
  SkinTrace() : previous_(CSkinImage::SetWatcher(this)) {}
  ~SkinTrace() { CSkinImage::SetWatcher(previous_); }
  SkinTrace(const SkinTrace&) = delete;
  SkinTrace& operator=(const SkinTrace&) = delete;

  void OnSkinImageMissing(unsigned id, const QString& type) override {
    missing_.insert({id, type});
  }
  void OnSkinImageDrawn(const CSkinImage& image, int frame, const QPaintDevice* device,
                        const QRect& rect) override {
    drawings_.push_back({image.GetResourceId(), image.GetResourceType(), frame, device, rect});
  }

  void Clear() { drawings_.clear(); }
  // Forgets what was drawn so far and paints |w| (with its children) anew.
  void Repaint(QWidget* w) {
    Clear();
    (void)w->grab();
  }

  const std::vector<Drawing>& drawings() const { return drawings_; }
  const std::set<std::pair<unsigned, QString>>& missing() const { return missing_; }

  // The last image drawn over |p| of |w| (the one on top), looking from the
  // child widget under |p| down to |w| itself (a dialog paints into its back
  // buffer); null when none was.
  const Drawing* At(const QWidget* w, QPoint p) const {
    std::vector<const QWidget*> chain;  // |w| first, the deepest child last
    for (const QWidget* c = w->childAt(p); c && c != w; c = c->parentWidget()) {
      chain.insert(chain.begin(), c);
    }
    chain.insert(chain.begin(), w);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      const QWidget* c = *it;
      const QPoint local = c == w ? p : c->mapFrom(w, p);
      const QPaintDevice* devices[2] = {c, nullptr};
      if (auto* dlg = qobject_cast<const CQoDialog*>(c)) devices[1] = dlg->BackBuffer();
      for (auto d = drawings_.rbegin(); d != drawings_.rend(); ++d) {
        if ((d->device == devices[0] || d->device == devices[1]) && d->rect.contains(local)) {
          return &*d;
        }
      }
    }
    return nullptr;
  }
  // The id of that image; 0 when none was drawn there.
  unsigned IdAt(const QWidget* w, QPoint p) const {
    const Drawing* d = At(w, p);
    return d ? d->id : 0;
  }
  // The places image |id| was drawn on |device|, in drawing order.
  std::vector<QRect> RectsOf(const QPaintDevice* device, unsigned id) const {
    std::vector<QRect> out;
    for (const Drawing& d : drawings_) {
      if (d.device == device && d.id == id) out.push_back(d.rect);
    }
    return out;
  }

 private:
  ISkinWatcher* previous_;
  std::vector<Drawing> drawings_;
  std::set<std::pair<unsigned, QString>> missing_;
};

// The id of the skin image |w| shows at |p| as it paints itself now; 0 for
// none.
inline unsigned ImageAt(QWidget* w, QPoint p) {
  SkinTrace trace;
  trace.Repaint(w);
  return trace.IdAt(w, p);
}
inline unsigned ImageAt(QWidget* w, int x, int y) { return ImageAt(w, QPoint(x, y)); }

}  // namespace test
}  // namespace qn

#endif  // QN_TESTS_UI_SKIN_TRACE_H_
