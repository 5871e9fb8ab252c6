/*
 * Keeps the filter choices of the parts search and derives from them the query, the key of the
 * filter row and the list of active-filter chips. setMake, addModel and setVariant drop the
 * choices that depend on them, while reference and location stand apart from that cascade. Nothing
 * here starts a search or notifies anyone, so the caller has to do so after a change.
 */
#include "ui/screens/parts/parts_filter_state.h"

#include "ui/screens/parts/parts_format.h"

#include <algorithm>

namespace qv {

namespace {

// Works on its own copy, so sorting leaves the order in which the models were picked untouched.
QString sortedJoin(QStringList values)
{
    values.sort();
    return values.join(QLatin1Char(','));
}

} // namespace

// Runs the same way for nullopt and for the make already set: the models, variant and part names
// go in either case.
void PartsFilterState::setMake(std::optional<QString> make)
{
    m_make = std::move(make);
    m_models.clear();
    m_variant.reset();
    m_partNames.clear();
}

bool PartsFilterState::addModel(const QString &model)
{
    if (model.isEmpty())
        return false;
    // A model already in the list is not added twice, yet the variant and part names are still
    // cleared and the result is true.
    if (!m_models.contains(model))
        m_models.append(model);
    m_variant.reset();
    m_partNames.clear();
    return true;
}

void PartsFilterState::removeModel(const QString &model) { m_models.removeAll(model); }

void PartsFilterState::setVariant(std::optional<QString> variant)
{
    m_variant = std::move(variant);
    m_partNames.clear();
}

bool PartsFilterState::addPartName(const QString &name)
{
    if (name.isEmpty())
        return false;
    if (!m_partNames.contains(name))
        m_partNames.append(name);
    return true;
}

void PartsFilterState::removePartName(const QString &name) { m_partNames.removeAll(name); }

void PartsFilterState::setReference(std::optional<QString> reference) { m_reference = std::move(reference); }

void PartsFilterState::setLocation(std::optional<QString> location) { m_location = std::move(location); }

void PartsFilterState::clearFilters()
{
    m_make.reset();
    m_models.clear();
    m_variant.reset();
    m_partNames.clear();
    m_reference.reset();
    m_location.reset();
}

void PartsFilterState::toggleAvailability(int code) { m_availability = parts::toggleAvailability(m_availability, code); }

bool PartsFilterState::availabilitySelected(int code) const
{
    // With the four codes chosen, the "all" chip and the four single chips show selected together.
    return code == 0 ? parts::isAllAvailability(m_availability) : m_availability.contains(code);
}

PartsQuery PartsFilterState::query(const QString &text, const QString &tag, int limit) const
{
    PartsQuery q;
    q.text = text;
    q.make = m_make;
    q.models = m_models;
    q.variant = m_variant;
    q.partNames = m_partNames;
    q.reference = m_reference;
    q.tag = tag;
    q.location = m_location;
    q.availability = m_availability;
    q.limit = limit;
    // The query starts at the first row; a changed filter therefore does not carry over an old
    // position.
    q.offset = 0;
    q.sort = m_sort;
    return q;
}

// Models and codes are sorted so that the order of clicking does not change the key. Make X,
// models B and A, no variant and codes {3, 1} give "cf-X-A,B--1,3". Part names, reference and
// location are left out, so choosing them keeps the key.
QString PartsFilterState::filterRowKey() const
{
    QList<int> codes = m_availability;
    std::sort(codes.begin(), codes.end());
    QStringList c;
    for (int code : codes)
        c.append(QString::number(code));
    return QStringLiteral("cf-") + m_make.value_or(QString()) + QLatin1Char('-') + sortedJoin(m_models) + QLatin1Char('-')
        + m_variant.value_or(QString()) + QLatin1Char('-') + c.join(QLatin1Char(','));
}

QList<PartsFilterState::ActiveFilter> PartsFilterState::activeFilters() const
{
    QList<ActiveFilter> out;
    if (m_make)
        out.append({Field::make, "parts.filter.make", *m_make});
    for (const QString &m : m_models)
        out.append({Field::model, "parts.filter.model", m});
    if (m_variant)
        out.append({Field::variant, "parts.filter.variant", *m_variant});
    for (const QString &n : m_partNames)
        out.append({Field::partName, "parts.filter.part", n});
    if (m_reference)
        out.append({Field::reference, "parts.filter.reference", *m_reference});
    if (m_location)
        out.append({Field::location, "parts.filter.location", *m_location});
    return out;
}

// Goes through the setters, so closing the make chip also clears models, variant and part names.
// Models and part names can have several chips, hence the lookup by value.
void PartsFilterState::remove(const ActiveFilter &filter)
{
    switch (filter.field) {
    case Field::make:
        setMake(std::nullopt);
        break;
    case Field::model:
        removeModel(filter.value);
        break;
    case Field::variant:
        setVariant(std::nullopt);
        break;
    case Field::partName:
        removePartName(filter.value);
        break;
    case Field::reference:
        setReference(std::nullopt);
        break;
    case Field::location:
        setLocation(std::nullopt);
        break;
    }
}

} // namespace qv
