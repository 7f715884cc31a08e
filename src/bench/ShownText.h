#pragma once
// Texts as the bench window shows them: a port's path or a unit's text from outside with its
// controls and bytes that are no UTF-8 escaped, as the command line shows them.
#include <QString>
#include <string>

namespace zol::bench {

QString Q(const std::string& text);
// Lines of such texts, each escaped.
QString Lines(const std::string& text);

} // namespace zol::bench
