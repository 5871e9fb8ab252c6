#include "ui/screens/parts/offline_search_screen.h"

#include "data/sync/sync_service.h"
#include "di/get_it.h"
#include "i18n/app_translations.h"
#include "ui/design/qv_buttons.h"
#include "ui/design/qv_label.h"
#include "ui/progress_view.h"
#include "ui/shell/line_icons.h"
#include "utils/console.h"
#include "utils/detach.h"

#include <QLabel>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace qv {

namespace {} // namespace

OfflineSearchScreen::OfflineSearchScreen(QString tag, QWidget *parent)
    : QWidget(parent)
    , m_tag(std::move(tag))
    , m_sync(getIt().find<SyncService>())
    , m_debounce(new QTimer(this))
{
    m_debounce->setSingleShot(true);
    m_debounce->setInterval(kDebounceMs);
    connect(m_debounce, &QTimer::timeout, this, [this] { detach(refresh()); });
}

QVBoxLayout *OfflineSearchScreen::buildPages(const NotReadyLook &look)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_pages = new QStackedWidget(this);
    outer->addWidget(m_pages);
    m_notReady = buildNotReady(look);
    m_pages->addWidget(m_notReady);
    m_preparing = buildPreparing();
    m_pages->addWidget(m_preparing);
    m_searchPage = new QWidget;
    auto *col = new QVBoxLayout(m_searchPage);
    col->setContentsMargins(24, 24, 24, 24);
    col->setSpacing(8);
    m_pages->addWidget(m_searchPage);
    return col;
}

QWidget *OfflineSearchScreen::buildNotReady(const NotReadyLook &look)
{
    auto *page = new QWidget;
    page->setObjectName(look.objectName);
    auto *outer = new QVBoxLayout(page);
    outer->setAlignment(Qt::AlignCenter);
    auto *panel = new QWidget(page);
    panel->setMaximumWidth(520);
    auto *col = new QVBoxLayout(panel);
    col->setSpacing(12);
    auto *badge = new QWidget(panel);
    badge->setFixedSize(64, 64);
    badge->setAttribute(Qt::WA_StyledBackground);
    badge->setStyleSheet(QStringLiteral("background: rgba(%1,%2,%3,40); border-radius: 32px;")
                             .arg(look.badge.red())
                             .arg(look.badge.green())
                             .arg(look.badge.blue()));
    (new LineIconView(LineIcon::cloudDown, look.icon, 30, badge))->move(17, 17);
    col->addWidget(badge, 0, Qt::AlignHCenter);
    col->addWidget(sheetLabel(QStringLiteral("Cache local por sincronizar"),
                              QStringLiteral("color: #F1F5F9; font-size: 18px; font-weight: 800;"), panel),
                   0, Qt::AlignHCenter);
    auto *body = sheetLabel(look.body, QStringLiteral("color: #94A3B8; font-size: 13px;"), panel);
    body->setWordWrap(true);
    body->setAlignment(Qt::AlignCenter);
    col->addWidget(body);
    auto *button = new QvPrimaryButton(
        QStringLiteral("Sincronizar agora"), [this] { detach(syncNow()); }, QvIconKind::refresh, false, panel);
    button->setObjectName(look.buttonName);
    col->addWidget(button, 0, Qt::AlignHCenter);
    outer->addWidget(panel, 0, Qt::AlignCenter);
    return page;
}

QWidget *OfflineSearchScreen::buildPreparing()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("qv_search_preparing"));
    auto *outer = new QVBoxLayout(page);
    outer->setAlignment(Qt::AlignCenter);
    auto *panel = new QWidget(page);
    panel->setMaximumWidth(520);
    auto *col = new QVBoxLayout(panel);
    col->setSpacing(12);
    col->addWidget(new ProgressView(panel), 0, Qt::AlignHCenter);
    auto *title = sheetLabel(QString(), QStringLiteral("color: #F1F5F9; font-size: 18px; font-weight: 800;"), panel);
    title->setObjectName(QStringLiteral("qv_search_preparing_title"));
    col->addWidget(title, 0, Qt::AlignHCenter);
    m_preparingCount = sheetLabel(QString(), QStringLiteral("color: #F1F5F9; font-size: 14px;"), panel);
    m_preparingCount->setObjectName(QStringLiteral("qv_search_preparing_count"));
    col->addWidget(m_preparingCount, 0, Qt::AlignHCenter);
    auto *body = sheetLabel(QString(), QStringLiteral("color: #94A3B8; font-size: 13px;"), panel);
    body->setWordWrap(true);
    body->setAlignment(Qt::AlignCenter);
    col->addWidget(body);
    outer->addWidget(panel, 0, Qt::AlignCenter);
    onLanguageChanged(page, [this, title, body] {
        title->setText(trKey(QStringLiteral("parts.preparing.title")));
        body->setText(trKey(QStringLiteral("parts.preparing.body")));
        onPreparation();
    });
    return page;
}

