#include "rendering/template_elements.h"

#include "rendering/template_payload.h"
#include "utils/json_reader.h"
#include "utils/json_text_form.h"
#include "utils/size_text.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace qv {

QList<QJsonObject> TemplateElements::elements(const QJsonObject &layout)
{
    QList<QJsonObject> out;
    const QJsonValue list = layout.value(u"elements");
    if (!list.isArray())
        return out;
    const QJsonArray array = list.toArray();
    if (array.size() > kMaxElements) {
        const auto objects = std::count_if(array.begin(), array.end(), [](const QJsonValue &v) { return v.isObject(); });
        if (objects > kMaxElements)
            throw std::runtime_error(QStringLiteral("The label has %1 elements; at most %2 can be drawn.")
                                         .arg(objects)
                                         .arg(kMaxElements)
                                         .toStdString());
    }
    out.reserve(array.size());
    for (const QJsonValue &entry : array) {
        if (entry.isObject())
            out.append(entry.toObject());
    }
    return out;
}

bool TemplateElements::isRelativeLayout(const QJsonObject &layout)
{
    return jsonTextForm(layout.value(u"canvas_mode")) == u"relative"_qs;
}

QList<QJsonObject> TemplateElements::normaliseElements(const QJsonObject &layout, double width, double height, FontRel fontRel)
{
    QList<QJsonObject> out = elements(layout);
    const bool relative = isRelativeLayout(layout);
    const double smaller = std::min(width, height);
    auto fraction = [](const QJsonValue &v) { return std::clamp(asNum(v), 0.0, 1.0); };
    for (QJsonObject &e : out) {
        if (relative || isTrue(e.value(u"rel"))) {
            e.insert(u"x", fraction(e.value(u"x")) * width);
            e.insert(u"y", fraction(e.value(u"y")) * height);
            e.insert(u"w", fraction(e.value(u"w")) * width);
            e.insert(u"h", fraction(e.value(u"h")) * height);
        }
        if (isTrue(e.value(u"font_rel"))) {
            const double f = fraction(e.value(u"font_size"));
            if (f > 0) {
                const double mm = f * smaller;
                e.insert(u"font_size", fontRel == FontRel::Points ? mm / kMmPerPoint : mm);
            }
        }
    }
    return out;
}

void TemplateElements::clampFontSizes(QList<QJsonObject> &elements, double maxPt)
{
    const double limit = std::min(maxPt, kMaxFontPt);
    for (QJsonObject &e : elements) {
        const QJsonValue size = e.value(u"font_size");
        if (size.isDouble() && size.toDouble() > limit)
            e.insert(u"font_size", limit);
    }
}

std::optional<double> TemplateElements::number(const QJsonObject &element, const QString &key)
{
    return json::optNumber(element, key);
}

std::optional<QString> TemplateElements::text(const QJsonObject &element, const QString &key)
{
    return jsonTextForm(element.value(key));
}

namespace {

// A count key of kind number: its integer part; negative values are refused.
std::optional<qint64> countKey(const QJsonObject &element, const QString &key)
{
    const auto n = TemplateElements::number(element, key);
    if (!n)
        return std::nullopt;
    if (*n < 0)
        throw std::range_error(QStringLiteral("\"%1\" must not be negative: %2").arg(key, realNumberText(*n)).toStdString());
    return qint64(std::min(std::floor(*n), 1e15));
}

} // namespace

