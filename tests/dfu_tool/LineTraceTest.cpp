// The tool's line trace when its file cannot take what is written: writing stops at the first
// failure, the run is told once, and nothing else changes. Through a file that takes a given number
// of bytes, and through the platform's own trace file.
#include "dfu_tool/LineTrace.h"
#include "dfu_tool/WideText.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace zoldfu {
namespace {

namespace fs = std::filesystem;

// Takes `room` bytes, then refuses every append, as a full disk does (the last append in part).
class FillingTraceFile final : public TraceFile {
public:
  FillingTraceFile(std::string& written, std::size_t room, int& refused)
      : written_(written), room_(room), refused_(refused) {}
  void Append(std::string_view lines) override {
    const std::size_t fits = std::min(lines.size(), room_ - written_.size());
    written_.append(lines.substr(0, fits));
    if (fits < lines.size()) {
      ++refused_;
      throw std::runtime_error("Writing the trace file t.trace failed: No space left on device");
    }
  }

private:
  std::string& written_;
  std::size_t room_;
  int& refused_;
};

std::vector<std::uint8_t> Bytes(std::size_t n) { return std::vector<std::uint8_t>(n, 'a'); }

TEST(ToolLineTrace, WritingStopsAtTheFirstFailureAndTheRunIsToldOnce) {
  const struct {
    const char* name;
    std::size_t room;
  } cases[] = {{"not even the first line", 0}, {"full within the run", 200}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string written;
    int refused = 0;
    std::vector<std::string> notes;
    {
      LineTrace trace({std::make_unique<FillingTraceFile>(written, c.room, refused), true},
                      [&notes](const std::string& m) { notes.push_back(m); });
      for (int i = 0; i < 50; ++i) {
        trace.Write(Bytes(20));
        trace.Event("baud 57600");
        trace.Read(Bytes(30));
      }
      EXPECT_FALSE(trace.Complete());
    } // the last lines at the end are not tried either
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(written.size(), c.room);
    ASSERT_EQ(notes.size(), 1U);
    EXPECT_EQ(notes[0], "Writing the trace file t.trace failed: No space left on device; the tool's part of the "
                        "line trace is incomplete, the run goes on without it");
  }
}

TEST(ToolLineTrace, ATraceWithRoomIsCompleteWithItsFirstAndLastLines) {
  std::string written;
  int refused = 0;
  std::vector<std::string> notes;
  {
    LineTrace trace({std::make_unique<FillingTraceFile>(written, 100000, refused), true},
                    [&notes](const std::string& m) { notes.push_back(m); });
    trace.Write(std::vector<std::uint8_t>{'^', 1, 'x'});
    EXPECT_TRUE(trace.Complete());
  }
  EXPECT_TRUE(notes.empty());
  EXPECT_EQ(written.rfind("# zol-ke-update line trace 1 (umockdev script format)\n# zol-ble-dfu ", 0), 0U) << written;
  const std::string end = "w 0 ^`^Ax\n# zol-ble-dfu ended\n# end\n";
  ASSERT_GE(written.size(), end.size());
  EXPECT_EQ(written.substr(written.size() - end.size()), end);
}

// The platform's file: created when missing (with the first line), appended to when it exists (the
// updater's own trace), and a folder that is not there is said with the name.
TEST(ToolLineTrace, ThePlatformsFileIsCreatedOrAppendedToAndAMissingFolderIsSaid) {
  const fs::path dir = fs::temp_directory_path() / fs::path(u8"dfu trace test \u00e4");
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string path = Utf8FromPath(dir / "run.trace");
  std::vector<std::string> notes;
  const auto note = [&notes](const std::string& m) { notes.push_back(m); };
  {
    OpenedTraceFile created = OpenTraceFile(path);
    EXPECT_TRUE(created.created);
    LineTrace trace(std::move(created), note);
  }
  {
    OpenedTraceFile appended = OpenTraceFile(path);
    EXPECT_FALSE(appended.created);
    LineTrace trace(std::move(appended), note);
  }
  EXPECT_TRUE(notes.empty());
  std::ostringstream text;
  text << std::ifstream(dir / "run.trace", std::ios::binary).rdbuf();
  // The first and last line of the file the tool made, then the part appended to it.
  const std::string content = text.str();
  EXPECT_EQ(content.rfind("# zol-ke-update line trace 1 (umockdev script format)\n", 0), 0U) << content;
  EXPECT_NE(content.find("# end\n# zol-ble-dfu "), std::string::npos) << content;

  const std::string missing = Utf8FromPath(dir / "missing" / "run.trace");
  try {
    OpenTraceFile(missing);
    ADD_FAILURE() << "opened " << missing;
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("Trace file " + missing + " could not be opened"), std::string::npos)
        << e.what();
  }
  fs::remove_all(dir);
}

// A device that takes no byte: opened for appending, every write fails as on a full disk. Under
// Wine, its drive Z: is the host's root.
#ifdef _WIN32
constexpr const char* cFullDevice = "Z:\\dev\\full";
#else
constexpr const char* cFullDevice = "/dev/full";
#endif

TEST(ToolLineTrace, ThePlatformsFileThatTakesNoByteEndsTheTraceOnly) {
  std::vector<std::string> notes;
  {
    LineTrace trace(OpenTraceFile(cFullDevice), [&notes](const std::string& m) { notes.push_back(m); });
    trace.Write(Bytes(10));
    trace.Event("close");
    EXPECT_FALSE(trace.Complete());
  }
  ASSERT_EQ(notes.size(), 1U);
  EXPECT_EQ(notes[0].rfind(std::string("Writing the trace file ") + cFullDevice + " failed: ", 0), 0U) << notes[0];
}

} // namespace
} // namespace zoldfu
