/*
 * Shows the offline parts search: header, text fields, availability chips, suggestion fields,
 * active-filter chips and the result grid, with a detail page for an opened part. User actions
 * change m_filters or a text field and then call changed(), or onTextChanged() while typing.
 * refresh() turns that state into a PartsQuery, awaits the rows and the counts per state, and
 * stores them if no newer query has taken over. redraw() then brings the widgets in line with the
 * stored state, so new state belongs in a member that redraw() reads, not directly in a widget.
 */
#include "ui/screens/parts/parts_view.h"

#include "data/local/parts_repo.h"
#include "i18n/app_translations.h"
#include "ui/design/qv_combo_box.h"
#include "ui/design/qv_field_row.h"
#include "ui/design/qv_folding_scroll.h"
#include "ui/design/qv_icon_tile.h"
#include "ui/design/qv_label.h"
#include "ui/design/qv_page_frame.h"
#include "ui/screens/parts/auto_fields.h"
#include "ui/screens/parts/part_detail_view.h"
#include "ui/screens/parts/part_results_grid.h"
#include "ui/screens/parts/parts_chips.h"
#include "ui/screens/parts/parts_default_availability.h"
#include "ui/screens/parts/parts_format.h"
#include "ui/shell/flow_layout.h"
#include "ui/shell/line_icons.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace qv {

namespace {

const QString kTag = QStringLiteral("parts");

struct ChipSpec
{
    int code;
    const char *key;
    LineIcon icon;
    QColor color;
};

// The constructor makes the chips in this order and redrawChips pairs them with these entries by
// index, so both follow from this one table. Code 0 stands for "all"; 1 to 4 are the codes used in
// the query and in m_counts.
const ChipSpec kChips[] = {
    {0, "parts.state.all", LineIcon::allInclusive, QColor(0xA7, 0x8B, 0xFA)},
    {1, "parts.state.available", LineIcon::checkCircle, QColor(0x81, 0xBB, 0x42)},
    {2, "parts.state.out_of_stock", LineIcon::box, QColor(0xEF, 0x44, 0x44)},
    {3, "parts.state.reserved", LineIcon::bookmark, QColor(0xF5, 0x9E, 0x0B)},
    {4, "parts.state.waste", LineIcon::bin, QColor(0x64, 0x74, 0x8B)},
};

// The position here is the index in the sort box: both the retranslation and the choice of an
// entry look up kSorts by that index.
const QList<QPair<const char *, PartsSort>> kSorts{
    {"parts.sort.updated", PartsSort::updatedDesc}, {"parts.sort.price_desc", PartsSort::priceDesc},
    {"parts.sort.price_asc", PartsSort::priceAsc},  {"parts.sort.qty_desc", PartsSort::qtyDesc},
    {"parts.sort.name_asc", PartsSort::nameAsc},
};

// The 34 px on the left clear the icon, which spans 12 to 28; the 30 px on the right leave room
// for the ID field's clear button.
const QString kFieldStyle = QStringLiteral(
    "QLineEdit { background: rgba(255,255,255,13); color: #F1F5F9; border: 1px solid rgba(255,255,255,26);"
    " border-radius: 12px; padding: 8px 30px 8px 34px; font-size: 14px; }"
    "QLineEdit:focus { border-color: #81BB42; }");

} // namespace

