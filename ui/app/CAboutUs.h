// The about box: the product logo, the program version, a link to the maker's
// web site and one that opens a mail to its support address (both options,
// see SiteAddresses.h), and the maker's notice. Found by the main window
// through its window text "QoAboutusDlg".
#ifndef MIRABEL_UI_APP_C_ABOUT_US_H_
#define MIRABEL_UI_APP_C_ABOUT_US_H_

#include <QLabel>
#include <QString>
#include <QUrl>
#include <functional>

#include "ui/kit/CQoDialog.h"
#include "ui/kit/CSkinImage.h"

class CAboutUs : public CQoDialog {
  Q_OBJECT

 public:
  explicit CAboutUs(QWidget* parent = nullptr);
  ~CAboutUs() override;

  void SetVersion(const QString& version) { version_ = version; }
  // Opens a link (default: the desktop's handler for the URL).
  void SetUrlOpener(std::function<bool(const QUrl&)> fn) { opener_ = std::move(fn); }

  bool OnInitDialog() override;
  void DrawClient(QPainter* painter, int cx, int cy) override;

  QLabel* web_link() const { return web_; }
  QLabel* mail_link() const { return mail_; }
  // The version line as drawn (elided to the dialog's width).
  QString VersionLine() const;

 private:
  void Open(const QUrl& url);

  QString version_;
  QString web_address_;
  QString mail_address_;
  std::function<bool(const QUrl&)> opener_;
  CSkinImage band_;
  CSkinImage icon_;
  CSkinImage logo_;
  QLabel* web_ = nullptr;
  QLabel* mail_ = nullptr;
};

#endif  // MIRABEL_UI_APP_C_ABOUT_US_H_