QString OfflineSearchScreen::preparingCountText() const { return m_preparingCount->text(); }

bool OfflineSearchScreen::preparing() const
{
    return (m_sync && m_sync->preparation().active) || (m_booting && m_preparedWhileBooting) || m_freshAfter.has_value();
}

void OfflineSearchScreen::onPreparation()
{
    if (!m_preparingCount)
        return;
    const SearchPreparation preparation = m_sync ? m_sync->preparation() : SearchPreparation();
    if (preparation.active && m_booting)
        m_preparedWhileBooting = true;
    if (!preparation.active && (m_preparedWhileBooting || m_freshAfter))
        return; // the counts stay shown until the readiness check, or the search, answers
    const std::optional<qint64> stored = m_tag == u"vehicles" ? preparation.vehicles : preparation.parts;
    const QString key = m_tag == u"vehicles" ? QStringLiteral("parts.preparing.vehicles_stored")
                                             : QStringLiteral("parts.preparing.parts_stored");
    m_preparingCount->setText(stored ? trParams(key, {{QStringLiteral("count"), QString::number(*stored)}}) : QString());
    m_preparingCount->setVisible(stored.has_value());
}

QWidget *OfflineSearchScreen::buildResults(QWidget *grid, QWidget *empty, const QString &errorName, const QString &errorStyle)
{
    m_results = new QStackedWidget(m_searchPage);
    m_spinner = new QWidget;
    auto *spinCol = new QVBoxLayout(m_spinner);
    spinCol->addWidget(new ProgressView(m_spinner), 0, Qt::AlignCenter);
    m_grid = grid;
    m_empty = empty;
    m_errorPanel = new QWidget;
    m_errorPanel->setObjectName(errorName);
    auto *errCol = new QVBoxLayout(m_errorPanel);
    errCol->setAlignment(Qt::AlignCenter);
    m_errorText = sheetLabel(QString(), errorStyle, m_errorPanel);
    m_errorText->setWordWrap(true);
    m_errorText->setAlignment(Qt::AlignCenter);
    errCol->addWidget(m_errorText);
    m_results->addWidget(m_spinner);
    m_results->addWidget(m_grid);
    m_results->addWidget(m_empty);
    m_results->addWidget(m_errorPanel);
    return m_results;
}

void OfflineSearchScreen::start()
{
    m_follow = new QTimer(this);
    m_follow->setInterval(kFollowSyncMs);
    connect(m_follow, &QTimer::timeout, this, &OfflineSearchScreen::followSync);
    if (m_sync) {
        connect(m_sync, &SyncService::statusChanged, this, &OfflineSearchScreen::onSyncStatus);
        connect(m_sync, &SyncService::preparationChanged, this, [this] {
            const bool ended = !m_sync->preparation().active;
            if (ended && m_ready && !m_booting)
                m_freshAfter = m_queries;
            onPreparation();
            redraw();
            if (ended && m_freshAfter)
                detach(refresh()); // over the copy as it is now
        });
    }
    onPreparation();
    detach(bootstrap());
}

bool OfflineSearchScreen::showsEmptyPanel() const { return m_results->currentWidget() == m_empty; }
bool OfflineSearchScreen::showsSpinner() const { return m_results->currentWidget() == m_spinner; }
bool OfflineSearchScreen::showsError() const { return m_results->currentWidget() == m_errorPanel; }