PartsView::PartsView(QWidget *parent) : OfflineSearchScreen(kTag, parent)
{
    setObjectName(QStringLiteral("qv_parts_view"));
    // Read before the chips are drawn or a query is built, so the first search already uses the
    // stored default.
    m_filters.setAvailability(readDefaultAvailability());
    QVBoxLayout *col = buildPages({QStringLiteral("qv_parts_not_ready"), QColor(139, 92, 246), QColor(0xA7, 0x8B, 0xFA),
                                   QStringLiteral("Para usar a pesquisa de peças sem ligação, é preciso descarregar o stock "
                                                  "da empresa para esta máquina pela primeira vez."),
                                   QStringLiteral("qv_parts_sync_now")});
    col->addWidget(buildHeader());
    col->addSpacing(8);
    // The filters and the results under the header scroll as one when the view is low.
    auto *filters = new QWidget(m_searchPage);
    filters->setObjectName(QStringLiteral("qv_parts_filters"));
    auto *filterCol = new QVBoxLayout(filters);
    filterCol->setContentsMargins(0, 0, 0, 0);
    filterCol->setSpacing(8);
    filterCol->addWidget(buildSearchRow());

    auto *chips = new QWidget(m_searchPage);
    auto *chipFlow = new FlowLayout(chips, 6, 6);
    for (const ChipSpec &spec : kChips) {
        auto *chip = new StateChip(
            spec.code, spec.icon, spec.color, [this](int code) { clickStateChip(code); }, chips);
        chipFlow->addWidget(chip);
        m_stateChips.append(chip);
    }
    filterCol->addWidget(chips);

    m_filterRow = new QWidget(m_searchPage);
    // The layout is not kept in a member; buildFilters gets it back through m_filterRow->layout()
    // and casts it to FlowLayout, so this type must stay the same.
    new FlowLayout(m_filterRow, 8, 8);
    filterCol->addWidget(m_filterRow);

    m_activeRow = new QWidget(m_searchPage);
    m_activeLayout = new FlowLayout(m_activeRow, 6, 6);
    filterCol->addWidget(m_activeRow);

    m_partGrid = new PartResultsGrid;
    // Only the sid is kept, so an open part does not depend on the row still being in the results.
    m_partGrid->onOpen = [this](const PartRow &row) { openPart(row.sid); };
    auto *empty = new QWidget;
    empty->setObjectName(QStringLiteral("qv_parts_empty"));
    auto *emptyCol = new QVBoxLayout(empty);
    emptyCol->setAlignment(Qt::AlignCenter);
    emptyCol->addWidget(new LineIconView(LineIcon::box, QColor(0x64, 0x74, 0x8B), 40, empty), 0, Qt::AlignHCenter);
    // Both labels start empty and get their texts in the language callback below.
    auto *emptyTitle = sheetLabel(QString(), QStringLiteral("color: #F1F5F9; font-size: 16px; font-weight: 700;"), empty);
    auto *emptyBody = sheetLabel(QString(), QStringLiteral("color: #94A3B8; font-size: 13px;"), empty);
    emptyCol->addWidget(emptyTitle, 0, Qt::AlignHCenter);
    emptyCol->addWidget(emptyBody, 0, Qt::AlignHCenter);
    QWidget *results = buildResults(m_partGrid, empty, QString(), QStringLiteral("color: #FCA5A5; font-size: 13px;"));
    m_scroll = new QvFoldingScroll(filters, results, kResultsRoom, m_searchPage);
    m_scroll->setObjectName(QStringLiteral("qv_parts_scroll"));
    m_scroll->followList(m_partGrid);
    col->addWidget(m_scroll, 1);

    onLanguageChanged(this, [this, emptyTitle, emptyBody] {
        emptyTitle->setText(trKey(QStringLiteral("parts.empty.title")));
        emptyBody->setText(trKey(QStringLiteral("parts.empty.body")));
        m_search->setPlaceholderText(trKey(QStringLiteral("parts.search_hint")));
        m_id->setPlaceholderText(trKey(QStringLiteral("parts.id_qv_hint")));
        // Changing the item text in place keeps the chosen entry and its data, which refilling the
        // box would lose.
        for (int i = 0; i < kSorts.size(); ++i)
            m_sortBox->setItemText(i, trKey(QString::fromUtf8(kSorts[i].first)));
        // The suggestion fields take their translated labels when they are built. Emptying the key
        // makes the redraw that follows see a difference and build them anew.
        m_filterKey.clear();
        redraw();
    });

    // Comes last because redraw() and refresh() use the widgets made above without testing them
    // for null.
    start();
}

