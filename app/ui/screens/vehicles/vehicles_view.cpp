/*
 * Runs the offline vehicle search: it holds the chosen filters, queries the local data with them
 * and shows the cards, the state counts and, on a tap, the detail page of one vehicle. The setters
 * alter the filter members, clear the choices that depend on them and end in changed(). refresh()
 * turns the filters into one query, awaits the rows and then the counts, and stores both before
 * drawing. redraw() is the one place that brings chips, fields and texts in line with the members,
 * so code that alters a member has to lead to it. Answers overtaken by a newer query are told
 * apart by a ticket.
 */
#include "ui/screens/vehicles/vehicles_view.h"

#include "data/local/vehicles_repo.h"
#include "ui/design/qv_field_row.h"
#include "ui/design/qv_folding_scroll.h"
#include "ui/design/qv_icon_tile.h"
#include "ui/design/qv_label.h"
#include "ui/screens/parts/auto_fields.h"
#include "ui/screens/parts/parts_chips.h"
#include "ui/screens/vehicles/vehicle_detail_view.h"
#include "ui/screens/vehicles/vehicle_results_grid.h"
#include "ui/screens/vehicles/vehicles_format.h"
#include "ui/shell/flow_layout.h"
#include "ui/shell/line_icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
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

// Gives each group an entry for codes 1 to 3, so the chips have a number to show before the first
// answer and for states the answer leaves out.
VehicleStateCounts zeroCounts()
{
    VehicleStateCounts c;
    for (const auto &g : vehicles::stateGroups())
        c.insert(QString::fromLatin1(g.key), {{1, 0}, {2, 0}, {3, 0}});
    return c;
}

} // namespace

// The order matters here: the filters, the grid and the result widgets are all made before
// redraw(), which uses them without null checks, and start() comes last, when the screen is
// complete.
VehiclesView::VehiclesView(QWidget *parent) : OfflineSearchScreen(kTag, parent), m_counts(zeroCounts())
{
    setObjectName(QStringLiteral("qv_vehicles_view"));
    QVBoxLayout *col = buildPages(
        {QStringLiteral("qv_vehicles_not_ready"), vehicles::kAccent, vehicles::kAccent,
         QStringLiteral("Para usar a pesquisa de viaturas sem ligação, descarrega o stock da empresa para esta máquina."),
         QStringLiteral("qv_vehicles_sync_now")});
    col->addWidget(buildHeader());
    col->addSpacing(8);

    // The filters and the results under the header scroll as one when the view is low.
    m_filters = new QWidget(m_searchPage);
    m_filters->setObjectName(QStringLiteral("qv_vehicles_filters"));
    auto *filters = new QVBoxLayout(m_filters);
    filters->setContentsMargins(0, 0, 0, 0);
    filters->setSpacing(8);
    filters->addWidget(buildTextRow());
    filters->addWidget(buildStateGroups());

    // This chip stands for a yes or no filter and not for a state code, so its code is 0 and the
    // tap handler ignores the argument. Its count stays hidden because no number is worked out for
    // it; redrawChips() passes a plain 0.
    m_withPartsChip = new StateChip(
        0, LineIcon::wrench, QColor(0x9F, 0xD0, 0x5A), [this](int) { toggleWithParts(); }, m_filters);
    m_withPartsChip->setObjectName(QStringLiteral("qv_vehicles_with_parts"));
    m_withPartsChip->setCountShown(false);
    filters->addWidget(m_withPartsChip, 0, Qt::AlignLeft);

    // The row starts empty; its five fields are made by buildFilters() during a redraw and
    // replaced whenever the filter key changes.
    m_filterRow = new QWidget(m_filters);
    new FlowLayout(m_filterRow, 8, 8);
    filters->addWidget(m_filterRow);

    m_clearAll = new QToolButton(m_filters);
    m_clearAll->setObjectName(QStringLiteral("qv_vehicles_clear_all"));
    m_clearAll->setText(QStringLiteral("⌫ Limpar tudo"));
    m_clearAll->setCursor(Qt::PointingHandCursor);
    m_clearAll->setStyleSheet(
        QStringLiteral("QToolButton { color: #94A3B8; border: none; background: transparent; font-size: 12px; }"));
    connect(m_clearAll, &QToolButton::clicked, this, &VehiclesView::clearAll);
    filters->addWidget(m_clearAll, 0, Qt::AlignLeft);

    m_vehicleGrid = new VehicleResultsGrid;
    m_vehicleGrid->onOpen = [this](const VehicleRow &row) { openVehicle(row.vid); };
    QWidget *results = buildResults(m_vehicleGrid, buildEmpty(), QStringLiteral("qv_vehicles_error"),
                                    QStringLiteral("color: #94A3B8; font-size: 13px;"));
    m_scroll = new QvFoldingScroll(m_filters, results, kResultsRoom, m_searchPage);
    m_scroll->setObjectName(QStringLiteral("qv_vehicles_scroll"));
    m_scroll->followList(m_vehicleGrid);
    col->addWidget(m_scroll, 1);
    redraw();
    start();
}

