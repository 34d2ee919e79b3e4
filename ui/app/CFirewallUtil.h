// The firewall layer. This platform has no per-program firewall rule for the
// program to add: the firewall counts as off, so no rule is ever needed and
// the start never warns about it.
#ifndef MIRABEL_UI_APP_C_FIREWALL_UTIL_H_
#define MIRABEL_UI_APP_C_FIREWALL_UTIL_H_

#include <QString>

class IFirewallUtil {
 public:
  virtual ~IFirewallUtil() = default;
  // 0 on success; |on| becomes 1 when a rule is needed, else 0.
  virtual int IsFirewallOn(int* on) = 0;
  // 0 on success (negative: failure).
  virtual int AddApplication(const QString& path, const QString& name,
                             const QString& description) = 0;
};

class CFirewallUtil : public IFirewallUtil {
 public:
  int IsFirewallOn(int* on) override {
    *on = 0;
    return 0;
  }
  int AddApplication(const QString&, const QString&, const QString&) override { return 0; }
};

#endif  // MIRABEL_UI_APP_C_FIREWALL_UTIL_H_