QString TemplateElements::resolveText(const QJsonObject &element, const QJsonObject &fields)
{
    std::optional<QString> name = text(element, u"field"_qs);
    if (!name)
        name = text(element, u"computed"_qs);
    if (!name)
        return QString();

    const QJsonValue value = fields.value(*name);
    QString out;
    if (value.isArray()) {
        QJsonArray items = value.toArray();
        if (items.size() > kMaxListItems)
            throw std::runtime_error(QStringLiteral("The field \"%1\" has %2 items; at most %3 can be shown.")
                                         .arg(*name)
                                         .arg(items.size())
                                         .arg(kMaxListItems)
                                         .toStdString());
        if (const auto maxItems = countKey(element, u"max_items"_qs); maxItems && *maxItems < items.size()) {
            while (items.size() > *maxItems)
                items.removeLast();
        }
        const QString separator = text(element, u"separator"_qs).value_or(QStringLiteral(" | "));
        QStringList parts;
        parts.reserve(items.size());
        for (const QJsonValue &item : std::as_const(items))
            parts << jsonTextOrEmpty(item);
        out = parts.join(separator);
    } else {
        out = jsonTextOrEmpty(value);
    }
    if (out.isEmpty())
        return out;

    out = text(element, u"prefix"_qs).value_or(QString()) + out + text(element, u"suffix"_qs).value_or(QString());
    if (const auto maxChars = countKey(element, u"max_chars"_qs); maxChars && *maxChars < out.size())
        out.truncate(int(*maxChars));
    if (out.size() > kMaxTextChars)
        throw std::runtime_error(QStringLiteral("The text of the field \"%1\" has %2 characters; at most %3 can be drawn.")
                                     .arg(*name)
                                     .arg(out.size())
                                     .arg(kMaxTextChars)
                                     .toStdString());
    return out;
}

std::optional<QColor> TemplateElements::parseHex(const QJsonValue &value)
{
    const std::optional<QString> raw = jsonTextForm(value);
    if (!raw || raw->isEmpty())
        return std::nullopt;
    QString hex = raw->trimmed();
    if (hex.startsWith(u'#'))
        hex.remove(0, 1);
    if (hex.size() == 3) {
        QString doubled;
        for (QChar c : std::as_const(hex))
            doubled += QString(2, c);
        hex = doubled;
    }
    if (hex.size() == 6)
        hex.prepend(u"FF"_qs);
    if (hex.size() != 8)
        return std::nullopt;
    for (QChar c : std::as_const(hex)) {
        if (!std::isxdigit(c.unicode() < 128 ? int(c.unicode()) : 0))
            return std::nullopt;
    }
    bool ok = false;
    const quint32 argb = hex.toUInt(&ok, 16);
    if (!ok)
        return std::nullopt;
    return QColor::fromRgb(int((argb >> 16) & 0xff), int((argb >> 8) & 0xff), int(argb & 0xff), int(argb >> 24));
}

double TemplateElements::asNum(const QJsonValue &value)
{
    if (value.isDouble()) {
        const double d = value.toDouble();
        return std::isfinite(d) ? d : 0.0;
    }
    if (value.isString())
        return parseDecimal(value.toString()).value_or(0.0);
    return 0.0;
}

void TemplateElements::requirePositive(std::optional<double> v, const char *what)
{
    if (v && (!std::isfinite(*v) || *v <= 0))
        throw std::runtime_error(
            QStringLiteral("Label %1 must be above 0 (got %2).").arg(QLatin1String(what), readableSize(*v)).toStdString());
}

TemplateElements::LabelSize TemplateElements::checkedLabelSize(const TemplatePayload &payload, bool rotate90)
{
    const auto &tmpl = payload.templateInfo;
    if (!tmpl || !tmpl->widthMm || !tmpl->heightMm || !tmpl->layoutJson)
        throw std::runtime_error(missingTemplateMessage());
    const double W = *tmpl->widthMm;
    const double H = *tmpl->heightMm;
    requirePositive(W, "width");
    requirePositive(H, "height");
    return {W, H, rotate90 ? H : W, rotate90 ? W : H};
}

void TemplateElements::requireNonNegative(double v, const char *what)
{
    if (!std::isfinite(v) || v < 0)
        throw std::runtime_error(
            QStringLiteral("Label %1 must not be negative (got %2).").arg(QLatin1String(what), readableSize(v)).toStdString());
}

} // namespace qv
