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
//               (closing the main window).
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGenericPlugin>
#include <QKeySequence>
#include <QMouseEvent>
#include <QSaveFile>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace {

class HostDriver : public QObject
{
public:
    HostDriver() : m_dir(qEnvironmentVariable("QV_DRIVER_DIR")), m_quit(qEnvironmentVariable("QV_DRIVER_QUIT"))
    {
        connect(&m_timer, &QTimer::timeout, this, &HostDriver::poll);
        m_timer.start(50);
    }

private:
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
        if (!m_quitting && asked("quit")) {
            m_quitting = true;
            m_timer.stop();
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
