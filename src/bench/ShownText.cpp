#include "bench/ShownText.h"

#include <QStringList>

#include "platform/TextEscape.h"

namespace zol::bench {

QString Q(const std::string& text) { return QString::fromStdString(platform::EscapeControls(text)); }

QString Lines(const std::string& text) {
  QStringList lines;
  for (std::size_t from = 0;;) {
    const std::size_t end = text.find('\n', from);
    lines << Q(text.substr(from, end == std::string::npos ? std::string::npos : end - from));
    if (end == std::string::npos) break;
    from = end + 1;
  }
  return lines.join(QLatin1Char('\n'));
}

} // namespace zol::bench
