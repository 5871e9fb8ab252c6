#include "rendering/printer_detect.h"

#include "rendering/ppd_reader.h"

namespace qv {

namespace {

const QStringList &zebraTokens()
{
    static const QStringList t = {
        QStringLiteral("zebra"), QStringLiteral("zdesigner"), QStringLiteral(" zd"), QStringLiteral(" zt"),
        QStringLiteral(" zq"), QStringLiteral(" zm"), QStringLiteral(" zp"), QStringLiteral("godex"),
        QStringLiteral("tsc"), QStringLiteral("4barcode"), QStringLiteral("idprt"), QStringLiteral("rongta"),
        QStringLiteral("zjiang"), QStringLiteral("wansen"), QStringLiteral("xprinter"), QStringLiteral("tspl"),
        QStringLiteral("zpl")};
    return t;
}

const QStringList &brotherTokens()
{
    static const QStringList t = {
        QStringLiteral("brother"), QStringLiteral(" ql-"), QStringLiteral("ql_"), QStringLiteral(" td-"),
        QStringLiteral("td_"), QStringLiteral(" pt-"), QStringLiteral("pt_"), QStringLiteral(" tj-"),
        QStringLiteral("p-touch"), QStringLiteral("ptouch")};
    return t;
}

// "tsc" (the TSC brand) must begin a word: inside a word it is mostly "PostScript", which the
// description of every PostScript printer carries.
bool containsToken(const QString &lower, const QString &token)
{
    if (token != u"tsc")
        return lower.contains(token);
    for (qsizetype at = lower.indexOf(token); at >= 0; at = lower.indexOf(token, at + 1)) {
        if (at == 0 || !lower.at(at - 1).isLetter())
            return true;
    }
    return false;
}

} // namespace

QString printerKindText(PrinterKind kind)
{
    switch (kind) {
    case PrinterKind::brother:
        return QStringLiteral("PrinterKind.brother");
    case PrinterKind::zebra:
        return QStringLiteral("PrinterKind.zebra");
    case PrinterKind::generic:
        break;
    }
    return QStringLiteral("PrinterKind.generic");
}

QHash<QString, PrinterKind> &PrinterDetect::cache()
{
    static QHash<QString, PrinterKind> c;
    return c;
}

void PrinterDetect::invalidate()
{
    cache().clear();
}

PrinterKind PrinterDetect::detectFromText(const QString &text)
{
    const QString lower = text.toLower();
    for (const QString &t : zebraTokens())
        if (containsToken(lower, t))
            return PrinterKind::zebra;
    for (const QString &t : brotherTokens())
        if (lower.contains(t))
            return PrinterKind::brother;
    return PrinterKind::generic;
}

std::optional<PrinterKind> PrinterDetect::detectFromPpd(const QString &queue)
{
    const auto info = PpdReader::read(queue);
    if (!info)
        return std::nullopt;
    const QString joined = info->manufacturer.value_or(QString()) + u' ' + info->modelName.value_or(QString())
                           + u' ' + info->nickName.value_or(QString());
    return detectFromText(joined);
}

QCoro::Task<PrinterKind> PrinterDetect::detect(QString queue, std::optional<QString> description,
                                               std::optional<QString> model)
{
    if (queue.isEmpty())
        co_return PrinterKind::generic;
    if (auto it = cache().constFind(queue); it != cache().constEnd())
        co_return it.value();
    PrinterKind kind;
    if (auto fromPpd = detectFromPpd(queue))
        kind = *fromPpd;
    else
        kind = detectFromText(queue + u' ' + description.value_or(QString()) + u' ' + model.value_or(QString()));
    cache().insert(queue, kind);
    co_return kind;
}

QCoro::Task<QList<std::pair<QString, PrinterKind>>>
PrinterDetect::detectAll(QStringList queues, QHash<QString, QString> descriptions, QHash<QString, QString> models)
{
    QList<std::pair<QString, PrinterKind>> out;
    for (const QString &q : queues) {
        std::optional<QString> d, m;
        if (auto it = descriptions.constFind(q); it != descriptions.constEnd())
            d = it.value();
        if (auto it = models.constFind(q); it != models.constEnd())
            m = it.value();
        out.append({q, co_await detect(q, d, m)});
    }
    co_return out;
}

} // namespace qv
