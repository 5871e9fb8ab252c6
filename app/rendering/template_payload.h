#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace qv {

// The header of a label template: size, printer resolution, engine and layout.
struct TemplateInfo
{
    std::optional<QString> name;
    std::optional<double> widthMm;
    std::optional<double> heightMm;
    int dpi = 203;
    QString engine = QStringLiteral("pdf"); // lower case: "pdf", "zpl" or "brother_raster"
    // The layout: "canvas_mode" and "elements" (see template_elements.h).
    std::optional<QJsonObject> layoutJson;

    // Never throws: wrong kinds and unparsable numbers read as absent, dpi falls back to 203.
    static TemplateInfo fromJson(const QJsonObject &json);
};

// One label's print payload: the template header, the company logo address and the field
// values that the layout's elements name. Built once per print attempt, never changed.
struct TemplatePayload
{
    // "template" of the payload; null when it has none (named so because `template` is a
    // keyword here).
    std::optional<TemplateInfo> templateInfo;
    std::optional<QString> companyLogoUrl;
    QJsonObject fields;

    // Nothing only for the legacy shape ("labels" present, "template" absent); see
    // LegacyTemplateAdapter. Every other object yields a payload, usable template or not.
    static std::optional<TemplatePayload> tryParse(const QJsonObject &json);
};

} // namespace qv
