#pragma once

#include "data/local/vehicles_types.h"

#include <QCoroTask>

namespace qv {

// Every read of the local vehicles table "qv_l_veh". Static and stateless; every operation
// fails with the not-open error of LocalDb while the database is closed.
class VehiclesRepo
{
public:
    VehiclesRepo() = delete;

    static QCoro::Task<qint64> count();
    static QCoro::Task<VehiclesSearchResult> search(VehiclesQuery query);
    // "inv", "dep", "dis" → code 1..3 (always present) → matching vehicles; each facet is
    // counted under the other two facets' selections, never its own, the tag or withParts.
    static QCoro::Task<VehicleStateCounts> countByState(VehiclesQuery query);
    static QCoro::Task<std::optional<VehicleRow>> findByVid(qint64 vid);

    static QCoro::Task<QStringList> suggestMakes(QString text);
    static QCoro::Task<QStringList> suggestModels(QString text, std::optional<QString> make);
    static QCoro::Task<QList<ModelVariant>> suggestVariantsWithModel(QString text, std::optional<QString> make,
                                                                     QStringList models);
    static QCoro::Task<QStringList> suggestParks(QString text);
    static QCoro::Task<QStringList> suggestShelves(QString text, std::optional<QString> park);
};

} // namespace qv
