#include "app/InternSetting.h"

#include <QSettings>
#include <QVariant>

#include "presenter/StartupOptions.h"

namespace zol::app {

bool ReadInternSetting() {
  const QSettings settings(QStringLiteral("Quendaro"), QStringLiteral("Zol"));
  const QVariant value = settings.value(QStringLiteral("intern"));
  if (!value.isValid()) return false;
  // A list or another compound value converts to an empty text and so never matches.
  return InternValueMatches(value.toString().toStdString(), InternCode());
}

} // namespace zol::app
