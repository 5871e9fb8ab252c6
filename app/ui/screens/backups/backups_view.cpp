#include "ui/screens/backups/backups_view.h"

#include "data/export/export_service.h"
#include "data/local/parts_repo.h"
#include "data/local/vehicles_repo.h"
#include "data/sync/sync_service.h"
#include "di/get_it.h"
#include "i18n/app_translations.h"
#include "platform/file_picker.h"
#include "ui/design/qv_colors.h"
#include "ui/design/qv_label.h"
#include "ui/dialogs/qv_dialog.h"
#include "ui/screens/backups/backups_format.h"
#include "ui/screens/backups/backups_parts.h"
#include "ui/screens/backups/export_card.h"
#include "ui/shell/flow_layout.h"
#include "utils/detach.h"
#include "utils/screen_presence.h"
#include "utils/text_style.h"
#include "utils/ui_notices.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace qv {

using namespace backups;

namespace {

constexpr int kMargin = 24;

void showNotice(const QString &message, int durationMs = 3000)
{
    UiNotices *ui = UiNotices::current();
    if (!ui)
        return;
    FloatingNotice n;
    n.message = message;
    n.messageStyle = styleMedium1().copyWith(14, Qt::white);
    n.background = QvColors::surface;
    n.durationMs = durationMs;
    ui->showFloatingNotice(n);
}

} // namespace

BackupsView::BackupsView(QWidget *parent)
    : QWidget(parent)
    , m_syncService(getIt().find<SyncService>())
    , m_exportService(getIt().find<ExportService>())
{
    setObjectName(QStringLiteral("qv_backups_view"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The bar's room is kept whether the page scrolls or not, so the cards keep their width
    // when a section opens or closes.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    m_scroll->viewport()->setAutoFillBackground(false);
    m_content = new QWidget;
    m_content->setAutoFillBackground(false);
    m_grid = new QGridLayout(m_content);
    m_grid->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    m_grid->setSpacing(24);
    m_scroll->setWidget(m_content);
    outer->addWidget(m_scroll);

    // The local-cache card.
    m_syncCard = new Panel(LineIcon::cloudDown, QvColors::primary, QColor(0x14, 0xB8, 0xA6), QStringLiteral("Cache local"),
                           QStringLiteral("Os dados sincronizados ficam encriptados nesta máquina para pesquisa offline."));
    m_syncCard->setObjectName(QStringLiteral("qv_sync_card"));
    auto *tiles = new QHBoxLayout;
    tiles->setSpacing(10);
    m_partsStat = new MiniStat(QStringLiteral("Peças na cache"), LineIcon::box, QvColors::greenLight, m_syncCard);
    m_vehiclesStat = new MiniStat(QStringLiteral("Viaturas na cache"), LineIcon::car, QvColors::purpleLight, m_syncCard);
    m_lastStat = new MiniStat(QStringLiteral("Última sincronização"), LineIcon::clock, QvColors::warning, m_syncCard);
    for (MiniStat *tile : {m_partsStat, m_vehiclesStat, m_lastStat})
        tiles->addWidget(tile, 1);
    m_syncCard->body()->addLayout(tiles);
    m_syncRunForm = new QWidget(m_syncCard);
    auto *runCol = new QVBoxLayout(m_syncRunForm);
    runCol->setContentsMargins(0, 0, 0, 0);
    runCol->setSpacing(6);
    m_syncBar = new RunBar(m_syncRunForm);
    m_syncRunText = new PlainLabel(m_syncRunForm);
    m_syncRunText->setStyleSheet(QStringLiteral("color:%1; font-size:12px;").arg(QvColors::textMuted.name()));
    runCol->addWidget(m_syncBar);
    runCol->addWidget(m_syncRunText);
    m_syncCard->body()->addWidget(m_syncRunForm);
    m_syncButtons = new QWidget(m_syncCard);
    auto *flow = new FlowLayout(m_syncButtons, 10, 10);
    flow->setContentsMargins(0, 0, 0, 0);
    m_syncNow = new FilledButton(LineIcon::sync, QStringLiteral("Sincronizar agora"), QvColors::primaryDark, m_syncButtons);
    m_fullSync = new SmallButton(LineIcon::cloudDown, QStringLiteral("Sincronização completa"), m_syncButtons);
    flow->addWidget(m_syncNow);
    flow->addWidget(m_fullSync);
    m_syncCard->body()->addWidget(m_syncButtons);
    m_error = new ErrorBanner(m_syncCard);
    m_syncCard->body()->addWidget(m_error);

    m_exportCard = new ExportCard;

    QPointer<BackupsView> self(this);
    m_syncNow->setAction([self] {
        if (self)
            detach(self->syncNow(false));
    });
    m_fullSync->setAction([self] {
        if (self)
            detach(self->syncNow(true));
    });

    m_scroll->installEventFilter(this);
    placeCards();
    redraw();

    if (m_syncService)
        connect(m_syncService, &SyncService::statusChanged, this, [this] { onSyncChange(); });
    if (m_exportService) {
        connect(m_exportService, &ExportService::progressChanged, this, [this](const ExportProgress &p) { onExportProgress(p); });
        // The run ends without a new progress value: the card leaves its running form on this.
        connect(m_exportService, &ExportService::runningChanged, this, [this] { redraw(); });
    }
    detach(bootstrap());
}

BackupsView::~BackupsView() = default;

// The scroll bar's room is always set aside, so showing it never flips the layout back.
int BackupsView::contentWidth() const
{
    return m_scroll->width() - m_scroll->verticalScrollBar()->sizeHint().width() - 2 * kMargin;
}

bool BackupsView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_scroll && event->type() == QEvent::Resize)
        placeCards();
    return QWidget::eventFilter(watched, event);
}

