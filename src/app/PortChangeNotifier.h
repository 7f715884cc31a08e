#pragma once
// Notices serial port devices arriving and leaving. With libudev (and a running udev daemon) it
// listens to "add" and "remove" events of the "tty" subsystem (the core's monitor, which the headless
// station uses too); otherwise it lists the ports every two seconds and reports when the list
// changed.
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "comm/UdevMonitor.h"

namespace zol::app {

class PortChangeNotifier final : public QObject {
  Q_OBJECT

public:
  using Lister = std::function<std::vector<std::string>()>;

  // lister is used only by the periodic rescan.
  explicit PortChangeNotifier(Lister lister, QObject* parent = nullptr);
  ~PortChangeNotifier() override;

  // True when udev events are used, false for the periodic rescan.
  bool UsesUdevEvents() const;

  static constexpr int cRescanIntervalMs = 2000;

signals:
  // A serial port device arrived or was removed.
  void PortDeviceChanged();

private:
  void Rescan();
  void StartRescanTimer();

  std::unique_ptr<UdevMonitor> udev_;
  std::unique_ptr<QSocketNotifier> notifier_;
  Lister lister_;
  QTimer timer_;
  std::vector<std::string> last_;
};

} // namespace zol::app
