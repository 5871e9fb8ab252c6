#include "ui/screens/vehicles/vehicles_view.h"

#include "data/local/vehicles_repo.h"
#include "data/sync/sync_service.h"
#include "di/get_it.h"
#include "ui/design/qv_buttons.h"
#include "ui/progress_view.h"
#include "ui/screens/parts/auto_fields.h"
#include "ui/screens/parts/parts_chips.h"
#include "ui/screens/vehicles/vehicle_detail_view.h"
#include "ui/screens/vehicles/vehicle_results_grid.h"
#include "ui/screens/vehicles/vehicles_format.h"
#include "ui/shell/flow_layout.h"
#include "ui/shell/line_icons.h"
#include "utils/console.h"
#include "utils/detach.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace qv {

namespace {

const QString kTag = QStringLiteral("vehicles");

// The text fields take the filter row's look, with the screen's cyan focus outline.
const QString kFieldStyle = QStringLiteral(
    "QLineEdit { background: rgba(255,255,255,13); color: #F1F5F9; border: 1px solid rgba(255,255,255,26);"
    " border-radius: 12px; padding: 8px 12px 8px 34px; font-size: 14px; }"
    "QLineEdit:focus { border-color: #06B6D4; }");

QLabel *label(const QString &text, const QString &style, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setStyleSheet(style);
    return l;
}

VehicleStateCounts zeroCounts()
{
    VehicleStateCounts c;
    for (const auto &g : vehicles::stateGroups())
        c.insert(QString::fromLatin1(g.key), {{1, 0}, {2, 0}, {3, 0}});
    return c;
}

} // namespace

VehiclesView::VehiclesView(QWidget *parent)
    : QWidget(parent)
    , m_sync(getIt().find<SyncService>())
    , m_debounce(new QTimer(this))
    , m_counts(zeroCounts())
{
    setObjectName(QStringLiteral("qv_vehicles_view"));
    m_debounce->setSingleShot(true);
    m_debounce->setInterval(kDebounceMs);
    connect(m_debounce, &QTimer::timeout, this, [this] { detach(refresh()); });

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_pages = new QStackedWidget(this);
    outer->addWidget(m_pages);

    m_notReady = buildNotReady();
    m_pages->addWidget(m_notReady);

    m_searchPage = new QWidget;
    auto *col = new QVBoxLayout(m_searchPage);
    col->setContentsMargins(24, 24, 24, 24);
    col->setSpacing(8);
    col->addWidget(buildHeader());
    col->addSpacing(8);
    col->addWidget(buildTextRow());
    col->addWidget(buildStateGroups());

    m_withPartsChip = new StateChip(
        0, LineIcon::wrench, QColor(0x9F, 0xD0, 0x5A), [this](int) { toggleWithParts(); }, m_searchPage);
    m_withPartsChip->setObjectName(QStringLiteral("qv_vehicles_with_parts"));
    m_withPartsChip->setCountShown(false);
    col->addWidget(m_withPartsChip, 0, Qt::AlignLeft);

    m_filterRow = new QWidget(m_searchPage);
    new FlowLayout(m_filterRow, 8, 8);
    col->addWidget(m_filterRow);

    m_clearAll = new QToolButton(m_searchPage);
    m_clearAll->setObjectName(QStringLiteral("qv_vehicles_clear_all"));
    m_clearAll->setText(QStringLiteral("⌫ Limpar tudo"));
    m_clearAll->setCursor(Qt::PointingHandCursor);
    m_clearAll->setStyleSheet(
        QStringLiteral("QToolButton { color: #94A3B8; border: none; background: transparent; font-size: 12px; }"));
    connect(m_clearAll, &QToolButton::clicked, this, &VehiclesView::clearAll);
    col->addWidget(m_clearAll, 0, Qt::AlignLeft);

    m_results = new QStackedWidget(m_searchPage);
    m_spinner = new QWidget;
    auto *spinCol = new QVBoxLayout(m_spinner);
    spinCol->addWidget(new ProgressView(m_spinner, 36, 4, QColor(0x81, 0xBB, 0x42)), 0, Qt::AlignCenter);
    m_grid = new VehicleResultsGrid;
    m_grid->onOpen = [this](const VehicleRow &row) { openVehicle(row.vid); };
    m_empty = buildEmpty();
    m_errorPanel = new QWidget;
    m_errorPanel->setObjectName(QStringLiteral("qv_vehicles_error"));
    auto *errCol = new QVBoxLayout(m_errorPanel);
    errCol->setAlignment(Qt::AlignCenter);
    m_errorText = label(QString(), QStringLiteral("color: #94A3B8; font-size: 13px;"), m_errorPanel);
    m_errorText->setWordWrap(true);
    m_errorText->setAlignment(Qt::AlignCenter);
    errCol->addWidget(m_errorText);
    m_results->addWidget(m_spinner);
    m_results->addWidget(m_grid);
    m_results->addWidget(m_empty);
    m_results->addWidget(m_errorPanel);
    col->addWidget(m_results, 1);
    m_pages->addWidget(m_searchPage);

    if (m_sync)
        connect(m_sync, &SyncService::statusChanged, this, &VehiclesView::onSyncStatus);
    redraw();
    detach(bootstrap());
}