QWidget *PartsView::buildHeader()
{
    auto *header = new QWidget(m_searchPage);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(
        new QvIconTile([](QPainter &p, const QRectF &box, const QColor &c) { paintLineIcon(p, LineIcon::wrench, box, c); },
                       {40, 12, QColor(129, 187, 66, 40), QRectF(10.5, 10.5, 19, 19), QColor(0x81, 0xBB, 0x42)}, header));
    auto *text = new QVBoxLayout;
    text->setSpacing(0);
    auto *title = sheetLabel(QString(), QStringLiteral("color: #F1F5F9; font-size: 22px; font-weight: 800;"), header);
    // The callback is bound to the label itself and touches nothing else, so the title needs no
    // member.
    onLanguageChanged(title, [title] { title->setText(trKey(QStringLiteral("parts.title"))); });
    text->addWidget(title);
    // Filled by redraw(), since the line depends on the results as well as on the language.
    m_countLine = sheetLabel(QString(), QStringLiteral("color: #94A3B8; font-size: 13px;"), header);
    text->addWidget(m_countLine);
    row->addLayout(text, 1);
    return header;
}

QWidget *PartsView::buildSearchRow()
{
    auto *box = new QWidget(m_searchPage);
    // On a narrow window the free-text field takes a line of its own above the others.
    auto *row = new QvFieldRowLayout(box, 8);
    m_search = new QLineEdit(box);
    m_search->setObjectName(QStringLiteral("qv_parts_search"));
    m_search->setStyleSheet(kFieldStyle);
    (new LineIconView(LineIcon::search, QColor(0x94, 0xA3, 0xB8), 16, m_search))->move(12, 12);
    // Only the operator's edits start the delayed query; text set by the screen does not.
    connect(m_search, &QLineEdit::textEdited, this, &PartsView::onTextChanged);
    row->addWidget(m_search);

    m_id = new QLineEdit(box);
    m_id->setObjectName(QStringLiteral("qv_parts_id"));
    m_id->setFixedWidth(200);
    // This only advises input methods; the field has no validator and still takes other
    // characters.
    m_id->setInputMethodHints(Qt::ImhDigitsOnly);
    QFont mono(QStringLiteral("Menlo"));
    mono.setStyleHint(QFont::Monospace);
    m_id->setFont(mono);
    m_id->setStyleSheet(kFieldStyle);
    (new LineIconView(LineIcon::qrCode, QColor(0x94, 0xA3, 0xB8), 16, m_id))->move(12, 12);
    m_idClear = new QToolButton(m_id);
    m_idClear->setText(QStringLiteral("×"));
    m_idClear->setCursor(Qt::PointingHandCursor);
    m_idClear->setStyleSheet(
        QStringLiteral("QToolButton { color: #94A3B8; border: none; background: transparent; font-size: 15px; }"));
    m_idClear->setFixedSize(22, 22);
    // The button spans x 172 to 194 of the 200 px field, inside the 30 px of padding, so typed
    // text does not run under it.
    m_idClear->move(200 - 28, 9);
    m_idClear->hide();
    // textChanged also fires when the code clears the field, so the button disappears then too;
    // textEdited would miss that.
    connect(m_id, &QLineEdit::textChanged, this, [this](const QString &t) { m_idClear->setVisible(!t.isEmpty()); });
    connect(m_id, &QLineEdit::textEdited, this, &PartsView::onTextChanged);
    connect(m_idClear, &QToolButton::clicked, this, [this] {
        m_id->clear();
        // clear() does not emit textEdited, so the handler for typing has to be called by hand.
        onTextChanged();
    });
    row->addWidget(m_id);

    m_sortBox = new QvComboBox(box);
    m_sortBox->setFixedWidth(220);
    m_sortBox->setStyleSheet(
        QStringLiteral("QComboBox { background: rgba(255,255,255,13); color: #F1F5F9; border: 1px solid rgba(255,255,255,26);"
                       " border-radius: 12px; padding: 8px 12px; font-size: 13px; }"
                       "QComboBox QAbstractItemView { background: #162432; color: #F1F5F9; }"));
    for (const auto &[key, sort] : kSorts)
        m_sortBox->addItem(trKey(QString::fromUtf8(key)), int(sort));
    m_sortBox->setToolTip(trKey(QStringLiteral("parts.sort")));
    // activated fires for the operator's choice, even of the same entry, but not when code sets
    // the index.
    connect(m_sortBox, &QComboBox::activated, this, [this](int index) { chooseSort(kSorts[index].second); });
    row->addWidget(m_sortBox);
    return box;
}

