#include "ui/di/setup.h"

#include "data/export/export_service.h"
#include "data/images/image_cache_service.h"
#include "data/network/dio_client.h"
#include "data/network/http_client_factory.h"
#include "data/network/quorvel_api.h"
#include "data/notifications/notifications_service.h"
#include "data/repository/quorvel_repository.h"
#include "data/sync/sync_key_provider.h"
#include "data/sync/sync_service.h"
#include "data/update/update_service.h"
#include "di/get_it.h"
#include "ui/design/ai_logo_frames.h"
#include "ui/screens/overview_screens.h"
#include "ui/screens/parts/part_card.h"
#include "ui/screens/settings/image_cache_section.h"
#include "ui/screens/settings/settings_view.h"
#include "ui/screens/vehicles/vehicle_card.h"
#include "ui/widgets/cached_image.h"
#include "ui/widgets/photo_view.h"
#include "utils/detach.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace qv {

QCoro::Task<void> setup()
{
    GetIt &registry = getIt();

    // 1-4: the platform client and its wrappers.
    // Closing it aborts the platform requests under way; their callers see them fail.
    const std::function<void(QNetworkAccessManager &)> abortReplies = [](QNetworkAccessManager &client) {
        const QList<QNetworkReply *> replies = client.findChildren<QNetworkReply *>();
        for (QNetworkReply *reply : replies)
            reply->abort();
    };
    auto &http = registry.registerSingleton<QNetworkAccessManager>(
        std::unique_ptr<QNetworkAccessManager>(CustomHttpOverrides::createHttpClient(nullptr)), abortReplies);
    auto &dio = registry.registerSingleton<DioClient>(std::make_unique<DioClient>(&http));
    auto &api = registry.registerSingleton<QuorvelApi>(std::make_unique<QuorvelApi>(&dio));
    registry.registerSingleton<QuorvelRepository>(std::make_unique<QuorvelRepository>(&api));

    // 5: the database passphrase's provider, on the secure store (the host's secure-storage
    //    plug-in, looked up at each call).
    auto &keys = registry.registerSingleton<SyncKeyProvider>(std::make_unique<SyncKeyProvider>(&api));

    // 6: SyncService(api, key provider).
    auto &sync = registry.registerSingleton<SyncService>(std::make_unique<SyncService>(&api, &keys));

    // 7: ExportService, then detach(startScheduler()); its ticks open the local store first.
    auto &exports = registry.registerSingleton<ExportService>(std::make_unique<ExportService>(&sync));
    detach(exports.startScheduler());

    // 8: ImageCacheService, then detach(bootstrap()).
    // Closing it stops the retry timer and ends the photo work under way, as a sign-out does.
    const std::function<void(ImageCacheService &)> stopImages = [](ImageCacheService &service) {
        service.stopRetryTimer();
        service.cancel();
        detach(service.closeForSignOut());
    };
    auto &images = registry.registerSingleton<ImageCacheService>(std::make_unique<ImageCacheService>(), stopImages);
    detach(images.bootstrap());
    setPartThumbBuilder([](const QString &src, qint64 ownerId, QWidget *parent) -> QWidget * {
        return new CachedImage(src, QStringLiteral("stock"), ownerId, 1, CachedImage::Fit::cover, parent);
    });
    setPhotoViewBuilder(
        [](const QString &src, const QString &kind, qint64 ownerId, int index, PhotoFit fit, QWidget *parent) -> QWidget * {
            return new CachedImage(src, kind, ownerId, index,
                                   fit == PhotoFit::cover ? CachedImage::Fit::cover : CachedImage::Fit::contain, parent);
        });
    // The vehicle cards take their photo from the same view as the galleries.
    setVehicleThumbBuilder([](const QString &src, qint64 vid, QWidget *parent) -> QWidget * {
        return buildPhotoView(src, QStringLiteral("vehicle"), vid, 1, PhotoFit::cover, parent);
    });
    SettingsView::setPhotoCacheBuilder([]() -> QWidget * {
        ImageCacheService *service = getIt().find<ImageCacheService>();
        return service ? new ImageCacheSection(service) : nullptr;
    });

    // 9: the notifications store.
    registry.registerSingleton<NotificationsService>(std::make_unique<NotificationsService>(&api));

    // 10: the update checker: checks at once, then every 30 minutes.
    auto &updates = registry.registerSingleton<UpdateService>(std::make_unique<UpdateService>());
    detach(updates.start());

    // 11: the animated logos' loop frames, kept from one screen to the next.
    registry.registerSingleton<AiLogoFrames>(std::make_unique<AiLogoFrames>());

    // The templates, history and statistics tabs' screens.
    installOverviewScreens();
    co_return;
}

} // namespace qv