QWidget *VehiclesView::buildHeader()
{
    auto *header = new QWidget(m_searchPage);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto *tile = new QWidget(header);
    tile->setFixedSize(40, 40);
    tile->setAttribute(Qt::WA_StyledBackground);
    tile->setStyleSheet(QStringLiteral("background: rgba(6,182,212,40); border-radius: 12px;"));
    (new LineIconView(LineIcon::car, vehicles::kAccent, 20, tile))->move(10, 10);
    row->addWidget(tile);
    auto *text = new QVBoxLayout;
    text->setSpacing(0);
    text->addWidget(
        label(QStringLiteral("Viaturas"), QStringLiteral("color: #F1F5F9; font-size: 22px; font-weight: 800;"), header));
    m_countLine = label(QString(), QStringLiteral("color: #94A3B8; font-size: 13px;"), header);
    m_countLine->setObjectName(QStringLiteral("qv_vehicles_count"));
    text->addWidget(m_countLine);
    row->addLayout(text, 1);
    return header;
}

QWidget *VehiclesView::buildTextRow()
{
    auto *box = new QWidget(m_searchPage);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    QFont mono(QStringLiteral("Menlo"));
    mono.setStyleHint(QFont::Monospace);
    auto field = [&](const char *name, const QString &placeholder, LineIcon icon, int width) {
        auto *f = new QLineEdit(box);
        f->setObjectName(QString::fromLatin1(name));
        f->setPlaceholderText(placeholder);
        f->setStyleSheet(kFieldStyle);
        (new LineIconView(icon, QColor(0x94, 0xA3, 0xB8), 16, f))->move(12, 12);
        if (width > 0) {
            f->setFixedWidth(width);
            f->setFont(mono);
        }
        // Only the operator's edits start the delayed query; text set by the screen does not.
        connect(f, &QLineEdit::textEdited, this, &VehiclesView::onTextChanged);
        row->addWidget(f, width > 0 ? 0 : 1);
        return f;
    };
    m_search = field("qv_vehicles_search", QStringLiteral("Pesquisar por matrícula, VIN ou ID QV…"), LineIcon::search, 0);
    m_plate = field("qv_vehicles_plate", QStringLiteral("Matrícula"), LineIcon::tag, 180);
    m_vin = field("qv_vehicles_vin", QStringLiteral("VIN"), LineIcon::hash, 200);
    m_id = field("qv_vehicles_id", QStringLiteral("ID QV"), LineIcon::qrCode, 180);
    return box;
}

