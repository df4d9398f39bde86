#pragma once

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// The order in which cameras are listed to the operator: by camera number, then by name. A
// hash table's own order changes from one start of the player to the next.
class CameraOrder
{
public:
    // A camera as listed: its number and the name shown.
    using Camera = QPair<int, QString>;

    // Adds a camera to a list unless a camera of the same name is listed already.
    static void add_once(QList<Camera>& cameras, int id, const QString& name);
    // Puts a list of cameras into listing order.
    static void sort(QList<Camera>& cameras);
    // The table's camera ids, in listing order.
    static QList<int> ids(const QHash<int, QString>& table);
    // The table's names, in listing order.
    static QStringList names(const QHash<int, QString>& table);
};
