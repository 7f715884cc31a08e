#pragma once
// Process-wide options shared by the window (or the command line) and the worker.
// Written by the front end before a worker starts; during a run only gbCancel changes. The header
// of the file catalogue entry (gFileHeader) is the catalogue's: firmware/Catalogue.h.
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace zol {

class TCommThread;
class INotificationTarget;
struct WorkerEnv;

// A first-in-first-out queue of texts. Both queues (gsReportText, gsUnitInfoText) share one lock,
// so a worker appends and then posts, and the front end takes the oldest text per notification.
class TextQueue {
public:
  void Append(std::string text);
  std::optional<std::string> TakeOldest();
  void Clear();
  std::size_t Size() const;

private:
  std::deque<std::string> items_;
};

// Makes a (not yet started) worker of a TCommThread descendant.
using TCommThreadClass = std::unique_ptr<TCommThread> (*)(INotificationTarget& target, std::int32_t cmd,
                                                          const std::string& port, const WorkerEnv& env);

extern TCommThreadClass gCommThreadClass;
extern std::atomic<std::int32_t> giFirmwareIndex; // -1 none, 0 header file, 1..3 built-in
extern std::atomic<bool> gbCompareClass;          // true
extern std::atomic<bool> gbReadInfoOnly;          // false
extern std::atomic<bool> gbCancel;                // false
extern TextQueue gsReportText;                    // texts of cNT_TEXT with value 0
extern TextQueue gsUnitInfoText;                  // texts of cNT_TEXT with value 1

} // namespace zol