QWidget *VehiclesView::buildStateGroups()
{
    auto *box = new QWidget(m_searchPage);
    auto *col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(4);
    for (const vehicles::StateGroup &g : vehicles::stateGroups()) {
        const QString key = QString::fromLatin1(g.key);
        auto *line = new QWidget(box);
        auto *row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        auto *title = label(QString::fromUtf8(g.title), QStringLiteral("color: #94A3B8; font-size: 12px; font-weight: 600;"),
                            line);
        title->setFixedWidth(150);
        row->addWidget(title, 0, Qt::AlignTop | Qt::AlignLeft);
        auto *chips = new QWidget(line);
        auto *flow = new FlowLayout(chips, 6, 6);
        QList<StateChip *> list;
        auto add = [&](int code, LineIcon icon, const QColor &color) {
            auto *chip = new StateChip(
                code, icon, color, [this, key](int c) { toggleState(key, c); }, chips);
            flow->addWidget(chip);
            list.append(chip);
        };
        add(0, LineIcon::allInclusive, vehicles::kAllColor);
        for (const vehicles::StateCode &c : g.codes)
            add(c.code, c.icon, c.color);
        m_chips.insert(key, list);
        row->addWidget(chips, 1);
        col->addWidget(line);
    }
    return box;
}

QWidget *VehiclesView::buildEmpty()
{
    auto *empty = new QWidget;
    empty->setObjectName(QStringLiteral("qv_vehicles_empty"));
    auto *col = new QVBoxLayout(empty);
    col->setAlignment(Qt::AlignCenter);
    col->addWidget(new LineIconView(LineIcon::car, QColor(0x64, 0x74, 0x8B), 48, empty), 0, Qt::AlignHCenter);
    col->addWidget(
        label(QStringLiteral("Sem viaturas"), QStringLiteral("color: #F1F5F9; font-size: 16px; font-weight: 700;"), empty), 0,
        Qt::AlignHCenter);
    col->addWidget(label(QStringLiteral("Nenhuma viatura corresponde aos filtros actuais."),
                         QStringLiteral("color: #94A3B8; font-size: 13px;"), empty),
                   0, Qt::AlignHCenter);
    return empty;
}

QWidget *VehiclesView::buildNotReady()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("qv_vehicles_not_ready"));
    auto *outer = new QVBoxLayout(page);
    outer->setAlignment(Qt::AlignCenter);
    auto *panel = new QWidget(page);
    panel->setMaximumWidth(520);
    auto *col = new QVBoxLayout(panel);
    col->setSpacing(12);
    auto *badge = new QWidget(panel);
    badge->setFixedSize(64, 64);
    badge->setAttribute(Qt::WA_StyledBackground);
    badge->setStyleSheet(QStringLiteral("background: rgba(6,182,212,40); border-radius: 32px;"));
    (new LineIconView(LineIcon::cloudDown, vehicles::kAccent, 30, badge))->move(17, 17);
    col->addWidget(badge, 0, Qt::AlignHCenter);
    col->addWidget(label(QStringLiteral("Cache local por sincronizar"),
                         QStringLiteral("color: #F1F5F9; font-size: 18px; font-weight: 800;"), panel),
                   0, Qt::AlignHCenter);
    auto *body = label(
        QStringLiteral("Para usar a pesquisa de viaturas sem ligação, descarrega o stock da empresa para esta máquina."),
        QStringLiteral("color: #94A3B8; font-size: 13px;"), panel);
    body->setWordWrap(true);
    body->setAlignment(Qt::AlignCenter);
    col->addWidget(body);
    auto *button = new QvPrimaryButton(
        QStringLiteral("Sincronizar agora"), [this] { detach(syncNow()); }, QvIconKind::refresh, false, panel);
    button->setObjectName(QStringLiteral("qv_vehicles_sync_now"));
    col->addWidget(button, 0, Qt::AlignHCenter);
    outer->addWidget(panel, 0, Qt::AlignCenter);
    return page;
}

QList<int> &VehiclesView::groupSet(const QString &group)
{
    if (group == u"dep")
        return m_dep;
    if (group == u"dis")
        return m_dis;
    return m_inv;
}

