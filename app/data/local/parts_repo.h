#pragma once

#include "data/local/parts_types.h"

#include <QCoroTask>
#include <QMap>

namespace qv {

// Every read of the local parts table "qv_l_stk". Static and stateless; every operation
// fails with the not-open error of LocalDb while the database is closed. Statements run on
// the read worker's connection when one is configured, in the order each operation gives.
class PartsRepo
{
public:
    PartsRepo() = delete;

    static QCoro::Task<qint64> count();
    static QCoro::Task<PartsSearchResult> search(PartsQuery query);
    // Availability code (1..4, always present) → matching parts; the query's own
    // availability is not applied, and a part without one counts under 1.
    static QCoro::Task<QMap<int, qint64>> countByState(PartsQuery query);
    static QCoro::Task<std::optional<PartRow>> findBySid(qint64 sid);
    // The parts dismantled from vehicle vid, newest change first (no change time last), at
    // most limit of them; whatever their availability, a part without one included.
    static QCoro::Task<QList<PartRow>> forVehicle(qint64 vid, int limit = kVehiclePartsLimit);
    static constexpr int kVehiclePartsLimit = 1000;

    static QCoro::Task<QStringList> suggestMakes(QString text, QList<int> availability);
    static QCoro::Task<QStringList> suggestModels(QString text, QList<int> availability, std::optional<QString> make);
    static QCoro::Task<QList<ModelVariant>> suggestVariantsWithModel(QString text, QList<int> availability,
                                                                     std::optional<QString> make, QStringList models);
    static QCoro::Task<QStringList> suggestPartNames(QString text, QList<int> availability, std::optional<QString> make,
                                                     QStringList models, std::optional<QString> variant);
    static QCoro::Task<QStringList> suggestReferences(QString text, std::optional<QString> make, QStringList models,
                                                      QStringList partNames, std::optional<QString> variant);
    static QCoro::Task<QStringList> suggestLocations(QString text, QList<int> availability);
};

} // namespace qv
