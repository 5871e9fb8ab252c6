/*
 * Shows five dashboard counters and keeps them current in two ways. A refresh, run at
 * construction, on the timer and when a synchronisation settles, awaits the two repository counts
 * and then reads the other values in one go; between refreshes, signals from the services update
 * their own cell. m_lastSync keeps the last known time for drawSync, which works out the age
 * afresh at each call. The cells live as long as the panel, while relayout replaces the layout and
 * the separators around them when the width crosses kOneRowWidth.
 */
#include "ui/screens/dashboard/stats_panel.h"

#include "data/local/local_db.h"
#include "data/local/parts_repo.h"
#include "data/local/vehicles_repo.h"
#include "data/notifications/notifications_service.h"
#include "data/sync/sync_service.h"
#include "di/controllers.h"
#include "di/get_it.h"
#include "printing/home_controller.h"
#include "ui/screens/dashboard/dashboard_cells.h"
#include "ui/shell/app_shell_controller.h"
#include "utils/clock.h"
#include "utils/detach.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace qv {

namespace {

// The count, or nothing when it cannot be read (a copy not open yet is not empty).
QCoro::Task<std::optional<qint64>> countOrNothing(QCoro::Task<qint64> task)
{
    // A failed query becomes nullopt here, so one count that cannot be read does not stop the rest
    // of the refresh.
    try {
        co_return co_await std::move(task);
    } catch (...) {
        co_return std::nullopt;
    }
}

// Zero and unknown stay apart: 0 is set as a value, nullopt blanks the cell.
void showCount(StatCell *cell, const std::optional<qint64> &count)
{
    if (count)
        cell->setValue(*count);
    else
        cell->clearValue();
}

QWidget *vsep(QWidget *parent)
{
    auto *box = new QWidget(parent);
    // The 1 px line sits at x 16 of a 33 px box, which leaves 16 px free on both sides.
    box->setFixedWidth(33);
    auto *line = new QWidget(box);
    line->setAttribute(Qt::WA_StyledBackground);
    line->setStyleSheet(QStringLiteral("background: rgba(255,255,255,26);"));
    line->setGeometry(16, 0, 1, 32);
    box->setFixedHeight(32);
    return box;
}

} // namespace

StatsPanel::StatsPanel(QWidget *parent) : QWidget(parent), m_timer(new QTimer(this))
{
    setObjectName(QStringLiteral("qv_stats_panel"));
    m_parts = new StatCell(
        LineIcon::wrench, QColor(0x81, 0xBB, 0x42), QStringLiteral("Peças"), [this] { go(QvTab::parts); }, false, this);
    m_vehicles = new StatCell(
        LineIcon::car, QColor(0x67, 0xE8, 0xF9), QStringLiteral("Viaturas"), [this] { go(QvTab::vehicles); }, false, this);
    m_queued = new StatCell(
        LineIcon::tag, QColor(0xEC, 0x6D, 0x2A), QStringLiteral("Em fila"), [this] { go(QvTab::queue); }, false, this);
    m_unread = new StatCell(LineIcon::bell, QColor(0xEF, 0x44, 0x44), QStringLiteral("Por ler"), {}, true, this);
    m_sync = new SyncCell([this] { go(QvTab::backups); }, this);
    // The final width is not known yet, so the panel starts as one row and resizeEvent corrects
    // that.
    relayout(true);
    // The copy's counts show once read.
    m_parts->clearValue();
    m_vehicles->clearValue();
    drawSync();

    // A QCoro task runs at once up to its first real wait, so the cells must exist before this
    // call.
    detach(refreshCounts());
    m_timer->setInterval(kRefreshMs);
    connect(m_timer, &QTimer::timeout, this, [this] { detach(refreshCounts()); });
    m_timer->start();

    // Each connection has this panel as context, so a closed panel hears nothing.
    if (auto *sync = getIt().find<SyncService>())
        connect(sync, &SyncService::statusChanged, this, &StatsPanel::onSync);
    if (auto *notifications = getIt().find<NotificationsService>())
        connect(notifications, &NotificationsService::itemsChanged, this,
                [this, notifications] { m_unread->setValue(notifications->unreadCount()); });
    if (auto *home = Controllers::instance().find<HomeController>())
        connect(home, &HomeController::queueChanged, this, [this, home] { m_queued->setValue(home->waitingCount()); });
}

