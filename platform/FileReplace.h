#pragma once

#include <QString>

namespace zrplatform {
// Gives `from` the name `to` in one step, replacing a file already there: at every moment the
// name holds either the old file or the complete new one. On failure nothing is changed and
// `cause` (when given) says why.
bool replace_file(const QString& from, const QString& to, QString* cause = nullptr);
}
