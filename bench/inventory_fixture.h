#pragma once
// Deterministic parts and vehicles like a dismantling yard's (names, makes, references,
// locations, plates and VINs, states and the JSON columns at their usual sizes), for the
// benchmarks.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace qv::bench {

class Rng
{
public:
    explicit Rng(uint64_t seed) : m_state(seed * 6364136223846793005ULL + 1442695040888963407ULL) {}
    uint32_t next()
    {
        m_state = m_state * 6364136223846793005ULL + 1442695040888963407ULL;
        return uint32_t(m_state >> 33);
    }
    int range(int lo, int hi) { return lo + int(next() % uint32_t(hi - lo + 1)); }
    template<typename T>
    const T &pick(const QList<T> &list)
    {
        return list.at(int(next() % uint32_t(list.size())));
    }
    bool chance(double p) { return (next() % 10000) < uint32_t(p * 10000); }

private:
    uint64_t m_state;
};

inline QString compact(const QJsonValue &v)
{
    return QString::fromUtf8(v.isArray() ? QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact)
                                         : QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
}

inline QJsonObject makePart(int i, Rng &r)
{
    static const QStringList names{"Farol esquerdo",
                                   "Farol direito",
                                   "Porta frente esquerda",
                                   "Porta frente direita",
                                   "Espelho retrovisor esquerdo",
                                   "Espelho retrovisor direito",
                                   "Motor de arranque",
                                   "Alternador",
                                   "Caixa de velocidades",
                                   "Compressor AC",
                                   "Radiador",
                                   "Bomba de água",
                                   "Óleo de motor",
                                   "Jante 16",
                                   "Para-choques frente",
                                   "Para-choques trás",
                                   "Capot",
                                   "Mala",
                                   "Farolim trás esquerdo",
                                   "Farolim trás direito",
                                   "Vidro porta",
                                   "Banco condutor",
                                   "Quadrante",
                                   "Centralina motor",
                                   "Turbo",
                                   "Injector",
                                   "Bomba injectora",
                                   "Volante",
                                   "Airbag condutor",
                                   "Elevador vidro",
                                   "Fechadura porta",
                                   "Pinça travão",
                                   "Disco travão",
                                   "Amortecedor",
                                   "Braço suspensão",
                                   "Manga de eixo",
                                   "Transmissão",
                                   "Embraiagem",
                                   "Radiador intercooler",
                                   "Ventilador"};
    static const QList<QStringList> cars{
        {"Renault", "Clio", "1.5 dCi"}, {"Renault", "Megane", "1.6"},         {"Peugeot", "208", "1.2"},
        {"Peugeot", "308", "1.6 HDi"},  {"Volkswagen", "Golf", "1.9 TDI"},    {"Volkswagen", "Polo", "1.4"},
        {"BMW", "320", "2.0d"},         {"Seat", "Ibiza", "1.4 TDI"},         {"Fiat", "Punto", "1.3 Multijet"},
        {"Opel", "Corsa", "1.2"},       {"Citroën", "C3", "1.4 HDi"},         {"Toyota", "Yaris", "1.0"},
        {"Ford", "Focus", "1.6 TDCi"},  {"Mercedes-Benz", "C 220", "2.2 CDI"}};
    static const QList<QString> letters{"A", "B", "C", "D", "E", "F", "G", "H", "K", "M", "R", "T"};
    const int sid = 10001 + i;
    const QStringList &car = r.pick(cars);
    const QString nm = r.pick(names);
    QJsonArray refs{QStringLiteral("%1%2%3").arg(r.range(1000, 9999)).arg(r.pick(letters)).arg(r.range(100, 999))};
    if (r.chance(0.5))
        refs.append(QStringLiteral("%1.%2.%3").arg(r.range(10, 99)).arg(r.range(100, 999)).arg(r.range(10, 99)));
    QJsonArray refsObj;
    for (int k = 0; k < refs.size(); ++k)
        refsObj.append(QJsonObject{{"c", refs.at(k)}, {"m", k == 0 ? 1 : 0}, {"cnd", r.range(1, 2)}, {"typ", r.range(1, 3)}});
    const QString loc =
        QStringLiteral("Armazém %1 / Corredor %2 / Prateleira %3").arg(r.range(1, 3)).arg(r.pick(letters)).arg(r.range(1, 40));
    QJsonArray imgs;
    const int photos = r.range(0, 3);
    for (int p = 1; p <= photos; ++p)
        imgs.append(QStringLiteral("https://cdn.example.invalid/photos/stk/%1_%2.jpg").arg(sid).arg(p));
    QJsonArray units{QJsonObject{{"qty", 1}, {"location", loc}}};
    QJsonArray attrs{QJsonObject{{"label", "Lado"}, {"value", nm.contains("esquerd") ? "Esquerdo" : "Direito"}}};
    QJsonArray dmgs;
    if (r.chance(0.2))
        dmgs.append(QJsonObject{
            {"location", "Frente"}, {"type", "Risco"}, {"description", "Dano visível na superfície"}, {"rating", r.range(1, 5)}});
    static const QList<int> avails{1, 1, 1, 1, 2, 3, 4};
    const double p1 = r.range(1500, 65000) / 100.0;
    QJsonObject o{{"sid", sid},
                  {"uid", QStringLiteral("%1").arg(uint64_t(sid) * 2654435761ULL, 32, 16, QLatin1Char('0'))},
                  {"tag", QStringLiteral("P%1").arg(sid, 7, 10, QLatin1Char('0'))},
                  {"nm", nm},
                  {"qty", r.chance(0.85) ? 1 : r.range(2, 6)},
                  {"p0", p1 * 0.4},
                  {"p1", p1},
                  {"p2", p1 * 0.9},
                  {"vat", r.range(0, 1)},
                  {"cnd", 1},
                  {"cnm", "Usado"},
                  {"stt", 1},
                  {"snm", "Em stock"},
                  {"inv", r.range(0, 1)},
                  {"act", 1},
                  {"mk", car.at(0)},
                  {"md", car.at(1)},
                  {"vr", car.at(2)},
                  {"fl", r.chance(0.6) ? "Diesel" : "Gasolina"},
                  {"yr", r.range(1998, 2023)},
                  {"mot", car.at(2)},
                  {"cc", r.range(1000, 2200)},
                  {"kw", r.range(44, 140)},
                  {"cv", r.range(60, 190)},
                  {"ec", QStringLiteral("K9K%1").arg(r.range(100, 999))},
                  {"em", car.at(0)},
                  {"loc", loc},
                  {"dsc", nm + " em bom estado, testado e verificado."},
                  {"nin", r.chance(0.3) ? QJsonValue("Verificar ligações antes de enviar.") : QJsonValue()},
                  {"nex", QJsonValue()},
                  {"refs", compact(refs)},
                  {"cat", "Carroçaria"},
                  {"vid", r.chance(0.9) ? QJsonValue(5001 + r.range(0, 49999)) : QJsonValue()},
                  {"wt", r.range(1, 250) / 10.0},
                  {"lx", r.range(50, 1200)},
                  {"wx", r.range(50, 900)},
                  {"hx", r.range(20, 600)},
                  {"img", imgs.isEmpty() ? QJsonValue("") : imgs.at(0)},
                  {"imgs", compact(imgs)},
                  {"vids", "[]"},
                  {"dmgs", compact(dmgs)},
                  {"attrs", compact(attrs)},
                  {"refs_obj", compact(refsObj)},
                  {"units", compact(units)},
                  {"avail", r.chance(0.03) ? QJsonValue() : QJsonValue(r.pick(avails))},
                  {"del", 0},
                  {"c_at", "2024-03-01T10:00:00.000Z"},
                  {"u_at",
                   QStringLiteral("2025-01-01T00:00:00.000Z").left(11)
                       + QStringLiteral("%1:%2:%3.000Z")
                             .arg(i / 3600 % 24, 2, 10, QLatin1Char('0'))
                             .arg(i / 60 % 60, 2, 10, QLatin1Char('0'))
                             .arg(i % 60, 2, 10, QLatin1Char('0'))}};
    // Spread the change times over days so every part has its own.
    o["u_at"] = QStringLiteral("2025-%1-%2T%3.000Z")
                    .arg(1 + i / (86400 * 28) % 12, 2, 10, QLatin1Char('0'))
                    .arg(1 + i / 86400 % 28, 2, 10, QLatin1Char('0'))
                    .arg(QStringLiteral("%1:%2:%3")
                             .arg(i / 3600 % 24, 2, 10, QLatin1Char('0'))
                             .arg(i / 60 % 60, 2, 10, QLatin1Char('0'))
                             .arg(i % 60, 2, 10, QLatin1Char('0')));
    return o;
}