// The texts go in as typed; trimming is done only for the chips in redrawActiveChips.
PartsQuery PartsView::buildQuery() const { return m_filters.query(m_search->text(), m_id->text(), kLimit); }

// Runs the search and the counts for the present state. Several runs can overlap while one awaits
// its answer, so each takes a ticket, and a run whose ticket is no longer current must not touch
// the results.
QCoro::Task<void> PartsView::refresh()
{
    if (!m_ready)
        co_return;
    // The screen can be destroyed while the coroutine is suspended. After each await self has to
    // be tested before any member is used, which is why it stands first in both conditions below.
    QPointer<PartsView> self(this);
    // A local copy lives in the coroutine's frame, so the search and the counts use the same
    // filters even if the operator changes them in between.
    const PartsQuery query = buildQuery();
    m_lastQuery = query;
    const quint64 ticket = beginQuery();
    PartsSearchResult result;
    QMap<int, qint64> counts;
    std::optional<QString> failure;
    try {
        result = co_await PartsRepo::search(query);
        // A run that has been overtaken saves itself the second lookup, as its counts would not be
        // shown.
        if (self && isCurrent(ticket))
            counts = co_await PartsRepo::countByState(query);
    } catch (const std::exception &e) {
        // An error from either lookup ends up here and is handed to endQuery as text, so it does
        // not leave the coroutine.
        failure = QString::fromUtf8(e.what());
    }
    // A closed screen drops the answer.
    if (!self || !endQuery(ticket, failure))
        co_return;
    m_rows = result.rows;
    m_total = result.total;
    // value() gives 0 for a state that the answer leaves out, so m_counts has all four codes after
    // a finished search.
    m_counts = {{1, counts.value(1)}, {2, counts.value(2)}, {3, counts.value(3)}, {4, counts.value(4)}};
    // The grid gets its rows here and not in redraw(), so a language change or a closed detail
    // page does not reset the cards.
    m_partGrid->setRows(m_rows);
    redraw();
}

void PartsView::setMake(std::optional<QString> make)
{
    m_filters.setMake(std::move(make));
    changed();
}

void PartsView::addModel(const QString &model)
{
    // An empty model changes nothing and so starts no search; the same holds for an empty part
    // name.
    if (m_filters.addModel(model))
        changed();
}

void PartsView::removeModel(const QString &model)
{
    m_filters.removeModel(model);
    changed();
}

void PartsView::setVariant(std::optional<QString> variant)
{
    m_filters.setVariant(std::move(variant));
    changed();
}

void PartsView::addPartName(const QString &name)
{
    if (m_filters.addPartName(name))
        changed();
}

void PartsView::removePartName(const QString &name)
{
    m_filters.removePartName(name);
    changed();
}

void PartsView::setReference(std::optional<QString> reference)
{
    m_filters.setReference(std::move(reference));
    changed();
}

void PartsView::setLocation(std::optional<QString> location)
{
    m_filters.setLocation(std::move(location));
    changed();
}

