/*
 * Builds part and vehicle records from single result rows, reading plain columns through a
 * ColumnReader and passing JSON columns on to the list helpers. Those helpers differ in
 * strictness: text and object lists skip elements of the wrong kind, while units and references
 * give up the whole list. Columns read with value_or get a fixed default when they have no value;
 * the others are handed to the record as the reader returns them.
 */
#include "data/local/row_decoders.h"

#include "data/local/column_reader.h"
#include "utils/json_reader.h"

#include <QJsonDocument>

namespace qv {

namespace {

// Gives an attribute value of any JSON type a text form, so that mixed values fit one string map.
// Null becomes a null string, true becomes "true", and arrays and objects become compact JSON such
// as [1,2].
QString textForm(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return QString();
    case QJsonValue::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double:
        // Below 9.0e15 a double still holds each whole number exactly, so 3.0 can be written as
        // "3". Larger and fractional numbers take the 17-digit form, which is enough to read the
        // same double back, though 0.1 then shows as 0.10000000000000001.
        if (json::isInteger(v) && std::abs(v.toDouble()) < 9.0e15)
            return QString::number(v.toInteger());
        return QString::number(v.toDouble(), 'g', 17);
    case QJsonValue::String:
        return v.toString();
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    }
    return QString();
}

QList<QJsonObject> objectList(const QJsonArray &array)
{
    QList<QJsonObject> out;
    for (const QJsonValue &v : array) {
        // Other elements are dropped without affecting their neighbours, so the result can be
        // shorter than the array and positions need not correspond.
        if (v.isObject())
            out << v.toObject();
    }
    return out;
}

} // namespace

QStringList jsonTextList(const QJsonArray &array)
{
    QStringList out;
    for (const QJsonValue &v : array) {
        if (v.isString())
            out << v.toString();
    }
    return out;
}

// All or nothing: one element that is not an object, or one JsonTypeError while reading a field,
// empties the result even if earlier units were already decoded. Callers therefore cannot tell a
// malformed array from an empty one.
QList<PartUnit> decodeUnits(const QJsonArray &array)
{
    QList<PartUnit> out;
    try {
        for (const QJsonValue &v : array) {
            if (!v.isObject())
                return {};
            const QJsonObject o = v.toObject();
            PartUnit u;
            u.qty = json::optNumber(o, QStringLiteral("qty"));
            // A missing location becomes an empty text and the unit is still kept, unlike a
            // reference without a code.
            u.location = json::optString(o, QStringLiteral("location")).value_or(QString()).trimmed();
            out << u;
        }
    } catch (const JsonTypeError &) {
        return {};
    }
    return out;
}

// Follows the all-or-nothing rule of decodeUnits for malformed elements, but a well-formed
// reference with a blank code is left out alone. For example, codes " A1 " and "  " give one
// reference, "A1".
QList<PartReference> decodeReferences(const QJsonArray &array)
{
    QList<PartReference> out;
    try {
        for (const QJsonValue &v : array) {
            if (!v.isObject())
                return {};
            const QJsonObject o = v.toObject();
            PartReference r;
            r.code = json::optString(o, QStringLiteral("c")).value_or(QString()).trimmed();
            // Only the number 1 marks a main reference; a missing value or any other number leaves
            // it false.
            r.is_main = json::optInt(o, QStringLiteral("m")).value_or(0) == 1;
            r.cnd = json::optInt(o, QStringLiteral("cnd"));
            r.typ = json::optInt(o, QStringLiteral("typ"));
            if (!r.code.isEmpty())
                out << r;
        }
    } catch (const JsonTypeError &) {
        return {};
    }
    return out;
}

