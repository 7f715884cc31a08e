/*
 * Builds the paths of the history file and the traces folder on one shared base; it only names
 * them and creates nothing on disk.
 */
#include "gui/UserDataFiles.h"

#include <QDir>
#include <QStandardPaths>

namespace zol::gui {

namespace {

QString InBenchFolder(const char* name) {
  const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  return QDir::toNativeSeparators(data + QStringLiteral("/Quendaro/zol-ke-bench/") + QString::fromLatin1(name));
}

} // namespace

QString BenchHistoryFile() { return InBenchFolder("bench-history.jsonl"); }
QString BenchTracesFolder() { return InBenchFolder("traces"); }

} // namespace zol::gui
