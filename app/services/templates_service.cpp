#include "services/templates_service.h"

#include "data/network/endpoints.h"
#include "data/network/reply_envelope.h"
#include "data/repository/quorvel_repository.h"
#include "di/get_it.h"
#include "utils/json_reader.h"
#include "utils/json_text_form.h"
#include "utils/shown_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace qv {

namespace {

QuorvelRepository *g_testRepository = nullptr;

QString textOr(const QJsonObject &json, const char16_t *key, const QString &fallback)
{
    return jsonTextForm(json.value(QStringView(key))).value_or(fallback);
}

bool literalTrue(const QJsonObject &json, const char16_t *key)
{
    const QJsonValue v = json.value(QStringView(key));
    return v.isBool() && v.toBool();
}

// A whole number from a JSON number: the fraction dropped, clamped to the int range.
int wholeNumber(double value)
{
    const double t = std::trunc(value);
    if (t >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (t <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return int(t);
}

} // namespace

PrintTemplateListItem PrintTemplateListItem::fromJson(const QJsonObject &json)
{
    PrintTemplateListItem t;
    t.id = textOr(json, u"id", QString());
    // Name and description are kept as far as the templates screen shows them.
    t.name = boundedText(textOr(json, u"name", QString()), kNameTextChars);
    t.description = boundedText(jsonTextForm(json.value(u"description")), kBodyTextChars);
    t.entityType = textOr(json, u"entity_type", u"part"_qs);
    t.isSystem = literalTrue(json, u"is_system");
    t.widthMm = json::optNumber(json, u"width_mm"_qs).value_or(0);
    t.heightMm = json::optNumber(json, u"height_mm"_qs).value_or(0);
    if (const auto dpi = json::optNumber(json, u"dpi"_qs))
        t.dpi = wholeNumber(*dpi);
    t.engine = textOr(json, u"engine", u"pdf"_qs);
    if (const auto count = json::optNumber(json, u"element_count"_qs))
        t.elementCount = wholeNumber(*count);
    t.isDefaultPart = literalTrue(json, u"is_default_part");
    t.isDefaultVehicle = literalTrue(json, u"is_default_vehicle");
    return t;
}

bool PrintTemplateListItem::isCurrentDefault() const
{
    if (entityType == u"part")
        return isDefaultPart;
    if (entityType == u"vehicle")
        return isDefaultVehicle;
    return false;
}

void TemplatesService::setRepositoryForTests(QuorvelRepository *repository) { g_testRepository = repository; }

QuorvelRepository &TemplatesService::repo()
{
    if (g_testRepository)
        return *g_testRepository;
    return getIt().get<QuorvelRepository>();
}

QList<PrintTemplateListItem> TemplatesService::parseList(const QString &body)
{
    // Wrapped in a list so that a bare value (null, a number) decodes too.
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson("[" + body.toUtf8() + "]", &err);
    if (err.error != QJsonParseError::NoError || doc.array().size() != 1)
        throw std::runtime_error(
            (err.error != QJsonParseError::NoError ? err.errorString() : u"not one JSON value"_qs).toStdString());
    QList<PrintTemplateListItem> items;
    const QJsonValue top = doc.array().at(0);
    if (!top.isObject())
        return items;
    const QJsonObject reply = top.toObject();
    // A refusal tells its reason; a reply without "status" is read for its templates.
    if (reply.contains(u"status"))
        ReplyEnvelope::require(reply, u"Templates list failed"_qs);
    const QJsonValue data = reply.value(u"data");
    if (!data.isObject())
        return items;
    const QJsonValue templates = data.toObject().value(u"templates");
    if (!templates.isArray())
        return items;
    for (const QJsonValue &v : templates.toArray())
        if (v.isObject())
            items.append(PrintTemplateListItem::fromJson(v.toObject()));
    return items;
}

QCoro::Task<QList<PrintTemplateListItem>> TemplatesService::list()
{
    QuorvelRepository &repository = repo();
    const QString path = u"/templates/list"_qs;
    const QJsonObject body = Endpoints::getCommonParam();
    const QString text = co_await repository.apiCall(path, body);
    co_return parseList(text);
}

QCoro::Task<void> TemplatesService::setDefault(QString entityType, QString templateId)
{
    QuorvelRepository &repository = repo();
    const QString path = u"/templates/set-default"_qs;
    QJsonObject body = Endpoints::getCommonParam();
    body.insert(u"template_id", templateId);
    body.insert(u"entity_type", entityType);
    const QString text = co_await repository.apiCall(path, body);
    ReplyEnvelope::require(json::parseObject(text.toUtf8()).value_or(QJsonObject()), u"Set default failed"_qs);
}

} // namespace qv
