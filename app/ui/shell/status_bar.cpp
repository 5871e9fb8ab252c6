#include "ui/shell/status_bar.h"

#include "data/local/local_db.h"
#include "data/local/parts_repo.h"
#include "data/local/vehicles_repo.h"
#include "data/sync/sync_service.h"
#include "data/update/update_service.h"
#include "di/get_it.h"
#include "i18n/app_translations.h"
#include "sp_util.h"
#include "ui/design/qv_label.h"
#include "ui/shell/update_dialogs.h"
#include "utils/app_version.h"
#include "utils/clock.h"
#include "utils/detach.h"
#include "utils/preference_keys.h"

#include <QCoroTimer>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVariantAnimation>

namespace qv {

namespace {

const QColor kGreen(0x22, 0xC5, 0x5E);
const QColor kLightGreen(0x9F, 0xD0, 0x5A);
const QColor kCyan(0x67, 0xE8, 0xF9);
const QColor kViolet(0xA7, 0x8B, 0xFA);
const QColor kAmber(0xF5, 0x9E, 0x0B);
constexpr qint64 kStaleSecs = 7200;

QLabel *separator(QWidget *parent)
{
    auto *dot = new PlainLabel(QStringLiteral("·"), parent);
    dot->setObjectName(QStringLiteral("qv_status_separator"));
    dot->setStyleSheet(QStringLiteral("color: #475569; font-size: 11px; padding: 0 10px;"));
    return dot;
}

QString flagFor(const QString &code)
{
    static const QHash<QString, QString> flags{
        {QStringLiteral("pt"), QStringLiteral("🇵🇹")}, {QStringLiteral("en"), QStringLiteral("🇬🇧")},
        {QStringLiteral("es"), QStringLiteral("🇪🇸")}, {QStringLiteral("fr"), QStringLiteral("🇫🇷")},
        {QStringLiteral("de"), QStringLiteral("🇩🇪")}, {QStringLiteral("it"), QStringLiteral("🇮🇹")}};
    return flags.value(code.isEmpty() ? QStringLiteral("pt") : code, flags.value(QStringLiteral("pt")));
}

// The monospaced face of the version: Menlo where installed, else the embedded one.
QFont versionFont()
{
    const QString family = QFontDatabase::hasFamily(QStringLiteral("Menlo")) ? QStringLiteral("Menlo")
                                                                             : QStringLiteral("DejaVu Sans Mono");
    QFont f(family);
    f.setStyleHint(QFont::Monospace);
    f.setPixelSize(11);
    return f;
}

} // namespace

QString humanLast(const QDateTime &time)
{
    const qint64 d = time.secsTo(Clock::instance().now());
    if (d < 60)
        return QStringLiteral("agora");
    if (d < 3600)
        return QStringLiteral("há %1m").arg(d / 60);
    if (d < 86400)
        return QStringLiteral("há %1h").arg(d / 3600);
    return QStringLiteral("há %1d").arg(d / 86400);
}

StatusChip::StatusChip(Glyph glyph, const QColor &color, const QString &text, QWidget *parent)
    : QWidget(parent)
    , m_icon(new GlyphView(glyph, color, 11, this))
    , m_text(new PlainLabel(text, this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    row->addWidget(m_icon);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setStyleSheet(QStringLiteral("color: #94A3B8; font-size: 11px;"));
    row->addWidget(m_text);
}

void StatusChip::set(Glyph glyph, const QColor &color, const QString &text)
{
    m_icon->setGlyph(glyph, color);
    if (m_text->text() != text)
        m_text->setText(text);
}

QString StatusChip::text() const { return m_text->text(); }

UpdateStatusChip::UpdateStatusChip(QWidget *parent) : QWidget(parent), m_hover(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("qv_update_chip"));
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(20);
    m_hover->setDuration(140);
    m_hover->setStartValue(0.0);
    m_hover->setEndValue(1.0);
    connect(m_hover, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

void UpdateStatusChip::setInfo(const UpdateInfo &info)
{
    const QString text = QStringLiteral("Update ") + info.latest;
    if (text == m_text)
        return;
    m_text = text;
    QFont f = font();
    f.setPixelSize(11);
    f.setBold(true);
    m_textWidth = QFontMetrics(f).horizontalAdvance(m_text);
    updateGeometry();
    update();
}

QSize UpdateStatusChip::sizeHint() const { return QSize(8 + 11 + 5 + m_textWidth + 10, 20); }

void UpdateStatusChip::click() { detach(showUpdateCheckDialog(QPointer<QWidget>(this))); }

void UpdateStatusChip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double t = m_hover->currentValue().isValid() ? m_hover->currentValue().toDouble() : 0.0;
    QColor fill = kAmber;
    fill.setAlphaF(0.18 + (0.30 - 0.18) * t);
    QColor border = kAmber;
    border.setAlphaF(0.45 + (0.70 - 0.45) * t);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(border, 1));
    p.setBrush(fill);
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    paintGlyph(p, Glyph::systemUpdate, QRectF(8, (height() - 11) / 2.0, 11, 11), kAmber);
    QFont f = font();
    f.setPixelSize(11); // 10.5 px, rounded for the pixel size
    f.setBold(true);
    p.setFont(f);
    p.setPen(kAmber);
    p.drawText(QRectF(8 + 11 + 5, 0, width() - 24, height()), Qt::AlignVCenter | Qt::AlignLeft, m_text);
}

void UpdateStatusChip::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    m_hover->setDirection(QAbstractAnimation::Forward);
    m_hover->start();
}