PartRow decodePartRow(const ResultSet::Row &row)
{
    const ColumnReader c(row, "qv_l_stk");
    PartRow p;
    // A missing sid reads as 0, so 0 cannot be told apart from a stored 0 after decoding.
    p.sid = c.integer("sid").value_or(0);
    p.tag = c.text("tag");
    p.nm = c.text("nm");
    p.qty = c.real("qty").value_or(0);
    p.p0 = c.real("p0").value_or(0);
    p.p1 = c.real("p1").value_or(0);
    p.p2 = c.real("p2").value_or(0);
    p.vat = c.integer("vat").value_or(0) == 1;
    p.cnm = c.text("cnm");
    p.snm = c.text("snm");
    p.act = c.integer("act").value_or(0) == 1;
    p.mk = c.text("mk");
    p.md = c.text("md");
    p.vr = c.text("vr");
    p.fl = c.text("fl");
    // No default is applied here, so a missing year is not turned into a year 0; cc, kw, cv and
    // the measures below are treated the same way.
    p.yr = c.integer("yr");
    p.mot = c.text("mot");
    p.cc = c.integer("cc");
    p.kw = c.real("kw");
    p.cv = c.real("cv");
    p.ec = c.text("ec");
    p.em = c.text("em");
    p.loc = c.text("loc");
    p.dsc = c.text("dsc");
    p.nin = c.text("nin");
    p.nex = c.text("nex");
    p.refs = jsonTextList(c.jsonArray("refs"));
    p.refs_obj = decodeReferences(c.jsonArray("refs_obj"));
    p.units = decodeUnits(c.jsonArray("units"));
    p.vid = c.integer("vid");
    p.wt = c.real("wt");
    p.lx = c.real("lx");
    p.wx = c.real("wx");
    p.hx = c.real("hx");
    p.img = c.nonBlankText("img");
    p.imgs = jsonTextList(c.jsonArray("imgs"));
    p.vids = jsonTextList(c.jsonArray("vids"));
    p.dmgs = objectList(c.jsonArray("dmgs"));
    // Each attribute object becomes its own map, so equal keys in different objects do not
    // overwrite each other. {"a":1,"b":null} gives "1" for a and a null string for b, with the key
    // b kept.
    for (const QJsonObject &o : objectList(c.jsonArray("attrs"))) {
        QMap<QString, QString> m;
        for (auto it = o.begin(); it != o.end(); ++it)
            m.insert(it.key(), textForm(it.value()));
        p.attrs << m;
    }
    // A missing availability counts as 1, not 0 as for the other defaulted numbers.
    p.avail = int(c.integer("avail").value_or(1));
    p.u_at = c.dateTime("u_at");
    return p;
}

VehicleRow decodeVehicleRow(const ResultSet::Row &row)
{
    const ColumnReader c(row, "qv_l_veh");
    VehicleRow v;
    v.vid = c.integer("vid").value_or(0);
    v.tag = c.text("tag");
    v.plate = c.text("plate");
    v.vin = c.text("vin");
    v.mk = c.text("mk");
    v.md = c.text("md");
    v.vr = c.text("vr");
    v.fl = c.text("fl");
    v.yr = c.integer("yr");
    v.kms = c.text("kms");
    v.col = c.text("col");
    v.mot = c.text("mot");
    v.eng = c.text("eng");
    v.ec = c.text("ec");
    v.drs = c.integer("drs");
    v.cyl = c.integer("cyl");
    v.inv = c.integer("inv");
    v.inv_lbl = c.text("inv_lbl");
    v.dep = c.integer("dep");
    v.dep_lbl = c.text("dep_lbl");
    v.dis = c.integer("dis");
    v.dis_lbl = c.text("dis_lbl");
    v.park = c.text("park");
    v.shelf = c.text("shelf");
    v.loc = c.text("loc");
    v.cat = c.text("cat");
    v.cert = c.text("cert");
    v.arr_at = c.dateTime("arr_at");
    v.ps_at = c.dateTime("ps_at");
    v.pe_at = c.dateTime("pe_at");
    v.neut_at = c.dateTime("neut_at");
    v.dec_at = c.dateTime("dec_at");
    v.img = c.nonBlankText("img");
    v.imgs = jsonTextList(c.jsonArray("imgs"));
    // The count falls back to 0, whereas the coded columns above, such as inv, dep and dis, stay
    // without a default so that a missing code is not mistaken for code 0.
    v.parts_count = c.integer("parts_count").value_or(0);
    v.u_at = c.dateTime("u_at");
    v.vtype = c.text("vtype");
    v.proc_type = c.integer("proc_type");
    v.prov = c.text("prov");
    v.gross_w = c.text("gross_w");
    v.tare = c.text("tare");
    v.int_ref = c.text("int_ref");
    v.ext_ref = c.text("ext_ref");
    v.exp_val = c.text("exp_val");
    v.steer = c.integer("steer");
    v.brand = c.text("brand");
    v.booklet = c.text("booklet");
    v.approval = c.text("approval");
    v.owner_name = c.text("owner_name");
    v.owner_nif = c.text("owner_nif");
    v.owner_email = c.text("owner_email");
    v.owner_phone = c.text("owner_phone");
    return v;
}

} // namespace qv
