// Loaded into QV_Software by the host tests (QT_QPA_GENERIC_PLUGINS=qvhostdriver). It does what
// an operator would, when the test asks for it through files in QV_DRIVER_DIR, and reports what
// the window shows the same way:
//   "shell"     written once the main window shows the signed-in shell (the driver then opens
//               the queue tab, whose screen brings the real-time channel up);
//   "login"     written once the main window shows the login screen;
//   "open-bell" asked by the test: the driver clicks the notification bell;
//   "rows"      written whenever the number of notifications the bell's panel lists changes;
//   "quit"      asked by the test: the driver quits as QV_DRIVER_QUIT says, "menu" (the
//               application menu's Quit), "keys" (Ctrl+Q typed into the window) or "window"
//               (closing the main window), and writes "quitting" once it has;
//   "minimize"  asked by the test: the driver minimises the main window; "minimized" is
//               written once it is, and "raised" once it is no longer minimised after that;
//   "print-by-hand" asked by the test: the driver presses the print button of the first label
//               card the queue screen shows;
//   "notices"   one line appended for each notice (snack bar, floating notice) that shows;
//   "quit-notice" written with its text whenever the notice a quit shows while it waits for a
//               label's send changes what it says;
//   "refused"   written with its text when a start that runs no copy says why in a message box;
//               "dismiss", asked by the test, presses the box's button.
//   "dialogs"   one line appended for each dialog that shows (its title and message);
//   "confirm"   asked by the test: the driver presses the confirming (last) button of the dialog
//               shown;
//   "marks"     written whenever the marks of the queue's cards change, one line per card that
//               shows one ("pode já ter sido impressa").
// With QV_DRIVER_USB=brother the fake libusb (on LD_LIBRARY_PATH) has a Brother QL-800 with
// 62 mm continuous tape; "usb-hold" and "usb-release", asked by the test, hold the jobs written
// to it and let them complete (QV_DRIVER_USB_JOB_MS after the release: the time the printer
// takes to print); "usb-waiting" is written whenever the count of jobs held changes.
// The driver goes on answering while the program ends.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGenericPlugin>
#include <QKeySequence>
#include <QLabel>
#include <QMouseEvent>
#include <QSaveFile>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <dlfcn.h>

namespace {

// The controls of the fake libusb, when it is the copy loaded under the library's name.
struct FakeUsb
{
    void (*addDevice)(uint16_t, uint16_t, uint8_t) = nullptr;
    void (*setStatus)(const uint8_t *) = nullptr;
    void (*holdJobs)(int) = nullptr;
    void (*setJobDelay)(int) = nullptr;
    int (*jobsWaiting)() = nullptr;

    bool attach()
    {
        void *lib = dlopen("libusb-1.0.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!lib)
            return false;
        addDevice = reinterpret_cast<decltype(addDevice)>(dlsym(lib, "fake_usb_add_device"));
        setStatus = reinterpret_cast<decltype(setStatus)>(dlsym(lib, "fake_usb_set_status"));
        holdJobs = reinterpret_cast<decltype(holdJobs)>(dlsym(lib, "fake_usb_hold_jobs"));
        setJobDelay = reinterpret_cast<decltype(setJobDelay)>(dlsym(lib, "fake_usb_set_job_delay"));
        jobsWaiting = reinterpret_cast<decltype(jobsWaiting)>(dlsym(lib, "fake_usb_jobs_waiting"));
        return addDevice && setStatus && holdJobs && setJobDelay && jobsWaiting;
    }
};

class HostDriver : public QObject
{
public:
    HostDriver() : m_dir(qEnvironmentVariable("QV_DRIVER_DIR")), m_quit(qEnvironmentVariable("QV_DRIVER_QUIT"))
    {
        if (qEnvironmentVariable("QV_DRIVER_USB") == QLatin1String("brother") && m_usb.attach()) {
            m_usbOn = true;
            m_usb.addDevice(0x04F9, 0x209D, 7);
            // A QL-800 ready, 62 mm continuous tape loaded.
            uint8_t status[32] = {};
            status[0] = 0x80;
            status[10] = 62;
            status[11] = 0x0A;
            m_usb.setStatus(status);
            m_usb.setJobDelay(qEnvironmentVariableIntValue("QV_DRIVER_USB_JOB_MS"));
        }
        connect(&m_timer, &QTimer::timeout, this, &HostDriver::poll);
        m_timer.start(50);
    }

private:
    void append(const char *name, const QByteArray &line) const
    {
        QFile file(QDir(m_dir).filePath(QString::fromLatin1(name)));
        if (file.open(QIODevice::WriteOnly | QIODevice::Append))
            file.write(line + '\n');
    }

