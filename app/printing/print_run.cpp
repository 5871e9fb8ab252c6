#include "printing/print_run.h"

#include "data/network/dio_exceptions.h"
#include "data/network/endpoints.h"
#include "data/repository/quorvel_repository.h"
#include "di/base_controller.h"
#include "di/get_it.h"
#include "i18n/app_translations.h"
#include "platform/app_directories.h"
#include "printing/home_controller.h"
#include "printing/label_report_outbox.h"
#include "printing/print_journal.h"
#include "printing/print_route.h"
#include "rendering/legacy_template_adapter.h"
#include "rendering/printer_detect.h"
#include "rendering/render_scope.h"
#include "rendering/template_payload.h"
#include "rendering/template_print_manager.h"
#include "services/print_history.h"
#include "utils/app_constants.h"
#include "utils/clock.h"
#include "utils/console.h"
#include "utils/detach.h"
#include "utils/private_files.h"
#include "utils/screen_presence.h"
#include "utils/ui_notices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSaveFile>

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

const QString kTag = u"print"_s;

// How long a background run's notice of labels that do not print stays up.
constexpr int kFailureNoticeMs = 8000;
// How long the notice of labels that may have printed before a restart stays up.
constexpr int kHeldNoticeMs = 20000;

QString idText(std::optional<qint64> id) { return id ? QString::number(*id) : u"null"_s; }

QString orNull(const std::optional<QString> &s) { return s ? *s : u"null"_s; }

QString what(const std::exception &e) { return QString::fromUtf8(e.what()); }

// The payload of a label's "printer_json": the template shape, else the legacy shape.
TemplatePayload decodePayload(const QString &printerJson)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(printerJson.toUtf8(), &err);
    if (err.error != QJsonParseError::NoError)
        throw std::runtime_error("printer_json is not JSON: " + err.errorString().toStdString());
    if (!doc.isObject())
        throw std::runtime_error("printer_json is not a JSON object");
    const QJsonObject obj = doc.object();
    if (auto p = TemplatePayload::tryParse(obj))
        return *p;
    if (auto p = LegacyTemplateAdapter::adapt(obj))
        return *p;
    throw std::runtime_error("printer_json: legacy payload whose \"labels\" is not an object");
}

} // namespace

PrintRun::PrintRun(HomeController *controller) : QObject(controller), m_controller(controller)
{
    m_repository = getIt().find<QuorvelRepository>();
    // Labels a printer accepted before the last crash (or kill) without an answered report:
    // their reports wait in the outbox, and they never print again. The controller sends the
    // outbox before its first queue fetch. Sends that had begun with no outcome stay in the
    // journal (holdInterruptedSends).
    PrintJournal::moveToOutbox();
    // The history entry of a label that may have printed stays until the label is resolved.
    PrintHistory::setKeptWhile(&PrintJournal::mayHavePrinted);
}

bool PrintRun::countsAsPrinted(qint64 id) const
{
    return m_printed.contains(id) || (m_controller && m_controller->wasPrinted(id)) || PrintJournal::holdsPrinted(id)
        || LabelReportOutbox::contains(id, account());
}

PrintAccount PrintRun::account() const { return m_controller ? m_controller->account() : PrintAccount(); }

