#pragma once

#include "rendering/template_payload.h"

#include <QJsonObject>

#include <optional>

namespace qv {

// Turns the payload of older platform versions ("labels" + "printer_type", no template) into
// a TemplatePayload with a fixed layout for one of three label sizes, so legacy labels go
// through the same renderers as template labels.
class LegacyTemplateAdapter
{
public:
    // "labels" present and "template" absent.
    static bool isLegacy(const QJsonObject &json);
    // Nothing when the object is not legacy or its "labels" is not an object.
    static std::optional<TemplatePayload> adapt(const QJsonObject &json);
    // The generated layout for a label of widthMm × heightMm ({"canvas_mode": "absolute", ...}).
    static QJsonObject legacyLayoutJson(double widthMm, double heightMm);
};

} // namespace qv
