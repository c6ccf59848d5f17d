#include "platform/MemoryAtRest.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QTimer>

#include <memory>

#include "model/RestTrim.h"

namespace platform {

void ReleaseFreeMemory() { ReleaseAtRest(); }

void ReleaseMemoryAtRest() {
    // Later moments catch start-up work that goes on after the window is up (pictures of a
    // document decoded one after another).
    for (const int ms : {500, 2000, 5000}) {
        QTimer::singleShot(ms, qApp, [] {
            QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
            if (!dispatcher) return;
            auto once = std::make_shared<QMetaObject::Connection>();
            *once = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, qApp, [once] {
                QObject::disconnect(*once);
                ReleaseFreeMemory();
            });
        });
    }
}

} // namespace platform