void BackupsView::placeCards()
{
    const bool side = contentWidth() > kSideBySideAbove;
    if (side == m_sideBySide && m_grid->count() == 2)
        return;
    m_sideBySide = side;
    m_grid->removeWidget(m_syncCard);
    m_grid->removeWidget(m_exportCard);
    m_grid->setColumnStretch(0, 1);
    m_grid->setColumnStretch(1, side ? 1 : 0);
    if (side) {
        m_grid->addWidget(m_syncCard, 0, 0, Qt::AlignTop);
        m_grid->addWidget(m_exportCard, 0, 1, Qt::AlignTop);
        m_grid->setRowStretch(0, 0);
        m_grid->setRowStretch(1, 1);
    } else {
        m_grid->addWidget(m_syncCard, 0, 0);
        m_grid->addWidget(m_exportCard, 1, 0);
        m_grid->setRowStretch(1, 0);
        m_grid->setRowStretch(2, 1);
    }
}

void BackupsView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QLinearGradient g(0, 0, width(), height());
    g.setColorAt(0, QvColors::bg);
    g.setColorAt(1, QColor(0x13, 0x1B, 0x2E));
    p.fillRect(rect(), g);
}

void BackupsView::redraw()
{
    const SyncStatus status = m_syncService ? m_syncService->status() : SyncStatus();
    m_partsStat->setValue(m_parts ? QString::number(*m_parts) : QString());
    m_vehiclesStat->setValue(m_vehicles ? QString::number(*m_vehicles) : QString());
    m_lastStat->setValue(humanLast(status.lastSyncAt()));
    m_syncRunForm->setVisible(status.running());
    // Hidden while any synchronisation runs, whoever started it.
    m_syncButtons->setVisible(!status.running());
    if (status.running()) {
        m_syncBar->setFraction(
            status.total() == 0 ? std::nullopt
                                : std::optional<double>(std::clamp(double(status.fetched()) / double(status.total()), 0.0, 1.0)));
        m_syncRunText->setText(
            QStringLiteral("A sincronizar %1: %2 / %3").arg(status.phase()).arg(status.fetched()).arg(status.total()));
    }
    m_error->setVisible(bool(status.lastError()));
    m_error->setMessage(status.lastError().value_or(QString()));

    QPointer<BackupsView> self(this);
    ExportCardInput in;
    in.exportEnabled = m_exportEnabled;
    in.currentFolder = m_folder;
    in.running = m_exportService && m_exportService->running();
    in.progress = m_exportService ? m_exportService->progress() : ExportProgress();
    in.history = m_history;
    in.keepCount = m_keep;
    in.schedule = m_schedule;
    ExportCardActions a;
    a.toggleExportEnabled = [self](bool on) {
        if (self)
            detach(self->toggleExportEnabled(on));
    };
    a.changeFolder = [self] {
        if (self)
            detach(self->changeFolder());
    };
    a.resetFolder = [self] {
        if (self)
            self->resetFolder();
    };
    a.openCurrentFolder = [self] {
        if (self)
            self->openCurrentFolder();
    };
    a.exportNow = [self] {
        if (self)
            self->exportNow();
    };
    a.changeKeepCount = [self](int n) {
        if (self)
            detach(self->changeKeepCount(n));
    };
    a.saveSchedule = [self](const ExportSchedule &s) {
        if (self)
            detach(self->saveSchedule(s));
    };
    a.openRecord = [](const QString &path) { ExportService::openFolder(path); };
    m_exportCard->setInput(in, a);
}