bool OfflineSearchScreen::showPage(bool detailOpen, const std::function<QWidget *()> &makeDetail)
{
    if (detailOpen) {
        if (!m_detail) {
            m_detail = makeDetail();
            m_pages->addWidget(m_detail);
        }
        m_pages->setCurrentWidget(m_detail);
        return false;
    }
    if (m_detail) {
        m_pages->removeWidget(m_detail);
        m_detail->deleteLater();
        m_detail = nullptr;
    }
    if (preparing()) {
        m_pages->setCurrentWidget(m_preparing);
        return false;
    }
    m_pages->setCurrentWidget(m_ready ? m_searchPage : m_notReady);
    return m_ready;
}

void OfflineSearchScreen::showResults()
{
    if (m_loading)
        m_results->setCurrentWidget(m_spinner);
    else if (!m_error.isEmpty())
        m_results->setCurrentWidget(m_errorPanel);
    else if (hasRows())
        m_results->setCurrentWidget(m_grid);
    else
        m_results->setCurrentWidget(m_empty);
}

QCoro::Task<void> OfflineSearchScreen::bootstrap()
{
    QPointer<OfflineSearchScreen> self(this);
    bool ready = false;
    if (m_sync) {
        m_booting = true;
        onPreparation(); // an opening may be preparing already
        try {
            ready = co_await m_sync->ensureReady();
        } catch (const std::exception &e) {
            consoleLine(m_tag, QStringLiteral("ensureReady failed: ") + QString::fromUtf8(e.what()));
        }
    }
    if (!self)
        co_return;
    m_booting = false;
    // The preparing panel, with the rows stored, stays until the first search answers: the
    // screen has no answer of the copy as it is before that.
    if (ready && m_preparedWhileBooting)
        m_freshAfter = m_queries;
    m_preparedWhileBooting = false;
    m_ready = ready;
    redraw();
    // A synchronisation may be writing already (the opening starts a first one).
    if (m_sync)
        followWrites(m_sync->status());
    if (ready)
        co_await refresh();
}

QCoro::Task<void> OfflineSearchScreen::syncNow()
{
    QPointer<OfflineSearchScreen> self(this);
    if (!m_sync)
        co_return;
    try {
        co_await m_sync->syncParts(true);
    } catch (const std::exception &e) {
        consoleLine(m_tag, QStringLiteral("synchronisation failed: ") + QString::fromUtf8(e.what()));
        co_return;
    }
    if (self)
        co_await self->bootstrap();
}

void OfflineSearchScreen::onSyncStatus(const SyncStatus &status)
{
    followWrites(status);
    if (!status.running() && m_ready)
        detach(refresh());
}

void OfflineSearchScreen::followWrites(const SyncStatus &status)
{
    // While pages of this screen's table are being written, the query runs again every
    // kFollowSyncMs (a page's rows are in the copy before its status says so).
    if (status.running() && status.phase() == m_tag && m_ready) {
        if (!m_follow->isActive())
            m_follow->start();
    } else {
        m_follow->stop();
    }
}

void OfflineSearchScreen::followSync()
{
    // One query at a time, and none beside an index build.
    if (!m_ready || m_loading || !m_sync || m_sync->preparation().active)
        return;
    detach(refresh());
}

void OfflineSearchScreen::onTextChanged() { m_debounce->start(); }

void OfflineSearchScreen::changed()
{
    redraw();
    detach(refresh());
}

quint64 OfflineSearchScreen::beginQuery()
{
    const quint64 ticket = m_latest.next();
    m_loading = true;
    m_error.clear(); // a new query clears the failure shown
    ++m_queries;
    showResults();
    return ticket;
}

bool OfflineSearchScreen::endQuery(quint64 ticket, const std::optional<QString> &failure)
{
    // A query overtaken by a newer one drops its answer.
    if (!m_latest.isCurrent(ticket))
        return false;
    m_loading = false;
    ++m_applied;
    // The newest query started after the preparation ended: its answer is the copy's as it is.
    if (m_freshAfter && m_queries > *m_freshAfter)
        m_freshAfter.reset();
    if (failure) {
        m_error = failure->isEmpty() ? QStringLiteral("?") : *failure;
        consoleLine(m_tag, QStringLiteral("search failed: ") + m_error);
        redraw();
        return false;
    }
    return true;
}

} // namespace qv
