#pragma once

#include "data/network/login_model.h"
#include "di/base_controller.h"
#include "model/label_list_data.h"
#include "model/label_list_model.h"
#include "model/process_type_model.h"
#include "platform/printing.h"
#include "printing/label_report_outbox.h"
#include "printing/queue_work.h"
#include "rendering/render_failures.h"
#include "utils/preference_keys.h"
#include "utils/setting.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace qv {

class QuorvelRepository;
class SocketIoClient;

// The print-queue controller of a signed-in operator: the queue of labels waiting to be
// printed, filled by fetches (on demand and on a timer) and by the real-time event
// "print_label_queue_added"; the relay of real-time notifications; the automatic-printing
// timer; the list of the computer's print queues. The print run itself is plugged in through
// setPrintRun.
class HomeController : public BaseController
{
    Q_OBJECT
    Q_PROPERTY(QList<qv::PrinterRecord> printers READ printers NOTIFY printersChanged)
    Q_PROPERTY(QString selectedPrinter READ selectedPrinter WRITE setSelectedPrinter NOTIFY selectedPrinterChanged)
    Q_PROPERTY(QString selectedProcessType READ selectedProcessType WRITE setSelectedProcessType NOTIFY selectedProcessTypeChanged)
    Q_PROPERTY(bool isPrinting READ isPrinting WRITE setIsPrinting NOTIFY isPrintingChanged)
    Q_PROPERTY(QString printProgress READ printProgress WRITE setPrintProgress NOTIFY printProgressChanged)
    Q_PROPERTY(QString lastDate READ lastDate NOTIFY lastDateChanged)
    Q_PROPERTY(bool backgroundBusy READ backgroundBusy NOTIFY backgroundBusyChanged)

public:
    // Runs the print run over the selected labels with the given screen context.
    using PrintRun = std::function<QCoro::Task<void>(HomeController &controller, QObject *context, QueueWork work)>;

    static constexpr int kLpstatTimeoutMs = 3000;
    // Automatic printing: "true" / "false" (empty: on when the user's print_ping_time is
    // above 0) and the seconds between prints.
    static inline const Setting<QString> &autoPrintEnabledSetting = prefs::autoPrintEnabled;
    static inline const Setting<QString> &autoPrintIntervalSetting = prefs::autoPrintInterval;
    static constexpr int kPrintingTimeoutMs = 5000;

    explicit HomeController(QObject *parent = nullptr);
    ~HomeController() override;

    // Lifecycle (controller registry).
    void onInit() override;
    void onClose() override;
    bool isClosed() const { return m_closed; }

    // Start-up pieces.
    void addData();
    QCoro::Task<void> fetchPrinters();
    // Queue names in lpstat -p output ("printer NAME is idle. ..."), in order.
    static QStringList parseLpstatNames(const QString &output);

    // Activation, at sign-in by the main window (and by a queue screen shown before it did):
    // loads the user, connects the real-time channel, sends the kept reports, fetches the
    // queue and arms the timers. From then until the controller closes (sign-out) the
    // machinery runs whatever screen is shown; a later call only reloads the user record.
    QCoro::Task<void> getLoginUserData(QObject *context);
    bool isActivated() const { return m_activated; }
    QCoro::Task<void> apiCallForLabelList(QObject *context, QueueWork work = QueueWork::byHand);
    void restartBackgroundTimers();

    // Real-time channel.
    QCoro::Task<void> sInit();
    void sConnect();
    SocketIoClient *socket() const { return m_socket; }
    // Handles one real-time event as the channel delivers it (name and arguments).
    void handleEvent(const QString &event, const QJsonArray &args);
    bool socketStarted() const { return m_socketStarted; }

    // Selection: every label but the ones that may have printed before a restart.
    void selectAllItems();
    // The queued labels that print as they are: all but the ones that may have printed.
    int waitingCount() const;
    QStringList getSelectedIds() const;
    bool isAnySelected() const;
    std::optional<QString> modelFor(const QString &name) const;

    // Asks the platform to clear its pending labels; once it has answered, the queue is
    // fetched again from an empty date so that it holds exactly what the platform still has
    // pending. Answers the count the platform cleared (0 on failure, the queue unchanged).
    QCoro::Task<int> clearAllPending();

    // The platform calls (nullptr when the registry had no QuorvelRepository).
    QuorvelRepository *repository() const { return m_repository; }

    // The print run (plugged in by the printing side) and what it needs of the queue.
    void setPrintRun(PrintRun run) { m_printRun = std::move(run); }
    QCoro::Task<void> processSelectedLabels(QObject *context, QueueWork work = QueueWork::byHand);
    // Removes printed labels from the queue (by id, or by content for labels without id) and
    // remembers their ids, so no later reply or event queues them again in this session.
    void removePrinted(const QList<LabelListData> &printed);
    bool wasPrinted(qint64 id) const { return m_printedIds.contains(id); }
    // Labels whose kept status report was delivered: printed before, so they leave the queue
    // and no later reply or event queues them again in this session.
    void markReported(const QList<qint64> &ids);
    // Sends the kept status reports (LabelReportOutbox) through the print run.
    QCoro::Task<void> sendReportOutbox();