QWidget *VehiclesView::buildHeader()
{
    auto *header = new QWidget(m_searchPage);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(
        new QvIconTile([](QPainter &p, const QRectF &box, const QColor &c) { paintLineIcon(p, LineIcon::car, box, c); },
                       {40, 12, QColor(6, 182, 212, 40), QRectF(10.5, 10.5, 19, 19), vehicles::kAccent}, header));
    auto *text = new QVBoxLayout;
    text->setSpacing(0);
    text->addWidget(
        sheetLabel(QStringLiteral("Viaturas"), QStringLiteral("color: #F1F5F9; font-size: 22px; font-weight: 800;"), header));
    m_countLine = sheetLabel(QString(), QStringLiteral("color: #94A3B8; font-size: 13px;"), header);
    m_countLine->setObjectName(QStringLiteral("qv_vehicles_count"));
    text->addWidget(m_countLine);
    row->addLayout(text, 1);
    return header;
}

QWidget *VehiclesView::buildTextRow()
{
    auto *box = new QWidget(m_searchPage);
    auto *row = new QvFieldRowLayout(box, 8);
    // The style hint lets Qt pick another monospaced font where Menlo is not installed.
    QFont mono(QStringLiteral("Menlo"));
    mono.setStyleHint(QFont::Monospace);
    // A width above 0 makes a fixed, monospaced field for codes; 0 leaves the general search field
    // free to take the room the row gives it, in the normal font.
    auto field = [&](const char *name, const QString &placeholder, LineIcon icon, int width) {
        auto *f = new QLineEdit(box);
        f->setObjectName(QString::fromLatin1(name));
        f->setPlaceholderText(placeholder);
        // The icon lies inside the field, and the left padding in kFieldStyle keeps the text clear
        // of it: the icon starts at 12 and is 16 wide, so it ends at 28, before the padding's 34.
        // Change the two together.
        f->setStyleSheet(kFieldStyle);
        (new LineIconView(icon, QColor(0x94, 0xA3, 0xB8), 16, f))->move(12, 12);
        if (width > 0) {
            f->setFixedWidth(width);
            f->setFont(mono);
        }
        // Only the operator's edits start the delayed query; text set by the screen does not.
        connect(f, &QLineEdit::textEdited, this, &VehiclesView::onTextChanged);
        row->addWidget(f);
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
        auto *title = sheetLabel(QString::fromUtf8(g.title), QStringLiteral("color: #94A3B8; font-size: 12px; font-weight: 600;"),
                                 line);
        title->setFixedWidth(150);
        row->addWidget(title, 0, Qt::AlignTop | Qt::AlignLeft);
        auto *chips = new QWidget(line);
        auto *flow = new FlowLayout(chips, 6, 6);
        QList<StateChip *> list;
        auto add = [&](int code, LineIcon icon, const QColor &color) {
            // The key is captured by value because the handler outlives this turn of the loop.
            auto *chip = new StateChip(
                code, icon, color, [this, key](int c) { toggleState(key, c); }, chips);
            flow->addWidget(chip);
            list.append(chip);
        };
        add(0, LineIcon::allInclusive, vehicles::kAllColor);
        for (const vehicles::StateCode &c : g.codes)
            add(c.code, c.icon, c.color);
        // Stored once all four chips are in, since the map keeps its own copy of the list and
        // would not see later additions.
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
        sheetLabel(QStringLiteral("Sem viaturas"), QStringLiteral("color: #F1F5F9; font-size: 16px; font-weight: 700;"), empty),
        0, Qt::AlignHCenter);
    col->addWidget(sheetLabel(QStringLiteral("Nenhuma viatura corresponde aos filtros actuais."),
                              QStringLiteral("color: #94A3B8; font-size: 13px;"), empty),
                   0, Qt::AlignHCenter);
    return empty;
}

// Returns a reference, so toggleState() can write the new selection straight into the member. A
// key other than "dep" or "dis" falls through to m_inv, so an unknown key acts on the "inv" group.
QList<int> &VehiclesView::groupSet(const QString &group)
{
    if (group == u"dep")
        return m_dep;
    if (group == u"dis")
        return m_dis;
    return m_inv;
}

// The cast only lets the lookup be shared with the writing side; the list is returned as a copy
// and nothing is modified.
QList<int> VehiclesView::states(const QString &group) const { return const_cast<VehiclesView *>(this)->groupSet(group); }

// Decides whether the clear button shows. Text made only of blanks does not count as a filter,
// while a picked value counts as soon as it is present.
bool VehiclesView::anyFilterActive() const
{
    if (m_make || m_variant || m_park || m_shelf || !m_models.isEmpty())
        return true;
    for (QLineEdit *f : {m_search, m_plate, m_vin, m_id})
        if (!f->text().trimmed().isEmpty())
            return true;
    return !m_inv.isEmpty() || !m_dep.isEmpty() || !m_dis.isEmpty() || m_withParts;
}

// Copies the whole filter state into a value, so a running lookup does not depend on later edits.
// It asks for the first kLimit rows only; the total comes back separately, which is how the count
// line can read "200 / 1534".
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

