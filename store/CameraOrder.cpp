#include "store/CameraOrder.h"

#include <algorithm>

bool CameraOrder::less(int id_a, const QString& name_a, int id_b, const QString& name_b)
{
    if (id_a != id_b)
        return id_a < id_b;
    const int folded = QString::compare(name_a, name_b, Qt::CaseInsensitive);
    if (folded != 0)
        return folded < 0;
    return QString::compare(name_a, name_b, Qt::CaseSensitive) < 0;
}

QList<int> CameraOrder::ids(const QHash<int, QString>& table)
{
    QList<int> out = table.keys();
    std::sort(out.begin(), out.end());
    return out;
}

QStringList CameraOrder::names(const QHash<int, QString>& table)
{
    QStringList out;
    out.reserve(table.size());
    for (int id : ids(table))
        out << table.value(id);
    return out;
}
