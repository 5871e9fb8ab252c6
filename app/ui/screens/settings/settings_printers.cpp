/*
 * Turns lpstat output into queue names and descriptions, decides which queue the settings screen
 * selects, and supplies the texts and colours of its printer panel. The probe runs the short
 * listing first and the long one after it, handing each output to its own parser, so names and
 * descriptions are gathered separately and joined by queue name. The names then go to the
 * selection rule, as a list for their order and as a set for lookup. The remaining functions keep
 * no state: the same capabilities, kinds and switch position give the same answer.
 */
#include "ui/screens/settings/settings_printers.h"

#include "platform/command_runner.h"
#include "rendering/spooler_paths.h"
#include "utils/console.h"

#include <QColor>
#include <QRegularExpression>

namespace qv {

namespace {

const QString kTag = QStringLiteral("settings");

} // namespace

QStringList parseLpstatQueues(const QString &output)
{
    // The line has to start with a non-blank, so indented detail lines and empty lines never
    // match. The first word itself is not compared, which lets translated output through: "printer
    // ZD421 is idle" gives "ZD421".
    static const QRegularExpression line(QStringLiteral("^\\S+\\s+(\\S+)"));
    QStringList names;
    for (const QString &l : output.split(u'\n')) {
        const auto m = line.match(l);
        if (!m.hasMatch())
            continue;
        const QString name = m.captured(1);
        if (name.startsWith(u'-') || name.contains(u':'))
            continue;
        names.append(name);
    }
    return names;
}

QHash<QString, QString> parseLpstatDescriptions(const QString &output)
{
    // A header needs a third word here, so a line of just two words leaves the current queue as it
    // was.
    static const QRegularExpression header(QStringLiteral("^\\S+\\s+(\\S+)\\s+\\S"));
    static const QRegularExpression description(QStringLiteral(
        "^\\s+(Description|Descrição|Descripción|Beschreibung|Descrizione|Beskrivelse|Beschrijving)\\s*:\\s*(.+)$"));
    QHash<QString, QString> out;
    // Holds the queue of the latest header; a description that comes before the first header has
    // no queue and is dropped.
    std::optional<QString> current;
    for (const QString &l : output.split(u'\n')) {
        if (const auto h = header.match(l); h.hasMatch()) {
            current = h.captured(1);
            continue;
        }
        if (!current)
            continue;
        const auto d = description.match(l);
        if (!d.hasMatch())
            continue;
        // For a description made of blanks, the pattern gives one blank back to the capture so
        // that it can match; the trim then leaves nothing and no entry is made.
        const QString text = d.captured(2).trimmed();
        if (!text.isEmpty())
            out.insert(*current, text);
    }
    return out;
}

// Both parameters are taken by value, so the coroutine keeps its own copies while it is suspended
// and the caller's may go.
QCoro::Task<PrinterProbe> probePrinterQueues(QString lpstat, QPointer<QObject> owner)
{
    PrinterProbe probe;
    // Taken before the first suspension: later a null owner could mean either "none given" or
    // "destroyed", and this flag tells the two apart.
    const bool owned = !owner.isNull();
    // With an owner, a listing still running when it goes is stopped.
    const auto runLpstat = [&](const QStringList &args) {
        return owned ? CommandRunner::runFor(owner, lpstat, args, kLpstatTimeoutMs)
                     : CommandRunner::run(lpstat, args, kLpstatTimeoutMs);
    };
    const QStringList listArgs{QStringLiteral("-p")};
    const CommandResult list = co_await runLpstat(listArgs);
    // Tested before any console line, so a probe whose owner has gone stays silent.
    if (list.cancelled || (owned && !owner))
        co_return probe;
    // A negative exit code counts as a command that did not run. A positive one is no failure
    // here: the names stay empty, but the long listing is still run.
    bool failed = !list.started || list.timedOut || list.exitCode < 0;
    if (failed) {
        consoleLine(kTag, QStringLiteral("lpstat probe failed: ") + list.error);
    } else {
        if (list.exitCode == 0)
            probe.names = parseLpstatQueues(QString::fromUtf8(list.out));
        const QStringList longArgs{QStringLiteral("-l"), QStringLiteral("-p")};
        const CommandResult details = co_await runLpstat(longArgs);
        if (details.cancelled || (owned && !owner))
            co_return probe;
        if (!details.started || details.timedOut || details.exitCode < 0)
            consoleLine(kTag, QStringLiteral("lpstat probe failed: ") + details.error);
        else if (details.exitCode == 0)
            probe.descriptions = parseLpstatDescriptions(QString::fromUtf8(details.out));
    }
    // Also reached after a failure, in which case the counts cover what was gathered, such as 0
    // printers and 0 with descriptions.
    consoleLine(
        kTag,
        QStringLiteral("detected %1 printers, %2 with descriptions").arg(probe.names.size()).arg(probe.descriptions.size()));
    co_return probe;
}

QueueResolution resolveValid(const std::optional<QString> &controller, const QString &stored, const QSet<QString> &detected,
                             const QStringList &list)
{
    QueueResolution r;
    if (!stored.isEmpty()) {
        r.queue = stored;
        r.detected = detected.contains(stored);
        return r;
    }
    // With nothing stored and A and B listed in that order, a controller choice of B gives B,
    // while a choice of C, which is not listed, gives A.
    if (controller && !controller->isEmpty() && detected.contains(*controller)) {
        r.queue = *controller;
    } else if (!list.isEmpty()) {
        r.queue = list.first();
    } else {
        // Nothing to choose from, so store stays false and a later probe can still make the first
        // choice.
        return r;
    }
    r.detected = true;
    r.store = true;
    return r;
}

std::optional<QString> capsSummary(const PrinterCapabilities &caps)
{
    if (caps.media.isEmpty())
        return std::nullopt;
    QStringList labels;
    for (const MediaOption &m : caps.media) {
        // An option whose label merely repeats its id, or that has no width, is left out of the
        // text.
        if (m.label == m.id || !m.widthMm)
            continue;
        labels.append(m.label);
        // The text stops at eight labels; with twelve usable sizes the last four are not
        // mentioned.
        if (labels.size() == 8)
            break;
    }
    // Media were reported but none was usable: the box is still shown, with this sentence, unlike
    // the case above that hides it.
    if (labels.isEmpty())
        return QStringLiteral("Não detectados — usaremos o tamanho do template.");
    QString text = labels.join(QStringLiteral(" · "));
    if (caps.acceptsCustom)
        text += QStringLiteral(" · aceita tamanho personalizado");
    return text;
}

QString kindBadgeText(PrinterKind kind)
{
    // There is no default label, so a compiler that warns about unhandled enumerators points here
    // when a kind is added.
    switch (kind) {
    case PrinterKind::brother:
        return QStringLiteral("Brother");
    case PrinterKind::zebra:
        return QStringLiteral("Zebra");
    case PrinterKind::generic:
        break;
    }
    return QStringLiteral("Genérica");
}

// The routing icon in settings_view.cpp repeats the green and the grey as literals; change them
// together.
QColor kindColor(PrinterKind kind)
{
    switch (kind) {
    case PrinterKind::brother:
        return QColor(0x9F, 0xD0, 0x5A);
    case PrinterKind::zebra:
        return QColor(0xA7, 0x8B, 0xFA);
    case PrinterKind::generic:
        break;
    }
    return QColor(0x94, 0xA3, 0xB8);
}

bool bothKindsPresent(const QList<PrinterKind> &kinds)
{
    return kinds.contains(PrinterKind::brother) && kinds.contains(PrinterKind::zebra);
}

QString autoRoutingText(bool on, const QList<PrinterKind> &kinds)
{
    // The kinds are looked at before the switch: without both a Brother and a Zebra, on and off
    // read the same.
    if (!bothKindsPresent(kinds))
        return QStringLiteral("Apenas uma impressora detectada — o auto-routing só faz diferença quando tens uma "
                              "Brother e uma Zebra ligadas.");
    if (on)
        return QStringLiteral("Auto: ZPL → Zebra detectada · PDF → Brother detectada · tudo o resto vai para a "
                              "impressora padrão.");
    return QStringLiteral("Manual: tudo vai para a impressora padrão (com re-render PDF se for ZPL e a padrão não "
                          "for Zebra).");
}

} // namespace qv