// Empties the six filters and both text fields, but leaves availability and order as they are.
void PartsView::clearAllFilters()
{
    m_filters.clearFilters();
    // A delayed query still waiting from the last keystroke would repeat the search that changed()
    // asks for. The two clear() calls do not start the delay again, because it hangs on
    // textEdited.
    m_debounce->stop();
    m_search->clear();
    m_id->clear();
    changed();
}

void PartsView::clickStateChip(int code)
{
    // The chip's own look is not touched here; it follows from m_filters in redrawChips.
    m_filters.toggleAvailability(code);
    changed();
}

void PartsView::chooseSort(PartsSort sort)
{
    m_filters.setSort(sort);
    changed();
}

void PartsView::closeActiveChip(int index)
{
    if (index < 0 || index >= m_activeChips.size())
        return;
    // Runs a copy, because the action can lead to a redraw, and redrawActiveChips clears the list
    // that holds the original while it would still be running.
    auto run = m_activeChips[index].second;
    run();
}

void PartsView::openPart(qint64 sid)
{
    // The open part is state like the rest: redraw() picks the page from m_openSid, and closePart
    // resets it to return to the search.
    m_openSid = sid;
    redraw();
}

void PartsView::closePart()
{
    m_openSid.reset();
    redraw();
}

QString PartsView::countLineText() const { return m_countLine->text(); }

QStringList PartsView::activeChipTexts() const
{
    QStringList out;
    for (const auto &chip : m_activeChips)
        out.append(chip.first);
    return out;
}

QStringList PartsView::stateChipTexts() const
{
    QStringList out;
    for (QWidget *w : m_stateChips)
        out.append(static_cast<StateChip *>(w)->text());
    return out;
}

QList<bool> PartsView::stateChipSelected() const
{
    QList<bool> out;
    for (QWidget *w : m_stateChips)
        out.append(static_cast<StateChip *>(w)->isSelected());
    return out;
}

// Gives null for an index outside the fields. The fields are replaced when the row is rebuilt, so
// the pointer should not be kept across a redraw.
AutoField *PartsView::filterField(int index) const { return index >= 0 && index < m_fields.size() ? m_fields[index] : nullptr; }

void PartsView::redraw()
{
    // The factory dereferences m_openSid, so it may run only while a part is open, which the first
    // argument tells showPage. On false the search widgets below are left as they are.
    if (!showPage(m_openSid.has_value(), [this] { return new PartDetailView(*m_openSid, [this] { closePart(); }); }))
        return;
    m_countLine->setText(parts::countLine(int(m_rows.size()), m_total, trKey(QStringLiteral("parts.title"))));
    redrawChips();
    rebuildFiltersIfNeeded();
    redrawActiveChips();
    // The error label may not exist, hence the test; its text is set on each pass so that it
    // follows the language.
    if (m_errorText)
        m_errorText->setText(trParams(QStringLiteral("parts.search_failed"), {{QStringLiteral("error"), m_error}}));
    showResults();
}

void PartsView::redrawChips()
{
    // The "all" chip shows the sum of the four states whichever are selected: 40, 12, 3 and 2 give
    // 57. Before the first answer the missing entries count as 0.
    qint64 sum = 0;
    for (int code = 1; code <= 4; ++code)
        sum += m_counts.value(code);
    for (int i = 0; i < m_stateChips.size(); ++i) {
        const ChipSpec &spec = kChips[i];
        const bool selected = m_filters.availabilitySelected(spec.code);
        static_cast<StateChip *>(m_stateChips[i])
            ->set(trKey(QString::fromUtf8(spec.key)), spec.code == 0 ? sum : m_counts.value(spec.code), selected);
    }
}