PrintRun *PrintRun::attach(HomeController *controller)
{
    // One print run per controller: attaching again answers the one it has.
    if (auto *existing = controller->findChild<PrintRun *>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    auto *run = new PrintRun(controller);
    QPointer<PrintRun> guard(run);
    controller->setPrintRun([guard](HomeController &, QObject *context, QueueWork work) -> QCoro::Task<void> {
        if (guard)
            co_await guard->processSelectedLabels(context, work);
    });
    return run;
}

QString PrintRun::previewFolder() { return AppDirectories::current().applicationSupport() + u"/print_previews"_s; }

QString PrintRun::stepLine(const QString &step, std::optional<qint64> id, const QString &details)
{
    return Clock::instance().now().toString(u"yyyy-MM-ddTHH:mm:ss.zzz"_s) + u" step="_s + step + u" id="_s + idText(id) + u" "_s
        + details;
}

QCoro::Task<int> PrintRun::flushOutbox()
{
    QPointer<PrintRun> self(this);
    QuorvelRepository *repo = m_repository;
    if (!repo || !m_controller || m_controller->isClosed())
        co_return 0;
    // The reports of the signed-in account, while it is signed in: a sign-out ends this
    // controller, and the next account's token never carries them.
    const PrintAccount owner = account();
    QPointer<HomeController> controller(m_controller);
    const LabelReportOutbox::StillSignedIn signedIn = [controller, owner] {
        return controller && !controller->isClosed() && controller->account() == owner;
    };
    const LabelReportOutbox::Sender send = [repo](qint64 id) -> QCoro::Task<QString> {
        QJsonObject body = Endpoints::getCommonParam();
        body.insert(u"id"_s, double(id));
        co_return co_await repo->labelUpdateStatusRequested(body);
    };
    const QList<qint64> delivered = co_await LabelReportOutbox::flush(owner, send, signedIn);
    if (self && m_controller)
        m_controller->markReported(delivered);
    co_return int(delivered.size());
}

QCoro::Task<void> PrintRun::holdInterruptedSends(QObject *context)
{
    const QList<PrintJournal::Label> held = PrintJournal::holdInterrupted(account());
    if (held.isEmpty())
        co_return;
    QPointer<PrintRun> self(this);
    QPointer<QObject> ctx(context);
    const QString note = trKey(u"home.may_have_printed_entry"_s);
    for (const PrintJournal::Label &l : held) {
        consoleLine(kTag, stepLine(u"held"_s, l.id, u"send began before the last end without an outcome"_s));
        PrintHistoryEntry entry;
        entry.id = l.uuid;
        entry.queueId = l.id;
        entry.name = l.name;
        entry.at = Clock::instance().now();
        entry.status = PrintHistoryStatus::failed;
        entry.error = note;
        try {
            co_await PrintHistory::append(entry);
        } catch (const std::exception &e) {
            consoleLine(kTag, u"history entry for ID "_s + QString::number(l.id) + u" not stored: "_s + what(e));
        }
    }
    if (!self)
        co_return;
    QString text = trParams(u"home.may_have_printed"_s, {{u"count"_s, QString::number(held.size())}});
    constexpr int kShownLabels = 5;
    constexpr int kNameChars = 60;
    for (int i = 0; i < int(held.size()) && i < kShownLabels; ++i) {
        QString name = held.at(i).name;
        if (name.size() > kNameChars)
            name = name.left(kNameChars - 1) + u"…"_s;
        text += u"\n#"_s + QString::number(held.at(i).id) + (name.isEmpty() ? QString() : u" "_s + name);
    }
    if (held.size() > kShownLabels)
        text += u"\n…"_s;
    toast(ctx, text, kHeldNoticeMs);
}

QCoro::Task<void> PrintRun::processSelectedLabels(QObject *context, QueueWork work)
{
    QPointer<PrintRun> self(this);
    QPointer<QObject> ctx(context);
    HomeController *c = m_controller;
    if (!c)
        co_return;
    if (c->isPrinting()) {
        toast(ctx, u"Já existe uma impressão em curso."_s);
        co_return;
    }
    const QStringList ids = c->getSelectedIds();
    consoleLine(kTag,
                u"selectedIds=["_s + ids.join(u", "_s) + u"] total="_s + QString::number(c->queue().size()) + u" printer=\""_s
                    + c->selectedPrinter() + u"\""_s);
    if (ids.isEmpty()) {
        toast(ctx, u"Nenhuma etiqueta seleccionada."_s);
        co_return;
    }
    // The same settings decide here and in the routing of every label.
    if (!PrintSettings::read(c->selectedPrinter()).hasTarget()) {
        const QString message = u"Abre Configurações → Impressora e escolhe a impressora a usar por defeito."_s;
        const QString title = u"Nenhuma impressora configurada"_s;
        if (work == QueueWork::byHand) {
            showPrintDialog(ctx, message, title);
        } else if (const QString told = title + u": "_s + message; m_toldRefusal != told) {
            // Once, not at every automatic tick while nothing changes.
            if (toast(ctx, told, kFailureNoticeMs))
                m_toldRefusal = told;
        }
        co_return;
    }
    m_toldRefusal.clear();
    m_work = work;
    m_unmarked = false;
    m_unmarkedConfirmed = false;
    m_failures.clear();
    c->setIsPrinting(true);
    c->setPrintProgress(u"A iniciar…"_s);
    // Reports left over from earlier runs go out beside this run.
    detach(flushOutbox());
    try {
        co_await doPrintSelected(ctx, ids);
    } catch (const std::exception &e) {
        if (self) {
            consoleLine(kTag, u"processSelectedLabels threw: "_s + what(e) + u"\n"_s);
            if (m_work == QueueWork::byHand)
                showPrintDialog(ctx, what(e), u"Erro inesperado"_s);
            else
                toast(ctx, u"Erro inesperado: "_s + what(e), kFailureNoticeMs);
        }
    }
    if (self)
        co_await settleReport(); // a run that stopped early still answers its last report
    if (!self)
        co_return; // gone with its controller (a sign-out, a quit)
    m_work = QueueWork::byHand;
    if (m_controller) {
        m_controller->setIsPrinting(false);
        m_controller->setPrintProgress(QString());
    }
}

QCoro::Task<void> PrintRun::printSingle(QObject *context, LabelListData label)
{
    HomeController *c = m_controller;
    if (!c)
        co_return;
    QPointer<HomeController> controller(c);
    QPointer<PrintRun> self(this);
    if (label.id && PrintJournal::mayHavePrinted(*label.id) && !PrintJournal::isBeingSent(*label.id) && !c->isPrinting()) {
        // The operator's own print of a label that may have printed: asked once, here.
        PrintDialogs *dialogs = PrintDialogs::current();
        const QString name = label.partName.value_or(QString());
        // Arguments are named locals: temporaries made inside a co_await expression are not
        // kept right by every compiler.
        QHash<QString, QString> params;
        params.insert(u"id"_s, QString::number(*label.id));
        params.insert(u"name"_s, name.isEmpty() ? u"—"_s : name);
        const QString title = trKey(u"home.held_confirm_title"_s);
        const QString message = trParams(u"home.held_confirm"_s, params);
        const QString accept = trKey(u"home.held_print"_s);
        bool yes = false;
        if (dialogs)
            yes = co_await dialogs->confirm(context, title, message, accept);
        if (!yes || !self || !controller || controller->isClosed())
            co_return;
        m_confirmedHeld = *label.id;
    }
    QHash<QString, bool> remembered;
    auto key = [](const LabelListData &d) { return idText(d.id); };
    for (const LabelListData &d : c->queue())
        remembered.insert(key(d), d.isSelected());
    auto restore = [&] {
        if (!controller)
            return;
        for (int i = 0; i < controller->queue().size(); ++i) {
            const LabelListData &d = controller->queue().at(i);
            const bool want = remembered.value(key(d), false);
            if (d.isSelected() != want)
                controller->setSelected(i, want);
        }
        controller->notifyQueue();
    };
    for (int i = 0; i < c->queue().size(); ++i)
        c->setSelected(i, c->queue().at(i).id == label.id);
    c->notifyQueue();
    try {
        co_await c->processSelectedLabels(context);
    } catch (...) {
        if (self)
            m_confirmedHeld.reset();
        restore();
        throw;
    }
    if (self)
        m_confirmedHeld.reset();
    restore();
}

QCoro::Task<void> PrintRun::doPrintSelected(QObject *context, QStringList ids)
{
    QPointer<PrintRun> self(this);
    QPointer<QObject> ctx(context);
    const QList<LabelListData> copy = m_controller->queue();
    const QSet<QString> wanted(ids.cbegin(), ids.cend());
    const int total = int(ids.size());
    int count = 0;
    int printedCount = 0;
    QList<LabelListData> leaving;
    QSet<qint64> visited;
    for (const LabelListData &label : copy) {
        if (!wanted.contains(idText(label.id)))
            continue;
        // A label id prints once: a repeat in this batch, or one that printed earlier (in
        // this session, or before a restart with its report kept) only leaves the queue.
        if (label.id && (countsAsPrinted(*label.id) || visited.contains(*label.id))) {
            if (countsAsPrinted(*label.id))
                leaving.append(label);
            continue;
        }
        // Being sent by the run of an earlier sign-in: its outcome decides. A label whose send
        // began before the application last ended, with no outcome, may have printed: the
        // operator prints it by hand, never an automatic run.
        if (label.id
            && (PrintJournal::isBeingSent(*label.id)
                || (PrintJournal::mayHavePrinted(*label.id) && !(m_work == QueueWork::byHand && m_confirmedHeld == *label.id))))
            continue;
        if (label.id && m_work == QueueWork::background && waitsAfterTimeOut(*label.id))
            continue;
        if (label.id)
            visited.insert(*label.id);
        ++count;
        const bool printed = co_await printOne(ctx, label, count, total);
        // A sign-out or a quit closed the controller during that label: no further label goes
        // to a printer.
        if (!self || !m_controller || m_controller->isClosed())
            co_return;
        // Nothing goes out while the journal cannot be written: the labels wait in the queue.
        if (m_unmarked)
            break;
        if (printed) {
            ++printedCount;
            leaving.append(label);
        }
    }
    co_await settleReport();
    if (!self || !m_controller)
        co_return;
    m_controller->removePrinted(leaving);
    if (m_work == QueueWork::background)
        tellFailures(ctx, printedCount);
    else if (printedCount > 0)
        toast(ctx, QString::number(printedCount) + u" etiqueta(s) impressa(s)."_s);
    else if (count > 0)
        toast(ctx,
              u"Processadas "_s + QString::number(count)
                  + u" etiqueta(s) mas nenhuma foi impressa com sucesso. Consulta o Histórico para detalhes."_s);
}

QCoro::Task<bool> PrintRun::printOne(QObject *context, const LabelListData &label, int count, int total)
{
    QPointer<PrintRun> self(this);
    QPointer<QObject> ctx(context);
    HomeController *c = m_controller;
    c->setPrintProgress(u"A preparar etiqueta "_s + QString::number(count) + u"/"_s + QString::number(total) + u"…"_s);
    consoleLine(kTag, stepLine(u"prepare"_s, label.id, QString()));

    if (!label.printerJson || label.printerJson->isEmpty()) {
        consoleLine(kTag, u"Skipped: printerJson empty for ID "_s + idText(label.id));
        labelFailed(ctx, label, u"Etiqueta sem payload"_s,
                    u"A etiqueta #"_s + idText(label.id)
                        + u" não tem conteúdo para imprimir (printer_json vazio). Remove-a e tenta imprimir uma nova."_s,
                    u"sem conteúdo para imprimir (printer_json vazio)"_s);
        co_return false;
    }

    TemplatePayload payload;
    TemplatePrintResult result;
    // The label whose send began and has no outcome yet, and its account.
    std::optional<qint64> sendingId;
    PrintAccount sendOwner;
    try {
        payload = decodePayload(*label.printerJson);
        const QString engine = payload.templateInfo ? payload.templateInfo->engine : u"pdf"_s;

        PrintRouteInputs in;
        in.engine = engine;
        in.settings = PrintSettings::read(c->selectedPrinter());
        const QList<PrinterRecord> printers = c->printers();
        if (in.settings.autoRouting) {
            for (const PrinterRecord &p : printers) {
                const std::optional<QString> model = p.model.isEmpty() ? std::nullopt : std::optional<QString>(p.model);
                const PrinterKind kind = co_await PrinterDetect::detect(p.name, std::nullopt, model);
                in.knownKinds.append({p.name, kind});
            }
            if (in.settings.printer)
                for (const auto &[name, kind] : std::as_const(in.knownKinds))
                    if (name == *in.settings.printer) {
                        in.printerKind = kind;
                        break;
                    }
        } else if (in.settings.printer && engine == u"zpl") {
            const QString name = *in.settings.printer;
            const std::optional<QString> model = m_controller ? m_controller->modelFor(name) : std::nullopt;
            in.printerKind = co_await PrinterDetect::detect(name, std::nullopt, model);
        }
        if (!self || !m_controller || m_controller->isClosed())
            co_return false;
        const PrintRoute route = decidePrintRoute(in);
        c->setPrintProgress(u"A enviar para a impressora…"_s);
        consoleLine(kTag,
                    stepLine(u"dispatch"_s, label.id,
                             u"engine="_s + engine + u" override="_s + orNull(route.engineOverride) + u" printer="_s
                                 + orNull(route.printer) + u" zebra="_s + orNull(route.zebraHost) + u" auto="_s
                                 + (in.settings.autoRouting ? u"true"_s : u"false"_s) + u" note="_s + route.note));
        // The account the label prints for, taken before the send: a sign-out meanwhile
        // changes nothing of it.
        const PrintAccount owner = account();
        // On the disk before the bytes leave, and the outcome after, whatever became of the
        // controller and of this run during the send (a sign-out, a quit): a session that ends
        // in between leaves a label the next one never prints by itself.
        if (label.id) {
            const PrintJournal::Label mark{*label.id, owner, label.uuid.value_or(QString()), label.partName.value_or(QString())};
            const bool marked = co_await PrintJournal::sending(mark);
            if (!self || !m_controller || m_controller->isClosed()) {
                if (marked)
                    PrintJournal::notPrinted(*label.id, owner);
                co_return false;
            }
            if (marked) {
                m_toldUnmarked = false;
            } else if (!co_await mayGoUnmarked(ctx, label)) {
                m_unmarked = true;
                co_return false;
            }
            sendingId = label.id;
            sendOwner = owner;
        }
        result = co_await TemplatePrintManager::printPayload(payload, route.engineOverride, route.printer, route.zebraHost);
        if (label.id) {
            sendingId.reset();
            if (result.ok()) {
                if (self)
                    m_printed.insert(*label.id);
                PrintJournal::printed(*label.id, owner);
            } else {
                PrintJournal::notPrinted(*label.id, owner);
            }
        }
        if (self && m_controller)
            consoleLine(kTag,
                        stepLine(u"dispatch-done"_s, label.id,
                                 u"outcome="_s + printOutcomeName(result.outcome) + u" err="_s + orNull(result.error)));
    } catch (const std::exception &e) {
        if (sendingId)
            PrintJournal::notPrinted(*sendingId, sendOwner);
        if (self) {
            consoleLine(kTag, u"Exception for ID "_s + idText(label.id) + u": "_s + what(e) + u"\n"_s);
            labelFailed(ctx, label, u"Erro ao imprimir"_s, what(e), what(e));
        }
        co_return false;
    }

    // From here on the label has printed or not; nothing below may make it print again. Its
    // history entry is written also when the run ended during the send (a sign-out, a quit).
    const bool ok = result.ok();
    if (self)
        noteRenderTime(label.id, result);

    // A failure the history holds already for this label (a retry, automatic or after a
    // restart, that failed the same way) gets no second entry, nor a preview no entry keeps.
    const bool known = !ok && PrintHistory::holdsFailure(label.id.value_or(0), label.uuid.value_or(QString()), result.error);
    std::optional<QString> previewPath;
    if (result.pdfBytes && !known)
        previewPath = writePreview(*result.pdfBytes, label.id);

    if (!ok && self) {
        const QString why = result.error ? *result.error : u"Erro desconhecido ("_s + printOutcomeName(result.outcome) + u")."_s;
        labelFailed(ctx, label, u"Falha ao imprimir"_s, why, why);
    }
    if (known)
        co_return ok;

    PrintHistoryEntry entry;
    entry.id = label.uuid.value_or(QString());
    entry.queueId = label.id.value_or(0);
    entry.entityType = label.entityType;
    entry.partsInternalId = label.partsInternalId.value_or(QString());
    entry.name = label.partName.value_or(QString());
    entry.templateName = payload.templateInfo ? payload.templateInfo->name : std::nullopt;
    entry.at = Clock::instance().now();
    entry.status = ok ? PrintHistoryStatus::ok : PrintHistoryStatus::failed;
    entry.error = ok ? std::nullopt : result.error;
    entry.pdfPath = previewPath;
    try {
        co_await PrintHistory::append(entry);
    } catch (const std::exception &e) {
        consoleLine(kTag, u"history entry for ID "_s + idText(label.id) + u" not stored: "_s + what(e));
    }
    if (!self)
        co_return ok;

    if (ok) {
        co_await settleReport();
        if (!self)
            co_return ok;
        m_reportInFlight.emplace(apiCallForLabelUpdateStatus(ctx, label.id));
    }
    co_return ok;
}

bool PrintRun::waitsAfterTimeOut(qint64 id) const
{
    const auto it = m_timedOut.constFind(id);
    return it != m_timedOut.constEnd() && Clock::instance().steadyMs() < it->notBeforeMs;
}

void PrintRun::noteRenderTime(std::optional<qint64> id, const TemplatePrintResult &result)
{
    if (!id)
        return;
    if (!result.renderTimedOut) {
        m_timedOut.remove(*id);
        return;
    }
    // Twice the render's limit after the first time-out, then four times, ... up to half an hour.
    constexpr qint64 kLongestPauseMs = 30 * 60 * 1000;
    TimedOut &t = m_timedOut[*id];
    t.times = std::min(t.times + 1, 20);
    const qint64 pause = std::min<qint64>(kLongestPauseMs, qint64(RenderLimit::time().count()) << t.times);
    t.notBeforeMs = Clock::instance().steadyMs() + pause;
    consoleLine(kTag, stepLine(u"render-timed-out"_s, id, u"next automatic try in "_s + QString::number(pause) + u" ms"_s));
}

QString PrintRun::unmarkedReason()
{
    const std::optional<PrintJournal::WriteFailure> f = PrintJournal::writeFailure();
    QString why;
    switch (f ? f->problem : PrintJournal::Problem::other) {
    case PrintJournal::Problem::full:
        why = trKey(u"print.journal_full"_s);
        break;
    case PrintJournal::Problem::readOnly:
        why = trKey(u"print.journal_read_only"_s);
        break;
    case PrintJournal::Problem::notAFile:
        why = trKey(u"print.journal_not_a_file"_s);
        break;
    case PrintJournal::Problem::other:
        why = f ? f->detail : QString();
        break;
    }
    return trParams(u"print.journal_unwritable"_s, {{u"path"_s, f ? f->path : PrintJournal::path()}, {u"why"_s, why}});
}

QCoro::Task<bool> PrintRun::mayGoUnmarked(QObject *context, const LabelListData &label)
{
    QPointer<PrintRun> self(this);
    QPointer<QObject> ctx(context);
    const QString reason = unmarkedReason();
    consoleLine(kTag, stepLine(u"unmarked"_s, label.id, reason));
    if (m_work == QueueWork::background) {
        // Told once while it lasts; the next automatic run tries again by itself.
        if (!m_toldUnmarked && toast(ctx, reason + u"\n"_s + trKey(u"print.journal_waits"_s), kHeldNoticeMs))
            m_toldUnmarked = true;
        co_return false;
    }
    if (m_unmarkedConfirmed)
        co_return true; // asked once for the run
    PrintDialogs *dialogs = PrintDialogs::current();
    if (!dialogs || !contextLive(ctx))
        co_return false;
    const QString title = trKey(u"print.journal_confirm_title"_s);
    const QString message = reason + u"\n\n"_s + trKey(u"print.journal_confirm"_s);
    const QString accept = trKey(u"print.journal_print_anyway"_s);
    const bool yes = co_await dialogs->confirm(ctx, title, message, accept);
    if (!self || !m_controller || m_controller->isClosed())
        co_return false;
    m_unmarkedConfirmed = yes;
    co_return yes;
}

QCoro::Task<void> PrintRun::settleReport()
{
    if (!m_reportInFlight)
        co_return;
    QCoro::Task<Report> report = std::move(*m_reportInFlight);
    m_reportInFlight.reset();
    co_await std::move(report);
}

std::optional<QString> PrintRun::writePreview(const QByteArray &pdf, std::optional<qint64> id)
{
    const QString folder = previewFolder();
    if (!makePrivateFolder(QFileInfo(folder).path()) || !makePrivateFolder(folder)) {
        consoleLine(u"home"_s, u"preview save failed: cannot create "_s + folder);
        return std::nullopt;
    }
    const qint64 micros =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    const QString path = folder + u"/"_s + QString::number(micros) + u"_"_s + (id ? QString::number(*id) : u"x"_s) + u".pdf"_s;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size() || !file.commit()) {
        consoleLine(u"home"_s, u"preview save failed: "_s + file.errorString());
        return std::nullopt;
    }
    return path;
}

