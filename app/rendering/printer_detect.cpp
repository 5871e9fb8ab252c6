#include "rendering/printer_detect.h"

#include "platform/command_runner.h"
#include "rendering/ppd_reader.h"
#include "rendering/spooler_paths.h"
#include "utils/off_thread.h"

#include <QRegularExpression>

namespace qv {

namespace {

const QStringList &zebraTokens()
{
    static const QStringList t = {QStringLiteral("zebra"),    QStringLiteral("zdesigner"), QStringLiteral(" zd"),
                                  QStringLiteral(" zt"),      QStringLiteral(" zq"),       QStringLiteral(" zm"),
                                  QStringLiteral(" zp"),      QStringLiteral("godex"),     QStringLiteral("tsc"),
                                  QStringLiteral("4barcode"), QStringLiteral("idprt"),     QStringLiteral("rongta"),
                                  QStringLiteral("zjiang"),   QStringLiteral("wansen"),    QStringLiteral("xprinter"),
                                  QStringLiteral("tspl"),     QStringLiteral("zpl")};
    return t;
}

const QStringList &brotherTokens()
{
    static const QStringList t = {QStringLiteral("brother"), QStringLiteral(" ql-"), QStringLiteral("ql_"),
                                  QStringLiteral(" td-"),    QStringLiteral("td_"),  QStringLiteral(" pt-"),
                                  QStringLiteral("pt_"),     QStringLiteral(" tj-"), QStringLiteral("p-touch"),
                                  QStringLiteral("ptouch")};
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

void PrinterDetect::invalidate() { cache().clear(); }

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

namespace {

PrinterKind kindOfPpd(const PpdInfo &info)
{
    const QString joined = info.manufacturer.value_or(QString()) + u' ' + info.modelName.value_or(QString()) + u' '
        + info.nickName.value_or(QString());
    return PrinterDetect::detectFromText(joined);
}

} // namespace

std::optional<PrinterKind> PrinterDetect::detectFromPpd(const QString &queue)
{
    const auto info = PpdReader::read(queue);
    if (!info)
        return std::nullopt;
    return kindOfPpd(*info);
}

std::optional<QString> PrinterDetect::parseMakeAndModel(const QString &output)
{
    // lpoptions quotes a value with blanks in single quotes (or double quotes), escaping
    // quotes and backslashes inside with a backslash; a value without blanks stands bare.
    static const QRegularExpression re(
        QStringLiteral("(?:^|\\s)printer-make-and-model=(?:'((?:[^'\\\\]|\\\\.)*)'|\"((?:[^\"\\\\]|\\\\.)*)\"|(\\S+))"));
    const auto m = re.match(output);
    if (!m.hasMatch())
        return std::nullopt;
    QString raw;
    for (int group = 1; group <= 3; ++group)
        if (m.capturedStart(group) >= 0) {
            raw = m.captured(group);
            break;
        }
    QString value;
    value.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw.at(i) == u'\\' && i + 1 < raw.size())
            ++i;
        value.append(raw.at(i));
    }
    value = value.trimmed();
    return value.isEmpty() ? std::nullopt : std::optional<QString>(value);
}

QCoro::Task<std::optional<QString>> PrinterDetect::queryMakeAndModel(QString queue)
{
    if (queue.isEmpty() || queue.startsWith(u'-'))
        co_return std::nullopt;
    const QString program = QString::fromLatin1(kLpoptionsPath);
    const QStringList args{QStringLiteral("-p"), queue};
    const CommandResult r = co_await CommandRunner::run(program, args, kLpoptionsTimeoutMs);
    if (!r.ok())
        co_return std::nullopt;
    co_return parseMakeAndModel(QString::fromUtf8(r.out));
}

QCoro::Task<PrinterKind> PrinterDetect::detect(QString queue, std::optional<QString> description, std::optional<QString> model)
{
    if (queue.isEmpty())
        co_return PrinterKind::generic;
    if (auto it = cache().constFind(queue); it != cache().constEnd())
        co_return it.value();
    PrinterKind kind;
    // The file is read on a worker: a list of queues is detected without holding the screen.
    const QString name = queue;
    std::function<std::optional<PpdInfo>()> read = [name] { return PpdReader::read(name); };
    const std::optional<PpdInfo> info = co_await offThread<std::optional<PpdInfo>>(WorkPool::label, read);
    if (info) {
        kind = kindOfPpd(*info);
    } else {
        if (!model || model->trimmed().isEmpty()) {
            const std::optional<QString> spooler = co_await queryMakeAndModel(queue);
            model = spooler;
        }
        kind = detectFromText(queue + u' ' + description.value_or(QString()) + u' ' + model.value_or(QString()));
    }
    cache().insert(queue, kind);
    co_return kind;
}

QCoro::Task<QList<std::pair<QString, PrinterKind>>> PrinterDetect::detectAll(QStringList queues,
                                                                             QHash<QString, QString> descriptions,
                                                                             QHash<QString, QString> models)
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