    // Observable state.
    const QList<LabelListData> &queue() const { return m_queue; }
    // Screens toggle a label's selection, then the observers are told.
    void setSelected(int index, bool selected);
    void notifyQueue() { Q_EMIT queueChanged(); }
    const QList<PrinterRecord> &printers() const { return m_printers; }
    QString selectedPrinter() const { return m_selectedPrinter; }
    void setSelectedPrinter(const QString &name);
    QString selectedProcessType() const { return m_selectedProcessType; }
    void setSelectedProcessType(const QString &id);
    const QList<ProcessTypeModel> &processTypes() const { return m_processTypes; }
    const std::optional<LoginModel> &loginUser() const { return m_loginUser; }
    void setLoginUser(std::optional<LoginModel> user);
    bool isPrinting() const { return m_isPrinting; }
    void setIsPrinting(bool on);
    QString printProgress() const { return m_printProgress; }
    void setPrintProgress(const QString &text);
    // The newest "last_date" of a queue reply or a real-time event (also stored with setTime).
    QString lastDate() const { return m_lastDate; }
    // The "date" the next queue fetch sends: the newest "last_date" a queue reply brought.
    // Real-time events never move it, so a label the application has not received (its event
    // lost while the connection was down) is still fetched.
    QString fetchDate() const { return m_fetchDate; }
    QObject *queueContext() const { return m_queueContext; }
    // Work the controller does on its own is travelling: a fetch of the timers, a reconnection
    // or the activation, or an automatic print run with its status reports. The shell shows it
    // with a mark that takes no input.
    bool backgroundBusy() const { return m_backgroundWork > 0; }
    // Around one request of the queue's work (a fetch, a status report): what the operator
    // started by hand holds the window behind the loader veil, what runs in the background only
    // counts towards backgroundBusy. Every beginWork is followed by one endWork of the same
    // kind; once the controller is closed endWork does nothing (closing let go of both).
    void beginWork(QueueWork work);
    void endWork(QueueWork work);
    // Where the dialogs and notices of timer-driven work go: the main window when it has
    // set itself, else the context of the activation (skipped once that is gone).
    QObject *noticeContext() const;
    void setWindowContext(QObject *window);
    // The signed-in account (company and user) its printed labels belong to.
    PrintAccount account() const { return PrintAccount::of(m_loginUser); }

    // Armed periods in milliseconds; nothing when the timer is not armed.
    std::optional<int> pollIntervalMs() const;
    std::optional<int> autoPrintIntervalMs() const;
    // Seconds between automatic prints: "auto_print_interval_s" when a whole number above 0,
    // else printPingTime when above 0, else 30.
    static qint64 autoPrintIntervalSeconds(qint64 printPingTime);
    // What one tick of each timer does.
    void onPollTick();
    QCoro::Task<void> onAutoPrintTick();

    // The program that lists the print queues.
    void setLpstatProgram(const QString &path) { m_lpstat = path; }
    QString lpstatProgram() const { return m_lpstat; }

Q_SIGNALS:
    void queueChanged();
    void printersChanged();
    void selectedPrinterChanged();
    void selectedProcessTypeChanged();
    void processTypesChanged();
    void loginUserChanged();
    void isPrintingChanged();
    void printProgressChanged();
    void lastDateChanged();
    void backgroundBusyChanged();

private:
    void onQueueAdded(const QJsonArray &args);
    void onNotificationNew(const QJsonArray &args);
    void onNotificationDeleted(const QJsonArray &args);
    void showLocalNotification(const QString &title, const QString &message);
    // Reads a queue reply or event body and merges it; throws when the envelope is unreadable.
    enum class QueueSource { fetchReply, event };
    void takeQueueObject(const QJsonObject &object, QueueSource source);
    void advanceLastDate(const std::optional<QString> &candidate);
    // The real-time connection is back after a drop.
    void onReconnected();
    void appendQueueItems(const QList<LabelListData> &items);
    // Sends one queue-list request with the given "date"; shows the failure notices. Answers
    // the reply object (empty for a JSON null), nothing when the request failed; throws when
    // the reply is unreadable.
    QCoro::Task<std::optional<QJsonObject>> requestQueue(QString date, QObject *context, QueueWork work);
    // After a clear: the whole pending queue of the platform, so the labels it cleared leave
    // and the ones it still holds stay.
    QCoro::Task<void> followPlatformQueue();
    void setPrinters(const QList<PrinterRecord> &printers);

    QuorvelRepository *m_repository = nullptr;
    SocketIoClient *m_socket = nullptr;
    bool m_socketStarted = false;
    bool m_socketConnectedOnce = false;
    bool m_closed = false;
    QList<PrinterRecord> m_printers;
    QString m_selectedPrinter;
    QString m_selectedProcessType = QStringLiteral("b1");
    bool m_isPrinting = false;
    QString m_printProgress;
    QList<ProcessTypeModel> m_processTypes;
    std::optional<LoginModel> m_loginUser;
    QTimer *m_pollTimer = nullptr;
    QTimer *m_autoPrintTimer = nullptr;
    QPointer<QObject> m_queueContext;
    QPointer<QObject> m_windowContext;
    bool m_activated = false;
    // The activation's first fetch is still to come or travelling.
    bool m_startFetchPending = false;
    // A queue reply was read in this session.
    bool m_queueFetched = false;
    int m_fetchesRunning = 0;
    // Requests started by hand that hold the loader veil, and background work travelling.
    int m_veilHolds = 0;
    int m_backgroundWork = 0;
    QList<LabelListData> m_queue;
    QString m_lastDate;
    QString m_fetchDate;
    QSet<qint64> m_printedIds;
    PrintRun m_printRun;
    // Labels that could not be rendered within the limits, not rendered again while it lives.
    RenderFailures m_renderFailures;
    QString m_lpstat = QStringLiteral("/usr/bin/lpstat");
};

// Whether a later "last_date" than current: time stamps compare as times, whole numbers as
// numbers, other texts as text; an empty candidate is never later.
bool isLaterQueueDate(const QString &candidate, const QString &current);

} // namespace qv