// Does nothing until m_ready is set. The members change only after both lookups have been awaited,
// so the rows and the counts on screen belong to the same query.
QCoro::Task<void> VehiclesView::refresh()
{
    if (!m_ready)
        co_return;
    // The screen can be destroyed while a lookup is awaited, so after each wait the pointer is
    // tested before a member is touched.
    QPointer<VehiclesView> self(this);
    const VehiclesQuery query = buildQuery();
    m_lastQuery = query;
    const quint64 ticket = beginQuery();
    VehiclesSearchResult result;
    VehicleStateCounts counts;
    std::optional<QString> failure;
    try {
        result = co_await VehiclesRepo::search(query);
        // When a newer query has begun during the search, the counts would be thrown away, so the
        // second lookup is skipped.
        if (self && isCurrent(ticket))
            counts = co_await VehiclesRepo::countByState(query);
    } catch (const std::exception &e) {
        // A failure in either lookup ends up here as text and is handed to endQuery() with the
        // ticket.
        failure = QString::fromUtf8(e.what());
    }
    // A closed screen drops the answer.
    if (!self || !endQuery(ticket, failure))
        co_return;
    m_rows = result.rows;
    m_total = result.total;
    m_counts = zeroCounts();
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        for (int code = 1; code <= 3; ++code)
            m_counts[it.key()][code] = it.value().value(code);
    m_vehicleGrid->setRows(m_rows);
    redraw();
}

// Models and variant were picked under the previous make, so both are dropped, even when the same
// make is picked again. The key changes with the make, which gives the filter row new fields.
void VehiclesView::setMake(std::optional<QString> make)
{
    m_make = std::move(make);
    m_models = {};
    m_variant.reset();
    changed();
}

// An empty name is ignored. A model already in the list is not added twice, but the call still
// drops the variant and reports a change.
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

// The shelf is picked within a park, so a new or cleared park drops it.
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

// Resets the members directly instead of going through the setters, so the whole reset ends in a
// single changed().
void VehiclesView::clearAll()
{
    m_make.reset();
    m_variant.reset();
    m_park.reset();
    m_shelf.reset();
    m_models = {};
    // Stops a delayed query still waiting from earlier typing. The clear() calls below do not
    // start it again, because QLineEdit emits textEdited for user edits only.
    m_debounce->stop();
    for (QLineEdit *f : {m_search, m_plate, m_vin, m_id})
        f->clear();
    m_inv = {};
    m_dep = {};
    m_dis = {};
    m_withParts = false;
    changed();
}

// Only records which vehicle is open; redraw() does the page change. Filters and rows are left
// alone, so closing the vehicle returns to the same results without a new query.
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

QString VehiclesView::errorText() const { return m_errorText->text(); }

// Indexes follow the order set in buildFilters(): 0 make, 1 models, 2 variant, 3 park, 4 shelf.
// Before the first build, and outside that range, the result is null.
AutoField *VehiclesView::filterField(int index) const
{
    return index >= 0 && index < m_fields.size() ? m_fields[index] : nullptr;
}

QString VehiclesView::filterRowKey() const { return vehicles::cascadeKey(m_make, m_models, m_park); }

// Chooses between the detail page and the search page by whether m_openVid is set. When showPage()
// returns false, the search widgets are left as they are.
void VehiclesView::redraw()
{
    if (!showPage(m_openVid.has_value(), [this] { return new VehicleDetailView(*m_openVid, [this] { closeVehicle(); }); }))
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

// Makes new fields only when make, models or park differ from the last build. Variant and shelf
// are not in the key, so picking one of them keeps the existing fields and just updates their
// values.
void VehiclesView::rebuildFiltersIfNeeded()
{
    const QString key = filterRowKey();
    // With nothing picked the key is "vc---", which is not empty, so an empty m_filterKey leads to
    // a build before the fields are indexed below.
    if (key != m_filterKey) {
        m_filterKey = key;
        buildFilters();
    }
    // Fields that stay follow their values.
    m_fields[0]->setValue(m_make);
    // From here on a field is enabled only once the choice it depends on exists: models need a
    // make, a variant needs at least one model, a shelf needs a park.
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
    // The list is emptied first, so it holds no field that the layout is about to give up.
    m_fields.clear();
    flow->clear();
    QPointer<VehiclesView> self(this);

    // Every single-value field here is strict: free text is never taken as a value.
    auto *make = new AutoField(AutoField::Kind::single, 200, LineIcon::car, QStringLiteral("Marca"),
                               [](QString text) { return optionsOf(VehiclesRepo::suggestMakes(text)); });
    make->onPick = [this](std::optional<QString> v) { setMake(std::move(v)); };

    // The make is read when suggestions are asked for, not when the field is built. The guarded
    // pointer covers a request that comes after the screen is gone; it then passes no make.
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

    // This order is a contract: rebuildFiltersIfNeeded() and filterField() reach the fields by
    // these positions, so a new field needs its index handled there too.
    m_fields = {make, models, variant, park, shelf};
    for (AutoField *f : m_fields) {
        f->setStrict(true);
        f->setAccent(vehicles::kAccent);
        flow->addWidget(f);
    }
}

} // namespace qv
