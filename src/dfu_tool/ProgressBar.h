#pragma once
// Progress of a run against a fixed length. On a pipe every update prints its position line
// ("4096/72092"); on a terminal a bar is drawn in place instead, from half a second into the run.
#include <chrono>
#include <cstdint>
#include <string>

namespace zoldfu {

class ProgressBar {
public:
  ProgressBar(std::uint64_t length, bool terminal);
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  // Prints the first position line ("0/" + length) when not on a terminal.
  void Start();
  void Update(std::uint64_t bytes);
  // Draws the final state and ends the bar's line on a terminal; called once.
  void Finish();

  std::uint64_t Position() const { return position_; }
  std::uint64_t Length() const { return length_; }

  // The drawn bar for a position, e.g. "[####----...]   11%  00:00:12" (for tests of its look).
  static std::string Render(std::uint64_t position, std::uint64_t length, std::chrono::duration<double> elapsed);

private:
  void Draw();

  std::uint64_t length_;
  bool terminal_;
  std::uint64_t position_ = 0;
  std::chrono::steady_clock::time_point start_;
  std::size_t drawnWidth_ = 0;
  bool finished_ = false;
};

} // namespace zoldfu