void PartsView::rebuildFiltersIfNeeded()
{
    const QString key = filterRowKey();
    // Building only on a new key keeps the same field widgets when a part name, reference or
    // location is picked, or when fresh results arrive.
    if (key != m_filterKey) {
        m_filterKey = key;
        buildFilters();
    }
    // Fields that stay follow their values.
    if (m_fields.size() == 6) {
        m_fields[0]->setValue(m_filters.make());
        m_fields[1]->setValues(m_filters.models());
        // A model can be chosen only once a make is set, and a variant only once there is a model.
        // The other fields are not switched here.
        m_fields[1]->setEnabledField(m_filters.make().has_value());
        m_fields[2]->setValue(m_filters.variant());
        m_fields[2]->setEnabledField(!m_filters.models().isEmpty());
        m_fields[3]->setValues(m_filters.partNames());
        m_fields[4]->setValue(m_filters.reference());
        m_fields[5]->setValue(m_filters.location());
    }
}

// Replaces the six suggestion fields. Their lookups read m_filters when they are called, not when
// the field is built, so they see the latest choices. Their callbacks go through the view's own
// setters, which also call changed().
void PartsView::buildFilters()
{
    auto *flow = static_cast<FlowLayout *>(m_filterRow->layout());
    // The list is emptied together with the layout, so it keeps no pointers to the fields being
    // replaced.
    m_fields.clear();
    flow->clear();
    // A lookup may be asked for when the view is already gone; it then falls back to no filters
    // and availability {1}.
    QPointer<PartsView> self(this);
    auto avail = [self] { return self ? self->m_filters.availability() : QList<int>{1}; };

    auto *make = new AutoField(AutoField::Kind::single, 200, LineIcon::car, trKey(QStringLiteral("parts.filter.make")),
                               [avail](QString text) { return optionsOf(PartsRepo::suggestMakes(text, avail())); });
    make->setStrict(true);
    make->onPick = [this](std::optional<QString> v) { setMake(std::move(v)); };

    auto *models = new AutoField(AutoField::Kind::multi, 240, LineIcon::commit, trKey(QStringLiteral("parts.filter.model")),
                                 [self, avail](QString text) {
                                     const auto make = self ? self->m_filters.make() : std::nullopt;
                                     // Each step down the cascade passes on more of the choices
                                     // above it: models get the make, variants also the models,
                                     // part names also the variant.
                                     return optionsOf(PartsRepo::suggestModels(text, avail(), make));
                                 });
    models->onAdd = [this](QString v) { addModel(v); };
    models->onRemove = [this](QString v) { removeModel(v); };

    auto *variant = new AutoField(AutoField::Kind::subtitle, 240, LineIcon::tune, trKey(QStringLiteral("parts.filter.variant")),
                                  [self, avail](QString text) {
                                      const auto make = self ? self->m_filters.make() : std::nullopt;
                                      const QStringList models = self ? self->m_filters.models() : QStringList();
                                      return optionsOf(PartsRepo::suggestVariantsWithModel(text, avail(), make, models));
                                  });
    variant->onPick = [this](std::optional<QString> v) { setVariant(std::move(v)); };

    auto *names = new AutoField(AutoField::Kind::multi, 240, LineIcon::wrench, trKey(QStringLiteral("parts.filter.part")),
                                [self, avail](QString text) {
                                    const auto make = self ? self->m_filters.make() : std::nullopt;
                                    const QStringList models = self ? self->m_filters.models() : QStringList();
                                    const auto variant = self ? self->m_filters.variant() : std::nullopt;
                                    return optionsOf(PartsRepo::suggestPartNames(text, avail(), make, models, variant));
                                });
    names->onAdd = [this](QString v) { addPartName(v); };
    names->onRemove = [this](QString v) { removePartName(v); };

    auto *reference = new AutoField(AutoField::Kind::single, 200, LineIcon::qrCode,
                                    trKey(QStringLiteral("parts.filter.reference")), [self](QString text) {
                                        const auto make = self ? self->m_filters.make() : std::nullopt;
                                        const QStringList models = self ? self->m_filters.models() : QStringList();
                                        // Part names are not in the row key, so this field
                                        // survives a change of them; reading them at call time
                                        // keeps its suggestions up to date.
                                        const QStringList partNames = self ? self->m_filters.partNames() : QStringList();
                                        const auto variant = self ? self->m_filters.variant() : std::nullopt;
                                        // Unlike the other lookups this one does not take the
                                        // availability.
                                        return optionsOf(PartsRepo::suggestReferences(text, make, models, partNames, variant));
                                    });
    reference->onPick = [this](std::optional<QString> v) { setReference(std::move(v)); };

    // Locations depend on the availability alone and not on the make or what hangs on it.
    auto *location = new AutoField(AutoField::Kind::single, 260, LineIcon::place, trKey(QStringLiteral("parts.filter.location")),
                                   [avail](QString text) { return optionsOf(PartsRepo::suggestLocations(text, avail())); });
    location->onPick = [this](std::optional<QString> v) { setLocation(std::move(v)); };

    // rebuildFiltersIfNeeded and filterField address the fields by their place in this list, so a
    // new or moved field means changing the indices there as well.
    m_fields = {make, models, variant, names, reference, location};
    for (AutoField *f : m_fields)
        flow->addWidget(f);
}

