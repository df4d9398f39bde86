/*
 * Registers the export resources once; later calls return immediately.
 */
#include "export/ExportResources.h"

#include <QtGlobal>

#include <atomic>

void init_export_resources()
{
    static std::atomic<bool> done{false};
    if (done.exchange(true))
        return;
    Q_INIT_RESOURCE(zrexport);
}