// Vehicle i (vid 5001 + i, tag "V" and six digits): plates "AA-00-AA" style, 17-letter VINs,
// the three states spread over 1 to 3 (a few without), 4 parks of 20 shelves, about 60 % with
// dismantled parts, every change time its own.
inline QJsonObject makeYardVehicle(int i, Rng &r)
{
    static const QList<QStringList> cars{
        {"Renault", "Clio", "1.5 dCi"}, {"Renault", "Megane", "1.6"},         {"Peugeot", "208", "1.2"},
        {"Peugeot", "308", "1.6 HDi"},  {"Volkswagen", "Golf", "1.9 TDI"},    {"Volkswagen", "Polo", "1.4"},
        {"BMW", "320", "2.0d"},         {"Seat", "Ibiza", "1.4 TDI"},         {"Fiat", "Punto", "1.3 Multijet"},
        {"Opel", "Corsa", "1.2"},       {"Citroën", "C3", "1.4 HDi"},         {"Toyota", "Yaris", "1.0"},
        {"Ford", "Focus", "1.6 TDCi"},  {"Mercedes-Benz", "C 220", "2.2 CDI"}};
    static const QList<QString> letters{"A", "B", "C", "D", "E", "F", "G", "H", "J", "K",
                                        "L", "M", "N", "P", "R", "S", "T", "V", "X", "Z"};
    static const QStringList inv{"Em Parque", "Pendente", "Resíduo"};
    static const QStringList dep{"Por despoluir", "Em despoluição", "Despoluído"};
    static const QStringList dis{"Por desmantelar", "Em desmantelamento", "Desmantelado"};
    const int vid = 5001 + i;
    const QStringList &car = r.pick(cars);
    const int yr = r.range(1998, 2023);
    const QString plate = QStringLiteral("%1%2-%3-%4%5")
                              .arg(r.pick(letters), r.pick(letters))
                              .arg(r.range(10, 99))
                              .arg(r.pick(letters), r.pick(letters));
    QString vin;
    static const QString vinChars = QStringLiteral("ABCDEFGHJKLMNPRSTUVWXYZ0123456789");
    for (int k = 0; k < 17; ++k)
        vin += vinChars.at(r.range(0, int(vinChars.size()) - 1));
    auto state = [&r](const QStringList &labels, QJsonObject &o, const char *code, const char *label) {
        if (r.chance(0.03))
            return; // not set
        const int c = r.range(1, 3);
        o[QString::fromLatin1(code)] = c;
        o[QString::fromLatin1(label)] = labels.at(c - 1);
    };
    const QString park = QStringLiteral("Parque %1").arg(QChar(u'A' + r.range(0, 3)));
    const QString shelf = QStringLiteral("Fila %1").arg(r.range(1, 20));
    QJsonArray imgs;
    const int photos = r.range(0, 4);
    for (int p = 1; p <= photos; ++p)
        imgs.append(QStringLiteral("https://cdn.example.invalid/photos/veh/%1_%2.jpg").arg(vid).arg(p));
    QJsonObject o{{"vid", vid},
                  {"uid", QStringLiteral("%1").arg(uint64_t(vid) * 2654435761ULL, 32, 16, QLatin1Char('0'))},
                  {"tag", QStringLiteral("V%1").arg(vid, 6, 10, QLatin1Char('0'))},
                  {"plate", plate},
                  {"vin", vin},
                  {"mk", car.at(0)},
                  {"md", car.at(1)},
                  {"vr", car.at(2)},
                  {"fl", r.chance(0.6) ? "Diesel" : "Gasolina"},
                  {"yr", yr},
                  {"kms", QString::number(r.range(20, 380) * 1000)},
                  {"col", "Cinzento"},
                  {"mot", car.at(2)},
                  {"eng", QStringLiteral("%1 cc").arg(r.range(1000, 2200))},
                  {"ec", QStringLiteral("K9K%1").arg(r.range(100, 999))},
                  {"drs", 5},
                  {"cyl", 4},
                  {"park", park},
                  {"shelf", shelf},
                  {"loc", QStringLiteral("Armazém 1 / %1 / %2").arg(park, shelf)},
                  {"cat", "Ligeiro de passageiros"},
                  {"cert", QStringLiteral("CD-%1-%2").arg(yr).arg(r.range(1, 99999), 5, 10, QLatin1Char('0'))},
                  {"arr_at", "2024-06-01"},
                  {"img", imgs.isEmpty() ? QJsonValue("") : imgs.at(0)},
                  {"imgs", compact(imgs)},
                  {"vids", "[]"},
                  {"parts_count", r.chance(0.6) ? r.range(1, 40) : 0},
                  {"del", 0},
                  {"c_at", "2024-06-01T10:00:00.000Z"},
                  {"vtype", "Ligeiro"},
                  {"proc_type", r.range(1, 3)},
                  {"prov", "Particular"},
                  {"gross_w", QString::number(r.range(1500, 2600))},
                  {"tare", QString::number(r.range(950, 1700))},
                  {"int_ref", QStringLiteral("INT-%1").arg(vid, 6, 10, QLatin1Char('0'))},
                  {"steer", 1},
                  {"brand", car.at(0).toUpper()},
                  {"booklet", car.at(1).toUpper()},
                  {"owner_name", "Ana Silva"},
                  {"owner_nif", QString::number(200000000 + r.range(0, 99999999))},
                  {"owner_email", "ana.silva@exemplo.pt"},
                  {"owner_phone", "+351 912 345 678"}};
    state(inv, o, "inv", "inv_lbl");
    state(dep, o, "dep", "dep_lbl");
    state(dis, o, "dis", "dis_lbl");
    o["u_at"] = QStringLiteral("2025-%1-%2T%3.000Z")
                    .arg(1 + i / (86400 * 28) % 12, 2, 10, QLatin1Char('0'))
                    .arg(1 + i / 86400 % 28, 2, 10, QLatin1Char('0'))
                    .arg(QStringLiteral("%1:%2:%3")
                             .arg(i / 3600 % 24, 2, 10, QLatin1Char('0'))
                             .arg(i / 60 % 60, 2, 10, QLatin1Char('0'))
                             .arg(i % 60, 2, 10, QLatin1Char('0')));
    return o;
}

} // namespace qv::bench
