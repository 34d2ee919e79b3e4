// The main window's shadow settings. Nothing draws a shadow from them: the
// window keeps them as its settings and no more.
#ifndef QN_UI_KIT_C_WND_SHADOW_H_
#define QN_UI_KIT_C_WND_SHADOW_H_

class QWidget;

class CWndShadow {
 public:
  CWndShadow() = default;
  virtual ~CWndShadow() = default;

  int GetStatus() const { return status_; }
  QWidget* GetWindow() const { return window_; }
  unsigned char GetDarkness() const { return darkness_; }
  unsigned char GetSharpness() const { return sharpness_; }
  unsigned char GetSize() const { return size_; }
  unsigned char GetOffsetX() const { return offset_x_; }
  unsigned char GetOffsetY() const { return offset_y_; }

 private:
  int status_ = -1;
  QWidget* window_ = nullptr;
  unsigned char darkness_ = 150;
  unsigned char sharpness_ = 5;
  unsigned char size_ = 0;
  unsigned char offset_x_ = 5;
  unsigned char offset_y_ = 5;
};

#endif  // QN_UI_KIT_C_WND_SHADOW_H_
