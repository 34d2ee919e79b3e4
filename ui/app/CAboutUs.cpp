/*
 * Builds and paints the about box. OnInitDialog loads the three skin images, reads the web and
 * support mail addresses from the site options and makes one clickable label for each; clicking
 * either label passes its URL to Open, which hands it to the replaceable opener. DrawClient paints
 * the title band, the logo, the version line and the notice on every repaint, and moves the two
 * labels beside their captions so they follow the painted text. The version must be set before a
 * repaint for it to show.
 */
#include "ui/app/CAboutUs.h"

#include <QDesktopServices>
#include <QPainter>

#include "ui/app/SiteAddresses.h"
#include "ui/kit/CQoButton.h"
#include "ui/kit/QoLook.h"

namespace {

constexpr int kWidth = 450;
constexpr int kHeight = 280;
constexpr unsigned kBandImage = 458;
constexpr unsigned kTitleIcon = 344;
constexpr unsigned kLogo = 465;
constexpr int kLineWidth = kWidth - 40;

}  // namespace

// The opener starts as the desktop's URL handler; SetUrlOpener can replace it before a link is
// clicked.
CAboutUs::CAboutUs(QWidget* parent) : CQoDialog(parent), opener_(&QDesktopServices::openUrl) {
  setWindowTitle(QStringLiteral("QoAboutusDlg"));
  setObjectName(QStringLiteral("QoAboutusDlg"));
}

CAboutUs::~CAboutUs() = default;

bool CAboutUs::OnInitDialog() {
  CQoDialog::OnInitDialog();
  resize(kWidth, kHeight);
  band_.LoadFromResource(kBandImage, QStringLiteral("PNG"));
  icon_.LoadFromResource(kTitleIcon, QStringLiteral("PNG"));
  logo_.LoadFromResource(kLogo, QStringLiteral("PNG"));
  CQoButton* close = CreateCloseButton(qolook::kCloseSize, qolook::kCloseNormal,
                                       qolook::kCloseHover, qolook::kClosePressed,
                                       qolook::kCloseFocus);
  web_address_ = mirabel::SiteOption(mirabel::kOptWebUrl, mirabel::kDefaultWebUrl);
  mail_address_ = mirabel::SiteOption(mirabel::kOptSupportMail, mirabel::kDefaultSupportMail);
  // Each label shows the escaped address text, and its click handler opens the captured target,
  // not the href.
  auto make_link = [this](const QString& text, const QUrl& target) {
    auto* link = new QLabel(this);
    // The href is a fixed word: linkActivated only triggers the lambda, which ignores the string
    // it is given.
    link->setText(QStringLiteral("<a href=\"link\">%1</a>").arg(text.toHtmlEscaped()));
    link->setTextFormat(Qt::RichText);
    link->setFocusPolicy(Qt::NoFocus);
    connect(link, &QLabel::linkActivated, this, [this, target] { Open(target); });
    // The label is sized to its text here, because DrawClient only moves it and never resizes it.
    link->adjustSize();
    return link;
  };
  web_ = make_link(web_address_, QUrl(web_address_));
  mail_ = make_link(mail_address_, QUrl(QStringLiteral("mailto:") + mail_address_));
  if (close != nullptr) close->setFocus();
  return true;
}

void CAboutUs::Open(const QUrl& url) {
  // An invalid URL or an empty opener does nothing. The opener's bool result is dropped.
  if (url.isValid() && opener_) (void)opener_(url);  // the desktop reports its own failures
}

QString CAboutUs::VersionLine() const {
  // Elided on the right to kLineWidth, which is 410 px for the 450 px dialog.
  return fontMetrics().elidedText(QStringLiteral("Version: ") + version_, Qt::ElideRight,
                                  kLineWidth);
}

void CAboutUs::DrawClient(QPainter* p, int cx, int cy) {
  band_.DrawStretched(p, QRect(0, 0, cx, 34));
  icon_.DrawStretched(p, QRect(10, 5, 20, 20));
  DrawSideBorders(p, cx, cy, QoColor(0x8E8E8E));
  p->setPen(Qt::white);
  QRect title(33, 5, cx - 33 - qolook::kCloseSize, 24);
  p->drawText(title, Qt::TextSingleLine | Qt::AlignVCenter | Qt::AlignLeft,
              p->fontMetrics().elidedText(QStringLiteral("About"), Qt::ElideRight,
                                          title.width()));
  int y = 49;
  // Without a logo, the version line starts 15 px below y = 49.
  if (!logo_.IsInvalid()) {
    logo_.DrawAt(p, (cx - logo_.GetWidth()) / 2, y);
    y += logo_.GetHeight();
  }
  const QFontMetrics fm = p->fontMetrics();
  const int line_height = fm.height();
  QString version = VersionLine();
  // The version line is centred, then shifted 10 px left and kept at least 10 px from the edge;
  // e.g. cx = 450 with a 200 px line gives 125 - 10 = 115.
  int left = (cx - fm.horizontalAdvance(version)) / 2 - 10;
  if (left < 10) left = 10;
  p->setPen(Qt::black);
  y += 15;
  p->drawText(QRect(left, y, cx - left - 10, line_height), Qt::TextSingleLine, version);
  y += line_height + 5;
  const QString website = QStringLiteral("Website:");
  p->drawText(QRect(left, y, cx - left, line_height), Qt::TextSingleLine, website);
  // The link sits 4 px right of its caption and 1 px lower, on the same row as the painted text.
  if (web_ != nullptr) web_->move(left + fm.horizontalAdvance(website) + 4, y + 1);
  y += line_height + 5;
  const QString email = QStringLiteral("Email: ");
  p->drawText(QRect(left, y, cx - left, line_height), Qt::TextSingleLine, email);
  if (mail_ != nullptr) mail_->move(left + fm.horizontalAdvance(email) + 4, y + 1);
  y += line_height + 15;
  p->setPen(QoColor(0x666666));
  p->drawText(QRect(0, y, cx, line_height), Qt::AlignHCenter | Qt::TextSingleLine,
              QStringLiteral("Mirabel"));
  y += line_height;
  p->drawText(QRect(0, y, cx, line_height), Qt::AlignHCenter | Qt::TextSingleLine,
              QStringLiteral("All right reserved"));
}
