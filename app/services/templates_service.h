#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace qv {

class QuorvelRepository;

// One label template of the company, as the templates list gives it. Immutable.
struct PrintTemplateListItem
{
    QString id;
    QString name;
    std::optional<QString> description;
    QString entityType = QStringLiteral("part");
    bool isSystem = false;
    double widthMm = 0;
    double heightMm = 0;
    int dpi = 203;
    QString engine = QStringLiteral("pdf");
    int elementCount = 0;
    bool isDefaultPart = false;
    bool isDefaultVehicle = false;

    // Texts take any JSON value in its text form; flags are true only for the literal true.
    // "width_mm", "height_mm", "dpi" and "element_count" must be numbers when present (absent
    // or null take the default): any other value throws JsonTypeError. "dpi" and
    // "element_count" drop the fraction and clamp to the integer range.
    static PrintTemplateListItem fromJson(const QJsonObject &json);

    // The default template of its own entity type ("part" or "vehicle").
    bool isCurrentDefault() const;
};

// The templates list and the default template per entity type, through the platform.
class TemplatesService
{
public:
    // POST "/templates/list" with the common parameters. Objects of data.templates become
    // items in order; a reply of another shape gives no items. A reply whose "status" is
    // present and not 200 fails with its "message". Transport failures pass through.
    static QCoro::Task<QList<PrintTemplateListItem>> list();
    // POST "/templates/set-default" with the common parameters, "template_id" (always a text)
    // and "entity_type". Fails unless the reply's envelope says success.
    static QCoro::Task<void> setDefault(QString entityType, QString templateId);

    // The items of a list reply's body text (what list() does with it).
    static QList<PrintTemplateListItem> parseList(const QString &body);

    // Tests: the repository to use instead of the registered one (nullptr: the registered one).
    static void setRepositoryForTests(QuorvelRepository *repository);

private:
    static QuorvelRepository &repo();
};

} // namespace qv
