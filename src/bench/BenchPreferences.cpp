/*
 * Keeps the bench's fields in the user's QSettings from one start to the next. Loading and saving
 * each open a store under the same organisation, application and keys; a key renamed in one
 * function alone would make that field fall back to its default.
 */
#include "bench/BenchPreferences.h"

#include <QSettings>

#include "runs/StationModel.h"

namespace zol::bench {

BenchPreferences LoadBenchPreferences() {
  const QSettings store(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Quendaro"),
                        QStringLiteral("zol-ke-bench"));
  BenchPreferences p;
  p.maxRepeats = runs::cStationMaxRepeats;
  p.ports = store.value(QStringLiteral("ports")).toString();
  p.historyFile = store.value(QStringLiteral("history")).toString();
  p.clearsMeasurements = store.value(QStringLiteral("clearsMeasurements"), false).toBool();
  p.reprogram = store.value(QStringLiteral("reprogram"), false).toBool();
  bool number = false;
  const int repeats = store.value(QStringLiteral("maxRepeats")).toInt(&number);
  // A missing or unreadable number leaves number false and a negative one is refused; both keep
  // cStationMaxRepeats. 0 is accepted as a bound.
  if (number && repeats >= 0) p.maxRepeats = repeats;
  return p;
}

void SaveBenchPreferences(const BenchPreferences& p) {
  QSettings store(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Quendaro"),
                  QStringLiteral("zol-ke-bench"));
  store.setValue(QStringLiteral("ports"), p.ports);
  store.setValue(QStringLiteral("history"), p.historyFile);
  store.setValue(QStringLiteral("clearsMeasurements"), p.clearsMeasurements);
  store.setValue(QStringLiteral("reprogram"), p.reprogram);
  store.setValue(QStringLiteral("maxRepeats"), p.maxRepeats);
  store.sync();
}

} // namespace zol::bench
