#include "platform/command_runner.h"
#include "printing/home_controller.h"
#include "utils/console.h"
#include "utils/detach.h"

#include <QCoroFuture>
#include <QFuture>
#include <QPromise>
#include <QRegularExpression>
#include <QTimer>

#include <memory>

// The print queues the computer knows: lpstat first, the printing facility when it fails.
namespace qv {

namespace {

const QString kTag = QStringLiteral("home");

QCoro::Task<void> listFacility(Printing *printing, std::function<void(QList<PrinterRecord>)> finish)
{
    try {
        finish(co_await printing->listPrinters());
    } catch (...) {
        finish({});
    }
}

// The facility's printers, or none when it does not answer within limitMs.
QCoro::Task<QList<PrinterRecord>> systemPrinters(int limitMs)
{
    Printing *printing = Printing::current();
    if (!printing)
        co_return {};
    auto promise = std::make_shared<QPromise<QList<PrinterRecord>>>();
    auto done = std::make_shared<bool>(false);
    QFuture<QList<PrinterRecord>> future = promise->future();
    promise->start();
    auto finish = [promise, done](QList<PrinterRecord> list) {
        if (*done)
            return;
        *done = true;
        promise->addResult(std::move(list));
        promise->finish();
    };
    QTimer::singleShot(limitMs, [finish] { finish({}); });
    detach(listFacility(printing, finish));
    co_return co_await future;
}

} // namespace

QStringList HomeController::parseLpstatNames(const QString &output)
{
    static const QRegularExpression line(u"^\\S+\\s+(\\S+)"_qs);
    QStringList names;
    for (const QString &l : output.split(u'\n')) {
        const auto m = line.match(l);
        if (m.hasMatch())
            names.append(m.captured(1));
    }
    return names;
}

void HomeController::setPrinters(const QList<PrinterRecord> &printers)
{
    m_printers = printers;
    Q_EMIT printersChanged();
    if (m_selectedPrinter.isEmpty() && !printers.isEmpty())
        setSelectedPrinter(printers.first().name);
}

QCoro::Task<void> HomeController::fetchPrinters()
{
    QPointer<HomeController> self(this);
    const QStringList args{QStringLiteral("-p")};
    // Ends with this controller: its removal (sign-out, shut-down) kills a listing under way.
    const QPointer<QObject> owner(this);
    const CommandResult r = co_await CommandRunner::runFor(owner, m_lpstat, args, kLpstatTimeoutMs);
    if (!self || m_closed || r.cancelled || !r.started || r.timedOut)
        co_return;
    const QString out = QString::fromUtf8(r.out);
    consoleLine(kTag, u"lpstat stdout="_qs + out);
    if (r.exitCode == 0) {
        const QStringList names = parseLpstatNames(out);
        consoleLine(kTag, u"lpstat parsed names=["_qs + names.join(u", "_qs) + u']');
        if (names.isEmpty())
            co_return;
        QList<PrinterRecord> list;
        for (const QString &name : names)
            list.append(PrinterRecord{name, name, QString(), false, true});
        setPrinters(list);
        co_return;
    }
    const QList<PrinterRecord> system = co_await systemPrinters(kPrintingTimeoutMs);
    if (!self || m_closed || system.isEmpty())
        co_return;
    setPrinters(system);
}

std::optional<QString> HomeController::modelFor(const QString &name) const
{
    for (const PrinterRecord &p : m_printers)
        if (p.name == name)
            return p.model;
    return std::nullopt;
}

} // namespace qv
