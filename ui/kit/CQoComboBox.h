// The skinned drop-down list: the box is drawn nine-grid from a skin image
// (the active image while the mouse is over it or its list is open, the
// normal image otherwise), an arrow image at the right end and the current
// text; everything else (the list, the choice, the keyboard) is the native
// combo box's.
//
// Images come from CSkinCache and go back to it when replaced and when the
// box is destroyed. The hover image is held with the others but not drawn.
// Owners give the box their back buffer (SetParentBackground) so it paints
// the dialog's background behind itself.
#ifndef QN_UI_KIT_C_QO_COMBO_BOX_H_
#define QN_UI_KIT_C_QO_COMBO_BOX_H_

#include <QComboBox>
#include <QMargins>
#include <QString>

#include "ui/kit/QoDialogBase.h"

class CSkinImage;

class CQoComboBox : public QComboBox, public QoDialogBase {
  Q_OBJECT

 public:
  explicit CQoComboBox(QWidget* parent = nullptr);
  ~CQoComboBox() override;

  // False and nothing changed when all three ids are 0. Otherwise replaces
  // the three box images (an id of 0 leaves its slot empty), gives each
  // obtained image |margins| when not null, and is true when at least one
  // image was obtained.
  bool SetImages(unsigned normal, unsigned hover, unsigned active, const QString& type,
                 const QMargins* margins);
  // Replaces the arrow image; true when it was obtained.
  bool SetArrowImage(unsigned id, const QString& type);

  bool IsHovered() const { return hovered_; }
  bool IsDroppedDown() const { return dropped_; }

  void showPopup() override;
  void hidePopup() override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void ReleaseImages();

  CSkinImage* normal_ = nullptr;
  CSkinImage* hover_ = nullptr;
  CSkinImage* active_ = nullptr;
  CSkinImage* arrow_ = nullptr;
  bool hovered_ = false;
  bool dropped_ = false;
};

#endif  // QN_UI_KIT_C_QO_COMBO_BOX_H_
