// One skin image (a PNG, a BITMAP-type image or an animated GIF of the
// embedded skin, or any image file) with the drawing operations of the
// controls: whole, stretched, a part, an unscaled section and nine-grid.
//
// Every drawing operation draws nothing when no image is held; DrawAt,
// DrawStretched, DrawPart and DrawSection then return false (true after
// drawing); DrawNineGrid and Draw always return true. Images are composited
// with their alpha channel over what the painter's device already holds.
//
// Animations: StartGifAnimation plays the frames into a rectangle of a target
// widget on the user-interface thread, advancing at the GIF's own delay (the
// first frame's delay serves every frame). Each tick remembers the frame the
// image had selected as the one shown, asks the target to repaint the
// rectangle, then selects the next frame; the target's paintEvent draws the
// shown frame with DrawAnimationFrame. So frame 0 is shown for the first two
// periods, then every frame for one period, in order, endlessly. A delay the
// image reader reports as 0 shows the first frame once and does not advance
// (Qt's GIF reader itself reports a stored delay of 0 as 100 ms).
//
// A watcher (SetWatcher) learns of every skin image asked for that the skin
// does not hold and of every image drawn, with the place it was drawn to:
// the tests and the gallery ask this way which images a window shows.
//
// Not thread-safe: use on the user-interface thread only.
#ifndef QN_UI_KIT_C_SKIN_IMAGE_H_
#define QN_UI_KIT_C_SKIN_IMAGE_H_

#include <memory>
#include <vector>

#include <QImage>
#include <QMargins>
#include <QPointer>
#include <QRect>
#include <QString>

class CSkinImage;
class QPaintDevice;
class QPainter;
class QTimer;
class QWidget;

// Told what the skin images do, on the user-interface thread.
class ISkinWatcher {
 public:
  // LoadFromResource found no image (id, type) in the skin.
  virtual void OnSkinImageMissing(unsigned id, const QString& type) = 0;
  // |image| drew its frame |frame| into |rect| of |device| (the painter's
  // coordinates after its world transform: the widget's own for a widget).
  virtual void OnSkinImageDrawn(const CSkinImage& image, int frame, const QPaintDevice* device,
                                const QRect& rect) = 0;

 protected:
  ~ISkinWatcher() = default;
};

class CSkinImage {
 public:
  // The one watcher of all images; null (the default) ends watching.
  // Returns the watcher it replaces.
  static ISkinWatcher* SetWatcher(ISkinWatcher* watcher);

  CSkinImage();
  ~CSkinImage();
  CSkinImage(const CSkinImage&) = delete;
  CSkinImage& operator=(const CSkinImage&) = delete;

  // Loads the embedded skin image (id, type): type "PNG", "GIF" or "BITMAP"
  // (an empty type means "BITMAP"). False when an image is already held (the
  // old one is kept; Unload first), the resource is missing or undecodable.
  bool LoadFromResource(unsigned id, const QString& type);
  // The same from any image file or ":/" resource path (all GIF frames read).
  bool LoadFromFile(const QString& path);

  // True when no image is held.
  bool IsInvalid() const { return frames_.empty(); }
  // The skin id and type of the image held; 0 and "" when it came from a
  // file or none is held.
  unsigned GetResourceId() const { return resource_id_; }
  const QString& GetResourceType() const { return resource_type_; }
  int GetWidth() const;
  int GetHeight() const;

  // Nine-grid margins in image pixels (left, top, right, bottom); null leaves
  // them as they are. All 0 after construction: Draw is then a plain stretch.
  void SetMargins(const QMargins* margins);
  QMargins GetMargins() const { return margins_; }

  // Nine-grid drawing into |dst| with the image's own margins.
  bool Draw(QPainter* painter, const QRect& dst) const;
  // Nine-grid drawing: corners keep their size, edges stretch along one axis,
  // the centre in both. A piece whose destination or source is empty is
  // skipped (a destination narrower than left + right margin still gets its
  // corners and side edges, overlapping).
  bool DrawNineGrid(QPainter* painter, int x, int y, int cx, int cy, int left, int top, int right,
                    int bottom) const;
  bool DrawNineGrid(QPainter* painter, const QRect& dst, const QMargins& margins) const;
  // The whole image scaled into |dst|.
  bool DrawStretched(QPainter* painter, const QRect& dst) const;
  // The whole image at its own size with its top-left corner at (x, y).
  bool DrawAt(QPainter* painter, int x, int y) const;
  // The source rectangle scaled into the destination; |high_quality| selects
  // smooth interpolation.
  bool DrawPart(QPainter* painter, int x, int y, int cx, int cy, int src_x, int src_y, int src_cx,
                int src_cy, bool high_quality) const;
  // The cx by cy window of the image at (src_x, src_y), unscaled at (x, y).
  bool DrawSection(QPainter* painter, int x, int y, int cx, int cy, int src_x, int src_y) const;

  // Starts playing into |rect| of |target|; a second call while playing only
  // moves the rectangle. False for an image of one frame (or none).
  bool StartGifAnimation(QWidget* target, const QRect& rect);
  void StopGifAnimation();
  // Stops the animation and drops the image.
  void Unload();

  bool IsAnimating() const { return animating_; }
  int GetFrameCount() const { return static_cast<int>(frames_.size()); }
  // Milliseconds between two frames of the running animation (the first
  // frame's delay); 0 when the GIF asks for no delay.
  int GetFramePeriod() const { return period_ms_; }
  // The frame the last tick showed, -1 before the first tick.
  int GetShownFrame() const { return shown_frame_; }
  QRect GetTargetRect() const { return target_rect_; }
  // One animation tick (run by the frame timer; public for hosts and tests).
  void OnFrameTimer();
  // Draws the shown frame scaled into the target rectangle; the target's
  // paintEvent calls it while the animation runs. False before the first tick.
  bool DrawAnimationFrame(QPainter* painter) const;

 private:
  const QImage& Active() const { return frames_[static_cast<size_t>(active_frame_)]; }
  void DrawPiece(QPainter* painter, const QRect& dst, const QRect& src) const;
  // Tells the watcher that |frame| was drawn into |dst|.
  void Drawn(const QPainter* painter, int frame, const QRect& dst) const;

  std::vector<QImage> frames_;
  std::vector<int> delays_ms_;
  unsigned resource_id_ = 0;
  QString resource_type_;
  QMargins margins_;
  int active_frame_ = 0;   // the frame drawing operations use
  int next_frame_ = 0;     // the frame the next tick selects
  int shown_frame_ = -1;   // the frame the last tick showed
  int period_ms_ = 0;
  bool animating_ = false;
  QPointer<QWidget> target_;
  QRect target_rect_;
  std::unique_ptr<QTimer> timer_;
};

// True for an image that holds a picture (null pointers and empty images
// draw nothing).
inline bool IsDrawable(const CSkinImage* image) { return image && !image->IsInvalid(); }

#endif  // QN_UI_KIT_C_SKIN_IMAGE_H_
