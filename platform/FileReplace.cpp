#include "platform/FileReplace.h"

#include <filesystem>
#include <system_error>

namespace zrplatform {

bool replace_file(const QString& from, const QString& to, QString* cause)
{
    // std::filesystem::rename replaces an existing target atomically on POSIX (rename) and on
    // Windows (MoveFileEx with replace-existing), where the C library's rename refuses to.
    std::error_code ec;
    std::filesystem::rename(std::filesystem::path(from.toStdU16String()),
                            std::filesystem::path(to.toStdU16String()), ec);
    if (ec && cause)
        *cause = QString::fromStdString(ec.message());
    return !ec;
}

}
