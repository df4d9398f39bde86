/*
 * Keeps camera lists in a fixed order, because a hash table's own order varies. Lists are kept
 * free of repeated names and are sorted by number, then by name. A number-to-name table is read
 * back as its numbers, or as its names, in ascending number order.
 */
#include "store/CameraOrder.h"

#include <algorithm>

void CameraOrder::add_once(QList<Camera>& cameras, int id, const QString& name)
{
    // Only the name is compared, so a camera whose name is already listed under another number is
    // not added.
    if (std::none_of(cameras.cbegin(), cameras.cend(), [&](const Camera& c) { return c.second == name; }))
        cameras.append({id, name});
}

void CameraOrder::sort(QList<Camera>& cameras)
{
    std::sort(cameras.begin(), cameras.end(), [](const Camera& a, const Camera& b) {
        if (a.first != b.first)
            return a.first < b.first;
        // A case-insensitive comparison, then a case-sensitive one, so "cam" and "Cam" under the
        // same number still sort the same way on every run.
        const int folded = QString::compare(a.second, b.second, Qt::CaseInsensitive);
        if (folded != 0)
            return folded < 0;
        return QString::compare(a.second, b.second, Qt::CaseSensitive) < 0;
    });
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