void UpdateStatusChip::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    m_hover->setDirection(QAbstractAnimation::Backward);
    m_hover->start();
}

void UpdateStatusChip::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        click();
}

StatusBar::StatusBar(QWidget *parent)
    : QWidget(parent)
    , m_syncService(getIt().find<SyncService>())
    , m_updateService(getIt().find<UpdateService>())
    , m_timer(new QTimer(this))
{
    setObjectName(QStringLiteral("qv_status_bar"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#qv_status_bar { background: #0A111D; }"));
    setFixedHeight(28);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(0);
    m_connected = new StatusChip(Glyph::wifi, kGreen, QString(), this);
    m_parts = new StatusChip(Glyph::wrench, kLightGreen, QString(), this);
    m_vehicles = new StatusChip(Glyph::car, kCyan, QString(), this);
    m_sync = new StatusChip(Glyph::cloudDown, kAmber, QString(), this);
    m_printer = new StatusChip(Glyph::printer, kLightGreen, QString(), this);
    row->addWidget(m_connected);
    row->addWidget(separator(this));
    row->addWidget(m_parts);
    row->addWidget(separator(this));
    row->addWidget(m_vehicles);
    row->addWidget(separator(this));
    row->addWidget(m_sync);
    row->addWidget(separator(this));
    row->addWidget(m_printer);
    row->addStretch(1);
    m_update = new UpdateStatusChip(this);
    row->addWidget(m_update);
    m_updateGap = new QWidget(this);
    m_updateGap->setFixedWidth(8);
    row->addWidget(m_updateGap);
    m_locale = new PlainLabel(this);
    m_locale->setObjectName(QStringLiteral("qv_status_locale"));
    m_locale->setTextFormat(Qt::PlainText);
    m_locale->setStyleSheet(QStringLiteral("color: #94A3B8; font-size: 11px;"));
    row->addWidget(m_locale);
    row->addSpacing(12);
    m_version = new PlainLabel(this);
    m_version->setObjectName(QStringLiteral("qv_status_version"));
    m_version->setTextFormat(Qt::PlainText);
    m_version->setFont(versionFont());
    m_version->setStyleSheet(QStringLiteral("color: #64748B;"));
    row->addWidget(m_version);

    if (m_syncService) {
        connect(m_syncService, &SyncService::statusChanged, this, [this] {
            refresh();
            requestCount();
        });
        // While the copy's indexes are built (an opening may take seconds), the rows stored as
        // the service counted them; counted again once the search is ready.
        connect(m_syncService, &SyncService::preparationChanged, this, [this] {
            const SearchPreparation preparation = m_syncService->preparation();
            if (preparation.parts)
                m_partsCount = *preparation.parts;
            if (preparation.vehicles)
                m_vehiclesCount = *preparation.vehicles;
            if (preparation.parts || preparation.vehicles) {
                m_latest.next(); // newer than any count still running
                m_countsKnown = true;
            }
            refresh();
            if (!preparation.active)
                requestCount();
        });
    }
    if (m_updateService)
        connect(m_updateService, &UpdateService::infoChanged, this, &StatusBar::refresh);
    m_timer->setInterval(kRepaintMs);
    connect(m_timer, &QTimer::timeout, this, &StatusBar::refresh);
    m_timer->start();
    onLanguageChanged(this, [this] { refresh(); });
    refresh();
    requestCount();
}

void StatusBar::refresh()
{
    m_connected->set(Glyph::wifi, kGreen, trKey(QStringLiteral("status.connected")));
    // Counts not read yet show nothing: a stored copy that is not open is not empty.
    m_parts->set(Glyph::wrench, kLightGreen,
                 m_countsKnown ? QString::number(m_partsCount) + QStringLiteral(" peças") : QString());
    m_vehicles->set(Glyph::car, kCyan,
                    m_countsKnown ? QString::number(m_vehiclesCount) + QStringLiteral(" viaturas") : QString());
    const SyncStatus status = m_syncService ? m_syncService->status() : SyncStatus();
    const bool copyUnread = SyncService::storedCopyUnread();
    if (status.running()) {
        m_sync->set(Glyph::sync, kViolet,
                    QStringLiteral("A sincronizar… ") + QString::number(status.fetched()) + QLatin1Char('/')
                        + QString::number(status.total()));
    } else if (!status.lastSyncAt()) {
        m_sync->set(Glyph::cloudDown, kAmber, copyUnread ? QString() : QStringLiteral("Sem sincronização"));
    } else {
        const QDateTime at = *status.lastSyncAt();
        const bool stale = at.secsTo(Clock::instance().now()) >= kStaleSecs;
        m_sync->set(Glyph::cloudDown, stale ? kAmber : kGreen, QStringLiteral("Sync ") + humanLast(at));
    }
    m_printer->set(Glyph::printer, kLightGreen, trKey(QStringLiteral("sidebar.status.ready")));

    const std::optional<UpdateInfo> info = m_updateService ? m_updateService->info() : std::nullopt;
    const bool showUpdate = info && info->updateAvailable;
    if (showUpdate)
        m_update->setInfo(*info);
    m_update->setVisible(showUpdate);
    m_updateGap->setVisible(showUpdate);

    const QString code = SpUtil::getString(prefs::appLocale.name(), prefs::appLocale.defaultValue);
    m_locale->setText(flagFor(code) + QStringLiteral("  ") + code.toUpper());
    m_version->setText(AppVersion::pretty());
}

void StatusBar::requestCount()
{
    if (m_counting) {
        m_countAgain = true;
        return;
    }
    detach(countLoop(QPointer<StatusBar>(this)));
}

QCoro::Task<void> StatusBar::countLoop(QPointer<StatusBar> self)
{
    self->m_counting = true;
    bool again = true;
    while (again) {
        // The queued count waits until the gap after the last one has passed: a running
        // synchronisation changes the status after every page, and counting the whole copy
        // each time would slow it down. The last count still shows the final state.
        if (self->m_lastCount.isValid() && self->m_lastCount.elapsed() < kCountGapMs) {
            const std::chrono::milliseconds rest(kCountGapMs - self->m_lastCount.elapsed());
            co_await QCoro::sleepFor(rest);
            if (!self)
                co_return;
        }
        self->m_lastCount.start();
        self->m_countAgain = false;
        ++self->m_countsRun;
        try {
            const quint64 ticket = self->m_latest.next();
            const qint64 parts = co_await PartsRepo::count();
            const qint64 vehicles = co_await VehiclesRepo::count();
            if (!self)
                co_return;
            // Counts the service gave meanwhile are newer than these (read before them).
            if (self->m_latest.isCurrent(ticket)) {
                self->m_partsCount = parts;
                self->m_vehiclesCount = vehicles;
                self->m_countsKnown = true;
                self->refresh();
            }
        } catch (const std::exception &) {
            // Not open yet, for example: the counts stay until the next status change. With no
            // copy on this machine at all there is nothing to count.
            if (!self)
                co_return;
            if (!self->m_countsKnown && !LocalDb::isOpen() && !SyncService::storedCopyUnread()) {
                self->m_countsKnown = true;
                self->refresh();
            }
        }
        if (!self)
            co_return;
        again = self->m_countAgain;
    }
    self->m_counting = false;
}

} // namespace qv
