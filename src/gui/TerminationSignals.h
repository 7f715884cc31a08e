#pragma once
// Requests to end the program from outside: SIGTERM, SIGHUP and SIGINT on POSIX systems. The
// signal handler only writes a byte to a pipe; the event loop reads it and emits Received, so the
// window ends the program from its own thread. A signal that was ignored at start (nohup) stays
// ignored. SIGPIPE is ignored while an instance lives. On Windows there are no such signals and
// Received is never emitted.
#include <QObject>
#include <memory>

namespace zol::gui {

class TerminationSignals final : public QObject {
  Q_OBJECT

public:
  // At most one instance at a time; the previous handlers come back when it is destroyed.
  explicit TerminationSignals(QObject* parent = nullptr);
  ~TerminationSignals() override;
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

signals:
  void Received(int signal);

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace zol::gui