QList<int> VehiclesView::states(const QString &group) const { return const_cast<VehiclesView *>(this)->groupSet(group); }

bool VehiclesView::anyFilterActive() const
{
    if (m_make || m_variant || m_park || m_shelf || !m_models.isEmpty())
        return true;
    for (QLineEdit *f : {m_search, m_plate, m_vin, m_id})
        if (!f->text().trimmed().isEmpty())
            return true;
    return !m_inv.isEmpty() || !m_dep.isEmpty() || !m_dis.isEmpty() || m_withParts;
}

VehiclesQuery VehiclesView::buildQuery() const
{
    VehiclesQuery q;
    q.text = m_search->text();
    q.make = m_make;
    q.models = m_models;
    q.variant = m_variant;
    q.park = m_park;
    q.shelf = m_shelf;
    q.plate = m_plate->text();
    q.vin = m_vin->text();
    q.tag = m_id->text();
    q.inv = m_inv;
    q.dep = m_dep;
    q.dis = m_dis;
    q.withParts = m_withParts;
    q.limit = kLimit;
    q.offset = 0;
    q.sort = VehiclesSort::updatedDesc;
    return q;
}

QCoro::Task<void> VehiclesView::bootstrap()
{
    QPointer<VehiclesView> self(this);
    bool ready = false;
    if (m_sync) {
        try {
            ready = co_await m_sync->ensureReady();
        } catch (const std::exception &e) {
            consoleLine(kTag, QStringLiteral("ensureReady failed: ") + QString::fromUtf8(e.what()));
        }
    }
    if (!self)
        co_return;
    m_ready = ready;
    redraw();
    if (ready)
        co_await refresh();
}

QCoro::Task<void> VehiclesView::refresh()
{
    if (!m_ready)
        co_return;
    QPointer<VehiclesView> self(this);
    const quint64 ticket = m_latest.next();
    m_loading = true;
    m_error.clear(); // a new query clears the failure shown
    const VehiclesQuery query = buildQuery();
    m_lastQuery = query;
    ++m_queries;
    showResults();
    VehiclesSearchResult result;
    VehicleStateCounts counts;
    QString failure;
    try {
        result = co_await VehiclesRepo::search(query);
        if (self && m_latest.isCurrent(ticket))
            counts = co_await VehiclesRepo::countByState(query);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
        if (failure.isEmpty())
            failure = QStringLiteral("?");
    }
    // A closed screen drops the answer; so does a query overtaken by a newer one.
    if (!self || !m_latest.isCurrent(ticket))
        co_return;
    m_loading = false;
    ++m_applied;
    if (!failure.isEmpty()) {
        consoleLine(kTag, QStringLiteral("search failed: ") + failure);
        m_error = failure;
    } else {
        m_rows = result.rows;
        m_total = result.total;
        m_counts = zeroCounts();
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            for (int code = 1; code <= 3; ++code)
                m_counts[it.key()][code] = it.value().value(code);
        m_grid->setRows(m_rows);
    }
    redraw();
}

QCoro::Task<void> VehiclesView::syncNow()
{
    QPointer<VehiclesView> self(this);
    if (!m_sync)
        co_return;
    try {
        co_await m_sync->syncParts(true);
    } catch (const std::exception &e) {
        consoleLine(kTag, QStringLiteral("synchronisation failed: ") + QString::fromUtf8(e.what()));
        co_return;
    }
    if (self)
        co_await self->bootstrap();
}

void VehiclesView::onSyncStatus(const SyncStatus &status)
{
    if (!status.running() && m_ready)
        detach(refresh());
}

void VehiclesView::onTextChanged() { m_debounce->start(); }

void VehiclesView::changed()
{
    redraw();
    detach(refresh());
}

void VehiclesView::setMake(std::optional<QString> make)
{
    m_make = std::move(make);
    m_models = {};
    m_variant.reset();
    changed();
}