QCoro::Task<void> BackupsView::bootstrap()
{
    QPointer<BackupsView> self(this);
    if (m_syncService)
        co_await m_syncService->ensureReady();
    if (!self)
        co_return;
    co_await refreshAll();
}

QCoro::Task<void> BackupsView::refreshAll()
{
    QPointer<BackupsView> self(this);
    // A count that cannot be read keeps what the screen knew (nothing at first, or the rows
    // the service counted while the search is being prepared).
    std::optional<qint64> parts = m_parts, vehicles = m_vehicles;
    try {
        parts = co_await PartsRepo::count();
    } catch (...) {
        if (self && m_syncService && m_syncService->preparation().parts)
            parts = m_syncService->preparation().parts;
    }
    if (!self)
        co_return;
    try {
        vehicles = co_await VehiclesRepo::count();
    } catch (...) {
        if (self && m_syncService && m_syncService->preparation().vehicles)
            vehicles = m_syncService->preparation().vehicles;
    }
    if (!self)
        co_return;
    QString folder;
    bool enabled = true;
    QList<ExportRecord> history;
    int keep = 10;
    ExportSchedule schedule;
    try {
        folder = ExportService::getCurrentFolder();
        enabled = ExportService::isExportEnabled();
        history = co_await ExportService::listHistory(folder);
        keep = ExportService::getKeepCount();
        schedule = ExportService::getSchedule();
    } catch (...) {
        co_return;
    }
    if (!self)
        co_return;
    m_parts = parts;
    m_vehicles = vehicles;
    m_folder = folder;
    m_exportEnabled = enabled;
    m_history = history;
    m_keep = keep;
    m_schedule = schedule;
    m_loaded = true;
    redraw();
}

void BackupsView::onSyncChange()
{
    redraw();
    detach(refreshCounts());
}

QCoro::Task<void> BackupsView::refreshCounts()
{
    QPointer<BackupsView> self(this);
    qint64 parts = 0, vehicles = 0;
    try {
        parts = co_await PartsRepo::count();
        vehicles = co_await VehiclesRepo::count();
    } catch (...) {
        // both keep their values, or take the rows the service counted meanwhile
        if (self && m_syncService) {
            const SearchPreparation preparation = m_syncService->preparation();
            if (preparation.parts)
                m_parts = preparation.parts;
            if (preparation.vehicles)
                m_vehicles = preparation.vehicles;
            redraw();
        }
        co_return;
    }
    if (!self)
        co_return;
    m_parts = parts;
    m_vehicles = vehicles;
    redraw();
}

void BackupsView::onExportProgress(const ExportProgress &progress)
{
    redraw();
    if (progress.phase == u"done")
        detach(reloadHistory());
}

QCoro::Task<void> BackupsView::reloadHistory()
{
    QPointer<BackupsView> self(this);
    const QString folder = m_folder;
    QList<ExportRecord> history;
    try {
        history = co_await ExportService::listHistory(folder);
    } catch (...) {
        co_return;
    }
    if (!self)
        co_return;
    m_history = history;
    redraw();
}