QCoro::Task<PrintRun::Report> PrintRun::apiCallForLabelUpdateStatus(QObject *context, std::optional<qint64> id)
{
    QPointer<PrintRun> self(this);
    QPointer<QObject> ctx(context);
    QPointer<HomeController> c(m_controller);
    // The report belongs to the account signed in now, whatever happens meanwhile.
    const PrintAccount owner = account();
    // The veil only for a run the operator started; an automatic run's report shows as busy.
    // A controller gone meanwhile let go of both when it closed.
    const QueueWork work = m_work;
    if (c) {
        c->beginWork(work);
        c->setLoading(true);
    }
    auto done = [&c, work] {
        if (c) {
            c->endWork(work);
            c->setLoading(false);
        }
    };
    QJsonObject body = Endpoints::getCommonParam();
    body.insert(u"id"_s, id ? QJsonValue(double(*id)) : QJsonValue(QJsonValue::Null));
    QString reply;
    try {
        if (!m_repository)
            throw DioExceptions(u"Something went wrong"_s);
        reply = co_await m_repository->labelUpdateStatusRequested(body);
    } catch (const std::exception &e) {
        done();
        // Kept for later: the label printed and must not print again to be reported.
        if (id) {
            LabelReportOutbox::add(*id, owner);
            PrintJournal::remove(*id, owner);
        }
        const auto *dio = dynamic_cast<const DioExceptions *>(&e);
        const QString message = dio ? dio->message() : what(e);
        consoleLine(kTag, u"status report for ID "_s + idText(id) + u" failed: "_s + message + u"; kept for later"_s);
        if (!c || c->isClosed()) {
            // The session ended meanwhile (a sign-out): the report waits for the next one of
            // its account, and the sign-in screen shows nothing of it.
        } else if (message == u"No Internet") {
            if (self && contextLive(ctx))
                AppConstants::showSnackBar(message, ctx, [self] {
                    if (self)
                        detach(self->flushOutbox());
                });
        } else {
            AppConstants::showGetSnackBar(message);
        }
        co_return Report::failed;
    }
    done();
    const LabelReportOutbox::Reply read = LabelReportOutbox::readReply(reply);
    if (read == LabelReportOutbox::Reply::notFound && owner.isKnown()) {
        // Nothing to tell the platform about this label any more (cleared, or gone).
        if (id) {
            LabelReportOutbox::remove(*id, owner);
            PrintJournal::remove(*id, owner);
        }
        consoleLine(kTag,
                    u"status report for ID "_s + idText(id) + u": the platform knows no such label for "_s + owner.describe()
                        + u"; not kept"_s);
        co_return Report::notFound;
    }
    if (read != LabelReportOutbox::Reply::delivered) {
        if (id) {
            LabelReportOutbox::add(*id, owner);
            PrintJournal::remove(*id, owner);
        }
        consoleLine(kTag,
                    u"status reply for ID "_s + idText(id)
                        + (read == LabelReportOutbox::Reply::unreadable ? u" is not JSON"_s : u" says it failed"_s)
                        + u"; report kept for later"_s);
        co_return read == LabelReportOutbox::Reply::unreadable ? Report::unreadable : Report::refused;
    }
    // Whatever sent it before, this report got through: nothing of it is kept.
    if (id) {
        LabelReportOutbox::remove(*id, owner);
        PrintJournal::remove(*id, owner);
    }
    co_return Report::delivered;
}