void VehiclesView::addModel(const QString &model)
{
    if (model.isEmpty())
        return;
    QStringList next = m_models;
    if (!next.contains(model))
        next.append(model);
    m_models = next;
    m_variant.reset();
    changed();
}

void VehiclesView::removeModel(const QString &model)
{
    QStringList next = m_models;
    next.removeAll(model);
    m_models = next;
    changed();
}

void VehiclesView::setVariant(std::optional<QString> variant)
{
    m_variant = std::move(variant);
    changed();
}

void VehiclesView::setPark(std::optional<QString> park)
{
    m_park = std::move(park);
    m_shelf.reset();
    changed();
}

void VehiclesView::setShelf(std::optional<QString> shelf)
{
    m_shelf = std::move(shelf);
    changed();
}

void VehiclesView::toggleState(const QString &group, int code)
{
    groupSet(group) = vehicles::toggleState(groupSet(group), code);
    changed();
}

void VehiclesView::toggleWithParts()
{
    m_withParts = !m_withParts;
    changed();
}

void VehiclesView::clearAll()
{
    m_make.reset();
    m_variant.reset();
    m_park.reset();
    m_shelf.reset();
    m_models = {};
    m_debounce->stop();
    for (QLineEdit *f : {m_search, m_plate, m_vin, m_id})
        f->clear();
    m_inv = {};
    m_dep = {};
    m_dis = {};
    m_withParts = false;
    changed();
}

void VehiclesView::openVehicle(qint64 vid)
{
    m_openVid = vid;
    redraw();
}

void VehiclesView::closeVehicle()
{
    m_openVid.reset();
    redraw();
}

QString VehiclesView::countLineText() const { return m_countLine->text(); }

StateChip *VehiclesView::stateChip(const QString &group, int code) const
{
    const auto list = m_chips.value(group);
    return code >= 0 && code < list.size() ? list[code] : nullptr;
}

QStringList VehiclesView::stateChipTexts(const QString &group) const
{
    QStringList out;
    for (StateChip *chip : m_chips.value(group))
        out.append(chip->text());
    return out;
}

QList<bool> VehiclesView::stateChipSelected(const QString &group) const
{
    QList<bool> out;
    for (StateChip *chip : m_chips.value(group))
        out.append(chip->isSelected());
    return out;
}

bool VehiclesView::showsEmptyPanel() const { return m_results->currentWidget() == m_empty; }
bool VehiclesView::showsSpinner() const { return m_results->currentWidget() == m_spinner; }
bool VehiclesView::showsError() const { return m_results->currentWidget() == m_errorPanel; }
QString VehiclesView::errorText() const { return m_errorText->text(); }

AutoField *VehiclesView::filterField(int index) const
{
    return index >= 0 && index < m_fields.size() ? m_fields[index] : nullptr;
}

QString VehiclesView::filterRowKey() const { return vehicles::cascadeKey(m_make, m_models, m_park); }

void VehiclesView::showResults()
{
    if (m_loading)
        m_results->setCurrentWidget(m_spinner);
    else if (!m_error.isEmpty())
        m_results->setCurrentWidget(m_errorPanel);
    else if (!m_rows.isEmpty())
        m_results->setCurrentWidget(m_grid);
    else
        m_results->setCurrentWidget(m_empty);
}

void VehiclesView::redraw()
{
    if (m_openVid) {
        if (!m_detail) {
            m_detail = new VehicleDetailView(*m_openVid, [this] { closeVehicle(); });
            m_pages->addWidget(m_detail);
        }
        m_pages->setCurrentWidget(m_detail);
        return;
    }
    if (m_detail) {
        m_pages->removeWidget(m_detail);
        m_detail->deleteLater();
        m_detail = nullptr;
    }
    m_pages->setCurrentWidget(m_ready ? m_searchPage : m_notReady);
    if (!m_ready)
        return;
    m_countLine->setText(vehicles::countLine(int(m_rows.size()), m_total));
    redrawChips();
    rebuildFiltersIfNeeded();
    m_clearAll->setVisible(anyFilterActive());
    m_errorText->setText(m_error);
    showResults();
}

