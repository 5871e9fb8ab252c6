// The ZPL side of TemplateRenderer.
#include "rendering/template_renderer.h"

#include "rendering/template_elements.h"

#include <cmath>
#include <stdexcept>

namespace qv {

namespace {

using E = TemplateElements;

qint64 dots(double mm, double k) { return qint64(std::round(mm * k)); }

} // namespace

QString TemplateRenderer::escapeZplData(const QString &value)
{
    QString out = value;
    // The backslash first: it is the escape indicator itself, so data such as "AB\12" must not
    // be read as an escape sequence.
    out.replace(u'\\', u"\\5C"_qs);
    out.replace(u'^', u"\\5E"_qs);
    out.replace(u'~', u"\\7E"_qs);
    return out;
}

QString TemplateRenderer::renderZpl(const TemplatePayload &payload)
{
    const auto &tmpl = payload.templateInfo;
    if (!tmpl || !tmpl->widthMm || !tmpl->heightMm || !tmpl->layoutJson)
        throw std::runtime_error(E::missingTemplateMessage());
    const double W = *tmpl->widthMm;
    const double H = *tmpl->heightMm;
    if (!(W > 0) || !(H > 0) || !std::isfinite(W) || !std::isfinite(H))
        throw std::runtime_error("Label width and height must be above 0.");
    if (tmpl->dpi <= 0)
        throw std::runtime_error("Label resolution (dpi) must be above 0.");
    const double k = tmpl->dpi / 25.4;

    QStringList lines;
    lines << u"^XA"_qs << u"^PW"_qs + QString::number(dots(W, k)) << u"^LL"_qs + QString::number(dots(H, k))
          << u"^LH0,0"_qs << u"^CI28"_qs;

    // "font_size" is millimetres here, so a relative size becomes millimetres too.
    const QList<QJsonObject> elements = E::normaliseElements(*tmpl->layoutJson, W, H, E::FontRel::Millimetres);
    for (const QJsonObject &e : elements) {
        const qint64 X = dots(E::asNum(e.value(u"x")), k);
        const qint64 Y = dots(E::asNum(e.value(u"y")), k);
        const qint64 Wd = dots(E::asNum(e.value(u"w")), k);
        const qint64 Hd = dots(E::asNum(e.value(u"h")), k);
        const QString type = E::text(e, u"type"_qs).value_or(QString());
        if (type == u"text") {
            const QString value = E::resolveText(e, payload.fields);
            if (value.isEmpty() && E::isTrue(e.value(u"hide_if_empty")))
                continue;
            const qint64 F = dots(E::number(e, u"font_size"_qs).value_or(3.5), k);
            lines << u"^FO%1,%2^A0N,%3,%3^FB%4,4,0,L,0^FH\\^FD%5^FS"_qs.arg(X).arg(Y).arg(F).arg(Wd).arg(escapeZplData(value));
        } else if (type == u"barcode") {
            const QString value = E::resolveText(e, payload.fields);
            if (value.isEmpty())
                continue;
            lines << u"^FO%1,%2^BY2^BCN,%3,Y,N,N^FH\\^FD%4^FS"_qs.arg(X).arg(Y).arg(Hd).arg(escapeZplData(value));
        }
    }
    lines << u"^XZ"_qs;
    return lines.join(u'\n') + u'\n';
}

} // namespace qv
