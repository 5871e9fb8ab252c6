#pragma once

#include <QCoroTask>

namespace qv {

// Fills the service registry (getIt) once at start-up, in this order: the platform HTTP client,
// DioClient, QuorvelApi, QuorvelRepository, SyncKeyProvider, SyncService, ExportService (its
// scheduler started), ImageCacheService (bootstrapped), NotificationsService, UpdateService
// (started). Start operations are not waited for. Opens neither the local database nor the
// real-time connection. An error while registering ends setup and reaches the caller.
QCoro::Task<void> setup();

} // namespace qv