QCoro::Task<void> BackupsView::syncNow(bool full)
{
    QPointer<BackupsView> self(this);
    if (!m_syncService)
        co_return;
    std::exception_ptr failure;
    try {
        co_await m_syncService->syncParts(full);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && contextLive(self))
        showNotice(trParams(QStringLiteral("backups.sync_failed"), {{QStringLiteral("reason"), syncFailureText(failure)}}));
}

QCoro::Task<void> BackupsView::toggleExportEnabled(bool on)
{
    ExportService::setExportEnabled(on);
    m_exportEnabled = on;
    redraw();
    co_return;
}

QCoro::Task<void> BackupsView::changeFolder()
{
    QPointer<BackupsView> self(this);
    FilePicker *picker = FilePicker::current();
    if (!picker)
        co_return;
    const QString title = QStringLiteral("Pasta das exportações");
    const QString initial = QFileInfo(m_folder).isDir() ? m_folder : QString();
    const std::optional<QString> chosen = co_await picker->getDirectoryPath(title, initial);
    if (!self || !chosen || chosen->isEmpty())
        co_return;
    ExportService::setCurrentFolder(*chosen);
    co_await refreshAll();
}

void BackupsView::resetFolder()
{
    const QString def = ExportService::defaultExportFolder();
    auto *dialog = new QvDialog(QStringLiteral("Repor pasta original"));
    dialog->setObjectName(QStringLiteral("qv_reset_folder_dialog"));
    dialog->addMessage(QStringLiteral("Vai voltar a usar:\n\n") + def
                       + QStringLiteral("\n\nO histórico que estava na pasta actual continua lá — só não vai aparecer aqui até "
                                        "voltares a apontar para essa pasta."));
    dialog->addAction(QStringLiteral("Cancelar"), QvColors::textMuted);
    dialog->addFilledAction(QStringLiteral("Repor"), QvColors::primaryDark, lineIcon(LineIcon::restore, Qt::white, 16));
    QPointer<BackupsView> self(this);
    connect(dialog, &QvDialog::finished, dialog, [self, dialog](int result) {
        dialog->deleteLater();
        if (result != 1 || !self)
            return;
        ExportService::setCurrentFolder(std::nullopt);
        detach(self->refreshAll());
    });
    dialog->open(this);
}

void BackupsView::openCurrentFolder()
{
    if (!ExportService::openFolder(m_folder))
        showNotice(QStringLiteral("Não foi possível abrir a pasta."), 4000);
}

void BackupsView::exportNow()
{
    if (!m_exportEnabled)
        return;
    QPointer<BackupsView> self(this);
    openPreflightDialog(this, m_folder, [self](std::optional<QString> folder) {
        if (!folder || !self)
            return;
        detach(self->runExport(*folder));
    });
}

QCoro::Task<void> BackupsView::runExport(QString folder)
{
    QPointer<BackupsView> self(this);
    if (!m_exportService)
        co_return;
    std::exception_ptr failure;
    ExportSummary summary;
    try {
        summary = co_await m_exportService->run(folder);
    } catch (...) {
        failure = std::current_exception();
    }
    // Only while the screen is still shown: a sign-out closes the copy under a running export,
    // and its failure is no news on the login screen.
    if (!contextLive(self))
        co_return;
    if (failure) {
        showNotice(QStringLiteral("Export falhou: ") + exportFailureText(failure, folder));
        co_return;
    }
    showNotice(
        QStringLiteral("Export concluído: %1 peças, %2 viaturas → %3").arg(summary.parts).arg(summary.vehicles).arg(summary.path),
        7000);
    co_await refreshAll();
}

QCoro::Task<void> BackupsView::changeKeepCount(int n)
{
    ExportService::setKeepCount(n);
    m_keep = n;
    redraw();
    co_return;
}

QCoro::Task<void> BackupsView::saveSchedule(ExportSchedule s)
{
    ExportService::setSchedule(s);
    m_schedule = s;
    redraw();
    co_return;
}

} // namespace qv