void PrintRun::showPrintDialog(QObject *context, const QString &message, const QString &title)
{
    consoleLine(kTag, u"dialog \""_s + title + u"\": "_s + message);
    PrintDialogs *dialogs = PrintDialogs::current();
    if (!dialogs || !contextLive(context))
        return;
    // One dialog for the run's failures: while it is open, the latest failure replaces its text.
    if (m_dialog && dialogs->isOpen(m_dialog)) {
        dialogs->update(m_dialog, title, message);
        return;
    }
    m_dialog = dialogs->open(context, title, message);
}

void PrintRun::labelFailed(QObject *context, const LabelListData &label, const QString &title, const QString &message,
                           const QString &cause)
{
    if (m_work == QueueWork::byHand) {
        showPrintDialog(context, message, title);
        return;
    }
    // Work nobody started by hand opens no modal dialog: the run's notice tells it.
    consoleLine(kTag, u"not printed \""_s + title + u"\": "_s + message);
    m_failures.append({label.id ? QString::number(*label.id) : u"uuid:"_s + label.uuid.value_or(QString()), title, cause});
}

void PrintRun::tellFailures(QObject *context, int printedCount)
{
    const QList<Failure> failures = std::exchange(m_failures, {});
    const QString printed = printedCount > 0 ? QString::number(printedCount) + u" etiqueta(s) impressa(s)."_s : QString();
    const bool news = std::any_of(failures.cbegin(), failures.cend(),
                                  [this](const Failure &f) { return !m_toldFailures.contains(f); });
    if (!news) {
        // Told already, run after run: nothing new to say about them. A failure that went
        // away and comes back later is new again.
        m_toldFailures = failures;
        if (!printed.isEmpty())
            toast(context, printed);
        return;
    }
    // The causes in the order their first label met them, each with its count of labels.
    QList<std::pair<QString, int>> causes;
    for (const Failure &f : failures) {
        const QString why = f.title + u": "_s + f.cause;
        auto it = std::find_if(causes.begin(), causes.end(), [&why](const auto &c) { return c.first == why; });
        if (it == causes.end())
            causes.append({why, 1});
        else
            ++it->second;
    }
    QString text = printed.isEmpty() ? QString() : printed + u" "_s;
    text += QString::number(failures.size()) + u" etiqueta(s) por imprimir, que ficam na fila e voltam a ser tentadas:"_s;
    constexpr int kShownCauses = 4;
    constexpr int kCauseChars = 200;
    for (int i = 0; i < int(causes.size()) && i < kShownCauses; ++i) {
        QString why = causes[i].first;
        if (why.size() > kCauseChars)
            why = why.left(kCauseChars - 1) + u"…"_s;
        text += u"\n"_s + QString::number(causes[i].second) + u" × "_s + why;
    }
    if (causes.size() > kShownCauses)
        text += u"\n… e mais "_s + QString::number(causes.size() - kShownCauses) + u" causa(s)."_s;
    // Not told when no screen could show it: the next run tries again.
    if (toast(context, text, kFailureNoticeMs))
        m_toldFailures = failures;
}

bool PrintRun::toast(QObject *context, const QString &message, int durationMs)
{
    consoleLine(kTag, u"notice: "_s + message);
    UiNotices *notices = UiNotices::current();
    if (!notices || !contextLive(context))
        return false;
    SnackBarNotice n;
    n.message = message;
    n.durationMs = durationMs;
    notices->showSnackBar(context, n);
    return true;
}

} // namespace qv