    // The texts of the notices shown now, one per notice.
    static QStringList noticesShown()
    {
        QStringList out;
        const QWidgetList widgets = QApplication::allWidgets();
        for (QWidget *w : widgets) {
            if (!w->isVisible()
                || (w->objectName() != QLatin1String("qv_snack_bar") && w->objectName() != QLatin1String("qv_floating_notice")))
                continue;
            QStringList texts;
            const QList<QLabel *> labels = w->findChildren<QLabel *>();
            for (QLabel *l : labels)
                texts << l->text();
            out << texts.join(QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
        }
        return out;
    }

    void pollMore()
    {
        if (m_usbOn) {
            if (!m_held && asked("usb-hold")) {
                m_held = true;
                m_usb.holdJobs(1);
            }
            if (!m_released && asked("usb-release")) {
                m_released = true;
                m_usb.holdJobs(0);
            }
            const int waiting = m_usb.jobsWaiting();
            if (waiting != m_waiting) {
                m_waiting = waiting;
                report("usb-waiting", QByteArray::number(waiting));
            }
        }
        reportText("quit-notice", "qv_quit_notice_text", m_quitNotice);
        if (QWidget *refusal = shown("qv_start_refused")) {
            reportText("refused", "qt_msgbox_label", m_refusal);
            if (asked("dismiss"))
                if (auto *button = refusal->findChild<QAbstractButton *>())
                    button->click();
        }
        const QStringList notices = noticesShown();
        for (const QString &n : notices)
            if (!m_notices.contains(n))
                append("notices", n.toUtf8());
        m_notices = notices;
        QWidget *window = mainWindow();
        if (!window)
            return;
        if (!m_minimizeAsked && asked("minimize")) {
            m_minimizeAsked = true;
            window->showMinimized();
        }
        const bool minimized = window->windowState() & Qt::WindowMinimized;
        if (m_minimizeAsked && minimized && !m_minimizedSeen) {
            m_minimizedSeen = true;
            report("minimized", "1");
        }
        if (m_minimizedSeen && !minimized && !m_raisedSeen) {
            m_raisedSeen = true;
            report("raised", "1");
        }
        pollDialogs();
        if (!m_printAsked && asked("print-by-hand")) {
            if (QWidget *card = shown("qv_label_card")) {
                const QWidgetList children = card->findChildren<QWidget *>();
                for (QWidget *c : children)
                    if (c->inherits("qv::QvButtonBase") && c->isVisible()) {
                        click(c);
                        m_printAsked = true;
                        break;
                    }
            }
        }
    }

    // Writes the text of the label shown under objectName whenever it changes.
    void reportText(const char *name, const char *objectName, QString &last) const
    {
        auto *label = qobject_cast<QLabel *>(shown(objectName));
        if (label && label->text() != last) {
            last = label->text();
            report(name, last.toUtf8());
        }
    }

    // The dialogs, confirmations and card marks the window shows.
    void pollDialogs()
    {
        QStringList dialogs;
        QStringList marks;
        QWidget *open = nullptr;
        const QWidgetList widgets = QApplication::allWidgets();
        for (QWidget *w : widgets) {
            if (!w->isVisible())
                continue;
            if (w->objectName() == QLatin1String("qv_label_card_held")) {
                marks << w->accessibleName();
            } else if (w->objectName() == QLatin1String("qv_dialog")) {
                open = w;
                QStringList texts;
                for (const char *part : {"qv_dialog_title", "qv_dialog_message"})
                    if (auto *l = w->findChild<QLabel *>(QString::fromLatin1(part)))
                        texts << l->text();
                dialogs << texts.join(QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
            }
        }
        for (const QString &d : dialogs)
            if (!m_dialogs.contains(d))
                append("dialogs", d.toUtf8());
        m_dialogs = dialogs;
        if (marks != m_marks) {
            m_marks = marks;
            report("marks", marks.join(QLatin1Char('\n')).toUtf8());
        }
        if (open && !m_confirmed && asked("confirm")) {
            QWidget *last = nullptr;
            for (int i = 0;; ++i) {
                QWidget *b = open->findChild<QWidget *>(QStringLiteral("qv_dialog_action_%1").arg(i));
                if (!b)
                    break;
                last = b;
            }
            if (last) {
                m_confirmed = true;
                click(last);
            }
        }
    }

    bool asked(const char *name) const { return QFile::exists(QDir(m_dir).filePath(QString::fromLatin1(name))); }

    void report(const char *name, const QByteArray &text) const
    {
        QSaveFile file(QDir(m_dir).filePath(QString::fromLatin1(name)));
        if (file.open(QIODevice::WriteOnly)) {
            file.write(text);
            file.commit();
        }
    }

    static QWidget *shown(const char *objectName)
    {
        const QWidgetList widgets = QApplication::allWidgets();
        for (QWidget *w : widgets)
            if (w->objectName() == QLatin1String(objectName) && w->isVisible())
                return w;
        return nullptr;
    }

    static void click(QWidget *w)
    {
        const QPointF local(w->width() / 2.0, w->height() / 2.0);
        const QPointF global = w->mapToGlobal(local);
        QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &press);
        QCoreApplication::sendEvent(w, &release);
    }

    static QWidget *mainWindow()
    {
        const QWidgetList windows = QApplication::topLevelWidgets();
        for (QWidget *w : windows)
            if (QByteArray(w->metaObject()->className()) == "qv::MainWindow")
                return w;
        return nullptr;
    }

    void poll()
    {
        if (!m_loginSeen && shown("qv_login")) {
            m_loginSeen = true;
            report("login", "1");
        }
        QWidget *shell = shown("qv_shell");
        if (shell && !m_shellSeen) {
            m_shellSeen = true;
            const QList<QAction *> actions = shell->findChildren<QAction *>();
            for (QAction *a : actions)
                if (a->shortcut() == QKeySequence(Qt::CTRL | Qt::Key_2)) {
                    a->trigger();
                    break;
                }
            report("shell", "1");
        }
        if (m_shellSeen && !m_bellOpened && asked("open-bell")) {
            if (QWidget *bell = shown("qv_notif_bell")) {
                click(bell);
                m_bellOpened = true;
            }
        }
        if (m_bellOpened) {
            int rows = 0;
            const QWidgetList widgets = QApplication::allWidgets();
            for (QWidget *w : widgets)
                if (w->objectName() == QLatin1String("qv_notif_row") && w->isVisible())
                    ++rows;
            if (rows != m_rows) {
                m_rows = rows;
                report("rows", QByteArray::number(rows));
            }
        }
        pollMore();
        if (!m_quitting && asked("quit")) {
            m_quitting = true;
            QWidget *window = mainWindow();
            if (!window)
                return;
            if (m_quit == QLatin1String("window")) {
                window->close();
            } else if (m_quit == QLatin1String("keys")) {
                QTest::keyClick(window->windowHandle(), Qt::Key_Q, Qt::ControlModifier);
            } else {
                const QList<QAction *> actions = window->findChildren<QAction *>();
                for (QAction *a : actions)
                    if (a->menuRole() == QAction::QuitRole) {
                        a->trigger();
                        break;
                    }
            }
            // The quit has been asked for (it takes effect once this returns).
            report("quitting", "1");
        }
    }

    QString m_dir;
    QString m_quit;
    QTimer m_timer;
    bool m_shellSeen = false;
    bool m_loginSeen = false;
    bool m_bellOpened = false;
    bool m_quitting = false;
    int m_rows = -1;
    FakeUsb m_usb;
    bool m_usbOn = false;
    bool m_held = false;
    bool m_released = false;
    int m_waiting = -1;
    QStringList m_notices;
    QString m_quitNotice;
    QString m_refusal;
    QStringList m_dialogs;
    QStringList m_marks;
    bool m_confirmed = false;
    bool m_minimizeAsked = false;
    bool m_minimizedSeen = false;
    bool m_raisedSeen = false;
    bool m_printAsked = false;
};

class HostDriverPlugin : public QGenericPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "host_driver.json")

public:
    QObject *create(const QString &, const QString &) override { return new HostDriver; }
};

} // namespace

#include "host_driver.moc"