QCoro::Task<void> StatsPanel::refreshCounts()
{
    // The panel can be destroyed while a count is awaited. The QPointer is null then, so it is
    // tested after each co_await before a member is touched.
    QPointer<StatsPanel> self(this);
    std::optional<qint64> parts = co_await countOrNothing(PartsRepo::count());
    if (!self)
        co_return;
    std::optional<qint64> vehicles = co_await countOrNothing(VehiclesRepo::count());
    if (!self)
        co_return;
    // The remaining values are read after the last wait and no wait follows, so they are current
    // when shown and the cells change together.
    std::optional<QDateTime> last;
    if (auto *sync = getIt().find<SyncService>())
        last = sync->status().lastSyncAt();
    qint64 unread = 0;
    if (auto *notifications = getIt().find<NotificationsService>())
        unread = notifications->unreadCount();
    qint64 queued = 0;
    if (auto *home = Controllers::instance().find<HomeController>())
        queued = home->waitingCount();
    // Without a copy on this machine there is nothing to count.
    if (!LocalDb::isOpen() && !SyncService::storedCopyUnread()) {
        // Only a missing count becomes 0; one that was read stays. When this branch is not taken,
        // nullopt remains and blanks the cell, so a stored copy that is not open yet does not look
        // empty.
        parts = parts.value_or(0);
        vehicles = vehicles.value_or(0);
    }
    showCount(m_parts, parts);
    showCount(m_vehicles, vehicles);
    m_lastSync = last;
    m_unread->setValue(unread);
    m_queued->setValue(queued);
    drawSync();
    ++m_refreshes;
}

void StatsPanel::onSync(const SyncStatus &status)
{
    // Each status brings the time up to date, but the recount waits until the phase is idle and
    // nothing runs, so progress reports do not each start new queries.
    m_lastSync = status.lastSyncAt();
    drawSync();
    if (status.phase() == u"idle" && !status.running())
        detach(refreshCounts());
}

void StatsPanel::drawSync()
{
    // No time while a stored copy is still unread means not known yet, which is different from
    // never synchronised; in the second case the empty time is passed on to the cell.
    if (!m_lastSync && SyncService::storedCopyUnread())
        m_sync->clearLastSync();
    else
        m_sync->setLastSync(m_lastSync, Clock::instance().now());
}

void StatsPanel::go(QvTab tab)
{
    if (auto *shell = Controllers::instance().find<AppShellController>())
        shell->select(tab);
}

void StatsPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The layout is rebuilt after the resize has been handled: Qt's layout code still uses the
    // current layout once this handler returns, so it must not be deleted from here.
    if ((width() >= kOneRowWidth) != m_oneRow && !m_relayoutQueued) {
        // Dragging an edge sends many resize events; the flag lets one pending rebuild stand for
        // them all.
        m_relayoutQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_relayoutQueued = false;
                // The width is read again because it may have changed while the call was queued:
                // from 800 to 700 and back to 760 needs no rebuild.
                const bool oneRow = width() >= kOneRowWidth;
                if (oneRow != m_oneRow)
                    relayout(oneRow);
            },
            Qt::QueuedConnection);
    }
}

void StatsPanel::relayout(bool oneRow)
{
    m_oneRow = oneRow;
    // A widget holds one layout, so the old one must go before the next is made. This deletes its
    // nested rows but not the cells, which are children of the panel. The separators are too, so
    // they are deleted by hand.
    delete layout();
    qDeleteAll(m_separators);
    m_separators.clear();
    auto sep = [this] {
        QWidget *s = vsep(this);
        m_separators.append(s);
        return s;
    };
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(18, 14, 18, 14);
    col->setSpacing(0);
    if (oneRow) {
        auto *row = new QHBoxLayout;
        row->setSpacing(0);
        row->addWidget(m_parts, 1);
        row->addWidget(sep());
        row->addWidget(m_vehicles, 1);
        row->addWidget(sep());
        row->addWidget(m_queued, 1);
        row->addWidget(sep());
        row->addWidget(m_unread, 1);
        row->addWidget(sep());
        row->addWidget(m_sync, 1);
        col->addLayout(row);
    } else {
        auto *row1 = new QHBoxLayout;
        row1->setSpacing(0);
        row1->addWidget(m_parts, 1);
        row1->addWidget(sep());
        row1->addWidget(m_vehicles, 1);
        col->addLayout(row1);
        col->addSpacing(10);
        auto *line = new QWidget(this);
        line->setAttribute(Qt::WA_StyledBackground);
        line->setStyleSheet(QStringLiteral("background: rgba(255,255,255,26);"));
        line->setFixedHeight(1);
        // The horizontal line joins the separators so that the next relayout deletes it as well.
        m_separators.append(line);
        col->addWidget(line);
        col->addSpacing(10);
        auto *row2 = new QHBoxLayout;
        row2->setSpacing(0);
        row2->addWidget(m_queued, 1);
        row2->addWidget(sep());
        row2->addWidget(m_unread, 1);
        row2->addWidget(sep());
        row2->addWidget(m_sync, 2);
        col->addLayout(row2);
    }
    // Widgets made while the panel is already on screen start hidden.
    for (QWidget *s : m_separators)
        s->show();
}

void StatsPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(255, 255, 255, 26));
    p.setBrush(QColor(0x16, 0x24, 0x32, 150));
    // Half a pixel inwards puts the 1 px outline on pixel centres, so it is sharp and not cut off
    // at the edge.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);
}

} // namespace qv
