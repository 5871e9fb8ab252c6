#include "rendering/template_payload.h"

#include "utils/json_text_form.h"

#include <cmath>
#include <limits>

namespace qv {

namespace {

// A number, or a text holding a decimal number.
std::optional<double> readMillimetres(const QJsonValue &v)
{
    if (v.isDouble()) {
        const double d = v.toDouble();
        return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
    }
    if (v.isString())
        return parseDecimal(v.toString());
    return std::nullopt;
}

// An integer, the integer part of a real number, or a text holding an integer.
std::optional<int> readDpi(const QJsonValue &v)
{
    if (v.isDouble()) {
        const double d = std::trunc(v.toDouble());
        if (!std::isfinite(d) || std::fabs(d) > std::numeric_limits<int>::max())
            return std::nullopt;
        return int(d);
    }
    if (v.isString()) {
        bool ok = false;
        const int n = v.toString().trimmed().toInt(&ok);
        if (ok)
            return n;
    }
    return std::nullopt;
}

} // namespace

TemplateInfo TemplateInfo::fromJson(const QJsonObject &json)
{
    TemplateInfo info;
    info.name = jsonTextForm(json.value(u"name"));
    info.widthMm = readMillimetres(json.value(u"width_mm"));
    info.heightMm = readMillimetres(json.value(u"height_mm"));
    info.dpi = readDpi(json.value(u"dpi")).value_or(203);
    if (const auto engine = jsonTextForm(json.value(u"engine")))
        info.engine = engine->toLower();
    const QJsonValue layout = json.value(u"layout_json");
    if (layout.isObject())
        info.layoutJson = layout.toObject();
    return info;
}

std::optional<TemplatePayload> TemplatePayload::tryParse(const QJsonObject &json)
{
    if (json.contains(u"labels") && !json.contains(u"template"))
        return std::nullopt;
    TemplatePayload payload;
    const QJsonValue tmpl = json.value(u"template");
    if (tmpl.isObject())
        payload.templateInfo = TemplateInfo::fromJson(tmpl.toObject());
    payload.companyLogoUrl = jsonTextForm(json.value(u"company_logo_url"));
    const QJsonValue fields = json.value(u"fields");
    if (fields.isObject())
        payload.fields = fields.toObject();
    return payload;
}

} // namespace qv
