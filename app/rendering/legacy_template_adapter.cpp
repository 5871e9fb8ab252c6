/*
 * Recognises old-style label payloads and gives them a generated layout. adapt() chooses a label
 * size from the printer type, has legacyLayoutJson() compute the elements for it, and passes the
 * "labels" object through unchanged as the fields. The layout is a stack of rows whose heights are
 * fixed shares of the label height, with a barcode at the bottom, and font sizes follow the label
 * width.
 */
#include "rendering/legacy_template_adapter.h"

#include "utils/json_text_form.h"

#include <QJsonArray>

namespace qv {

bool LegacyTemplateAdapter::isLegacy(const QJsonObject &json) { return json.contains(u"labels") && !json.contains(u"template"); }

std::optional<TemplatePayload> LegacyTemplateAdapter::adapt(const QJsonObject &json)
{
    if (!isLegacy(json))
        return std::nullopt;
    const QJsonValue labels = json.value(u"labels");
    if (!labels.isObject())
        return std::nullopt;

    // Matching ignores case, and a missing or unknown type keeps the 62 × 110 size: "Z" gives 100
    // × 150 and the name "Legacy Z".
    const QString type = jsonTextForm(json.value(u"printer_type")).value_or(QStringLiteral("b1")).toLower();
    double width = 62;
    double height = 110;
    if (type == u"z" || type == u"zebra") {
        width = 100;
        height = 150;
    } else if (type == u"b2") {
        width = 50;
        height = 60;
    }

    TemplateInfo info;
    info.name = QStringLiteral("Legacy ") + type.toUpper();
    info.widthMm = width;
    info.heightMm = height;
    info.dpi = 203;
    info.engine = QStringLiteral("pdf");
    info.layoutJson = legacyLayoutJson(width, height);

    TemplatePayload payload;
    payload.templateInfo = info;
    payload.fields = labels.toObject();
    return payload;
}

namespace {

struct RowOptions
{
    double fontL = 6.5;
    // Empty means the right field uses fontL.
    std::optional<double> fontR;
    double leftFlex = 0.65;
    bool boldL = true;
    bool boldR = true;
};

} // namespace

QJsonObject LegacyTemplateAdapter::legacyLayoutJson(double W, double H)
{
    const double x0 = 1.5;
    double y = 1.5;
    const double IW = W - 3;
    // The heights add up exactly: five rows of E and two of M make R, and R + D fills the label
    // inside its 1.5 mm margins. For H = 110, D = 19.26, R = 87.74, E = 14.04 and M = 8.77, so the
    // barcode starts at 89.24 and ends at 108.5. Adding or resizing a row means rebalancing these
    // shares.
    const double D = 0.18 * (H - 3);
    const double R = H - 3 - D;
    const double E = 0.16 * R;
    const double M = 0.1 * R;
    const double S = W / 62;

    QJsonArray elements;

    // Reads the running y by reference, so an element has to be built before y moves on to the
    // next row.
    auto textElement = [&](const QString &field, double x, double w, double h, double font, bool bold, const QString &align,
                           int maxLines, bool hideIfEmpty) {
        QJsonObject e;
        e.insert(u"type", u"text"_qs);
        e.insert(u"field", field);
        e.insert(u"x", x);
        e.insert(u"y", y);
        e.insert(u"w", w);
        e.insert(u"h", h);
        e.insert(u"font_size", font);
        e.insert(u"bold", bold);
        e.insert(u"align", align);
        e.insert(u"max_lines", maxLines);
        e.insert(u"hide_if_empty", hideIfEmpty);
        return e;
    };

    auto textRow = [&](const QString &fieldLeft, const std::optional<QString> &fieldRight, double rowH, RowOptions o) {
        // With W = 62 (IW = 59) and leftFlex 0.65, the left field is 38.35 wide and the right one
        // starts at 39.85 with 20.65. Without a right field the left one takes the whole row.
        const double leftW = fieldRight ? IW * o.leftFlex : IW;
        elements.append(textElement(fieldLeft, x0, leftW, rowH, o.fontL, o.boldL, u"left"_qs, 3, false));
        if (fieldRight) {
            elements.append(textElement(*fieldRight, x0 + IW * o.leftFlex, (1 - o.leftFlex) * IW, rowH, o.fontR.value_or(o.fontL),
                                        o.boldR, u"left"_qs, 3, false));
        }
        y += rowH;
    };

    textRow(u"part_name"_qs, u"part_price"_qs, E, {.fontL = 8 * S - 1, .fontR = 6.5 * S});
    textRow(u"vehicle_model_name"_qs, u"vehicle_year"_qs, E, {.fontL = 6.5 * S});
    textRow(u"vehicle_variants_name"_qs, u"vehicle_engine"_qs, E, {.fontL = 5.5 * S, .boldL = false});
    textRow(u"state"_qs, u"condition"_qs, M, {.fontL = 5.5 * S, .leftFlex = 0.5});

    // Built outside textRow because it needs two extra keys, so y is advanced by hand. The advance
    // does not depend on hide_if_empty: the rows below keep their place even when this text is
    // hidden.
    QJsonObject refs = textElement(u"reference_codes"_qs, 1.5, IW, M, 5.5 * S, false, u"center"_qs, 2, true);
    refs.insert(u"separator", u" | "_qs);
    refs.insert(u"max_items", 6);
    elements.append(refs);
    y += M;

    elements.append(textElement(u"part_description"_qs, 1.5, IW, E, 5.5 * S, false, u"center"_qs, 3, true));
    y += E;

    textRow(u"location"_qs, u"quantity"_qs, E, {.fontL = 6.5 * S, .leftFlex = 0.6});

    QJsonObject barcode;
    barcode.insert(u"type", u"barcode"_qs);
    barcode.insert(u"field", u"parts_internal_id"_qs);
    barcode.insert(u"symbology", u"CODE128"_qs);
    // Centred at 80 % of the inner width: for W = 62, x = 7.4 and w = 47.2.
    barcode.insert(u"x", 0.1 * IW + 1.5);
    barcode.insert(u"y", y);
    barcode.insert(u"w", 0.8 * IW);
    barcode.insert(u"h", D);
    elements.append(barcode);

    QJsonObject layout;
    layout.insert(u"canvas_mode", u"absolute"_qs);
    layout.insert(u"elements", elements);
    return layout;
}

} // namespace qv