// Collects text and action for each chip in m_activeChips, then makes the widgets from that list.
// The availability has no chip here, so changing it alone shows neither this row nor the button
// that clears the filters.
void PartsView::redrawActiveChips()
{
    m_activeChips.clear();
    // A field holding only blanks counts as empty and gets no chip.
    const QString id = m_id->text().trimmed();
    if (!id.isEmpty())
        m_activeChips.append({QStringLiteral("ID QV: ") + id, [this] {
                                  // Stopped so that a keystroke's delayed query does not follow
                                  // the search started by changed().
                                  m_debounce->stop();
                                  m_id->clear();
                                  changed();
                              }});
    const QString text = m_search->text().trimmed();
    if (!text.isEmpty())
        m_activeChips.append({QLatin1Char('"') + text + QLatin1Char('"'), [this] {
                                  m_debounce->stop();
                                  m_search->clear();
                                  changed();
                              }});
    // The action captures its filter by value, because the list from activeFilters() is gone once
    // the loop ends. The label key can be copied as a pointer since it refers to a string literal.
    for (const PartsFilterState::ActiveFilter &filter : m_filters.activeFilters())
        m_activeChips.append({trKey(QString::fromUtf8(filter.labelKey)) + QStringLiteral(": ") + filter.value, [this, filter] {
                                  m_filters.remove(filter);
                                  changed();
                              }});

    m_activeLayout->clear();
    QPointer<PartsView> self(this);
    // The widget knows only its index, which stays valid because chips and list are rebuilt
    // together here. A click thus takes the same path as a direct call of closeActiveChip.
    for (int i = 0; i < m_activeChips.size(); ++i)
        m_activeLayout->addWidget(makeActiveChip(m_activeChips[i].first, [self, i] {
            if (self)
                self->closeActiveChip(i);
        }));
    if (!m_activeChips.isEmpty()) {
        auto *clearAll = new QToolButton;
        clearAll->setObjectName(QStringLiteral("qv_parts_clear_all"));
        clearAll->setText(QStringLiteral("⌫ ") + trKey(QStringLiteral("parts.clear_all")));
        clearAll->setCursor(Qt::PointingHandCursor);
        clearAll->setStyleSheet(
            QStringLiteral("QToolButton { color: #A78BFA; border: none; background: transparent; font-size: 12px; }"));
        connect(clearAll, &QToolButton::clicked, this, [self] {
            if (self)
                self->clearAllFilters();
        });
        m_activeLayout->addWidget(clearAll);
    }
    // Hidden when empty, so the row takes no space between the filter fields and the results.
    m_activeRow->setVisible(!m_activeChips.isEmpty());
}

} // namespace qv
