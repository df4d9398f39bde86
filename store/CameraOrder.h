#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// The order in which cameras are listed to the operator: by camera number, then by name. A
// hash table's own order changes from one start of the player to the next.
class CameraOrder
{
public:
    static bool less(int id_a, const QString& name_a, int id_b, const QString& name_b);
    // The table's camera ids, in listing order.
    static QList<int> ids(const QHash<int, QString>& table);
    // The table's names, in listing order.
    static QStringList names(const QHash<int, QString>& table);
};
