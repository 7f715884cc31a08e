#pragma once
// The files both windows keep in the user's data folder (~/.local/share/Quendaro/zol-ke-bench/,
// %LOCALAPPDATA%\Quendaro\zol-ke-bench\): the bench's history file, to which the updater's window
// appends its runs as well, and the bench's folder of traces. Read from here only, so that both
// windows always name the same files.
#include <QString>

namespace zol::gui {

// bench-history.jsonl in the bench's data folder, with the system's separators.
QString BenchHistoryFile();
// traces beside it.
QString BenchTracesFolder();

} // namespace zol::gui