void VehiclesView::redrawChips()
{
    for (const vehicles::StateGroup &g : vehicles::stateGroups()) {
        const QString key = QString::fromLatin1(g.key);
        const QMap<int, qint64> counts = m_counts.value(key);
        const QList<int> &set = groupSet(key);
        const QList<StateChip *> chips = m_chips.value(key);
        chips[0]->set(QStringLiteral("Todos"), counts.value(1) + counts.value(2) + counts.value(3), set.isEmpty());
        for (int i = 0; i < 3; ++i)
            chips[i + 1]->set(QString::fromUtf8(g.codes[i].label), counts.value(g.codes[i].code), set.contains(g.codes[i].code));
    }
    m_withPartsChip->set(QStringLiteral("Com peças desmanteladas"), 0, m_withParts);
}

void VehiclesView::rebuildFiltersIfNeeded()
{
    const QString key = filterRowKey();
    if (key != m_filterKey) {
        m_filterKey = key;
        buildFilters();
    }
    // Fields that stay follow their values.
    m_fields[0]->setValue(m_make);
    m_fields[1]->setValues(m_models);
    m_fields[1]->setEnabledField(m_make.has_value());
    m_fields[2]->setValue(m_variant);
    m_fields[2]->setEnabledField(!m_models.isEmpty());
    m_fields[3]->setValue(m_park);
    m_fields[4]->setValue(m_shelf);
    m_fields[4]->setEnabledField(m_park.has_value());
}

void VehiclesView::buildFilters()
{
    auto *flow = static_cast<FlowLayout *>(m_filterRow->layout());
    m_fields.clear();
    flow->clear();
    QPointer<VehiclesView> self(this);

    // Every single-value field here is strict: free text is never taken as a value.
    auto *make = new AutoField(AutoField::Kind::single, 200, LineIcon::car, QStringLiteral("Marca"),
                               [](QString text) { return optionsOf(VehiclesRepo::suggestMakes(text)); });
    make->onPick = [this](std::optional<QString> v) { setMake(std::move(v)); };

    auto *models = new AutoField(AutoField::Kind::multi, 240, LineIcon::commit, QStringLiteral("Modelo"), [self](QString text) {
        const auto make = self ? self->m_make : std::nullopt;
        return optionsOf(VehiclesRepo::suggestModels(text, make));
    });
    models->onAdd = [this](QString v) { addModel(v); };
    models->onRemove = [this](QString v) { removeModel(v); };

    auto *variant = new AutoField(AutoField::Kind::subtitle, 240, LineIcon::tune, QStringLiteral("Variante"),
                                  [self](QString text) {
                                      const auto make = self ? self->m_make : std::nullopt;
                                      const QStringList models = self ? self->m_models : QStringList();
                                      return optionsOf(VehiclesRepo::suggestVariantsWithModel(text, make, models));
                                  });
    variant->onPick = [this](std::optional<QString> v) { setVariant(std::move(v)); };

    auto *park = new AutoField(AutoField::Kind::single, 200, LineIcon::place, QStringLiteral("Parque"),
                               [](QString text) { return optionsOf(VehiclesRepo::suggestParks(text)); });
    park->onPick = [this](std::optional<QString> v) { setPark(std::move(v)); };

    auto *shelf = new AutoField(AutoField::Kind::single, 220, LineIcon::box, QStringLiteral("Prateleira"), [self](QString text) {
        const auto park = self ? self->m_park : std::nullopt;
        return optionsOf(VehiclesRepo::suggestShelves(text, park));
    });
    shelf->onPick = [this](std::optional<QString> v) { setShelf(std::move(v)); };

    m_fields = {make, models, variant, park, shelf};
    for (AutoField *f : m_fields) {
        f->setStrict(true);
        f->setAccent(vehicles::kAccent);
        flow->addWidget(f);
    }
}

} // namespace qv
