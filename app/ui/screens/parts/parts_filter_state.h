#pragma once

#include "data/local/parts_types.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace qv {

// What the parts search filters on, apart from the two text fields: the cascading filters
// (make → models → variant → part names, and reference and location), the availability set
// and the order. Setting a filter higher in the cascade clears the ones below it.
class PartsFilterState
{
public:
    const std::optional<QString> &make() const { return m_make; }
    const QStringList &models() const { return m_models; }
    const std::optional<QString> &variant() const { return m_variant; }
    const QStringList &partNames() const { return m_partNames; }
    const std::optional<QString> &reference() const { return m_reference; }
    const std::optional<QString> &location() const { return m_location; }
    const QList<int> &availability() const { return m_availability; }
    PartsSort sort() const { return m_sort; }

    void setMake(std::optional<QString> make);
    // False (nothing changes) for an empty model; the same for addPartName.
    bool addModel(const QString &model);
    void removeModel(const QString &model);
    void setVariant(std::optional<QString> variant);
    bool addPartName(const QString &name);
    void removePartName(const QString &name);
    void setReference(std::optional<QString> reference);
    void setLocation(std::optional<QString> location);
    // The six cascading filters; availability and order stay.
    void clearFilters();
    void setAvailability(QList<int> availability) { m_availability = std::move(availability); }
    // A click on the availability chip of code (0 is "all").
    void toggleAvailability(int code);
    // Whether the availability chip of code (0 is "all") shows selected.
    bool availabilitySelected(int code) const;
    void setSort(PartsSort sort) { m_sort = sort; }

    // The first page of the search for the two texts under these filters.
    PartsQuery query(const QString &text, const QString &tag, int limit) const;

    // Changes exactly when the suggestions of the filter fields can change (make, models,
    // variant, availability), so the fields are built again only then.
    QString filterRowKey() const;

    // One active filter as its chip shows it: the label's translation key and the value.
    enum class Field { make, model, variant, partName, reference, location };
    struct ActiveFilter
    {
        Field field;
        const char *labelKey;
        QString value;
    };
    // In chip order: make, models, variant, part names, reference, location.
    QList<ActiveFilter> activeFilters() const;
    // What the chip's close button does (removing a make or variant clears what hangs on it).
    void remove(const ActiveFilter &filter);

private:
    std::optional<QString> m_make;
    QStringList m_models;
    std::optional<QString> m_variant;
    QStringList m_partNames;
    std::optional<QString> m_reference;
    std::optional<QString> m_location;
    QList<int> m_availability;
    PartsSort m_sort = PartsSort::updatedDesc;
};

} // namespace qv
