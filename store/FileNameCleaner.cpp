#include "store/FileNameCleaner.h"

#include <QRegularExpression>

QString FileNameCleaner::clean(const QString& name, const QString& when_empty)
{
    // \p{Cc}: a line break or a NUL would cut or split the name wherever it is shown or passed on.
    static const QRegularExpression unfit(QStringLiteral("[\\\\/:*?\"<>|\\p{Cc}]"));
    QString cleaned = name;
    cleaned.replace(unfit, QStringLiteral("_"));
    while (!cleaned.isEmpty() && (cleaned.endsWith(QLatin1Char(' ')) || cleaned.endsWith(QLatin1Char('.'))))
        cleaned.chop(1);
    if (cleaned.isEmpty())
        return when_empty;
    // "_" in front rather than in place: ".jpg" keeps its suffix.
    if (cleaned.startsWith(QLatin1Char('.')))
        cleaned.prepend(QLatin1Char('_'));
    return cleaned;
}
