#include "window/main_window.h"

#include "ui/root/app_menu_bar.h"
#include "utils/console.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <cmath>

namespace qv {

namespace {
const QColor kBackground(0x0B, 0x12, 0x20);
} // namespace

QRect initialWindowGeometry(std::optional<QRect> area)
{
    if (!area || area->isEmpty())
        return QRect(0, 0, 1500, 920);
    const int width = int(std::lround(std::min(0.92 * area->width(), 1500.0)));
    const int height = int(std::lround(std::min(0.92 * area->height(), 920.0)));
    const int x = area->x() + (area->width() - width) / 2;
    const int y = area->y() + (area->height() - height) / 2;
    return QRect(x, y, width, height);
}

QSize windowMinimumSize(const QRect &initialFrame)
{
    return QSize(std::min(1100, initialFrame.width()), std::min(720, initialFrame.height()));
}

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("DA Vezuvedi"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    QPalette p = palette();
    p.setColor(QPalette::Window, kBackground);
    setPalette(p);
    setAutoFillBackground(true);

    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("qv_content_view"));
    m_content->setAutoFillBackground(true);
    m_content->setPalette(p);
    auto *layout = new QVBoxLayout(m_content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setCentralWidget(m_content);

    // The application menu bar lives as long as the window (the process): Quit works on every
    // screen, before the sign-in too.
    AppMenuBar::install(menuBar(), [] { QApplication::quit(); });
}

void MainWindow::placeOnScreen()
{
    QScreen *screen = this->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const std::optional<QRect> area = screen ? std::optional<QRect>(screen->availableGeometry()) : std::nullopt;
    const QRect frame = initialWindowGeometry(area);
    setMinimumSize(windowMinimumSize(frame));
    setGeometry(frame);
}

void MainWindow::bringForward()
{
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
    consoleLine(QStringLiteral("main"), QStringLiteral("window brought forward for a later start"));
}

QCoro::Task<void> MainWindow::boot(std::function<QCoro::Task<void>(QWidget *)> entry)
{
    QPointer<MainWindow> self(this);
    QString failure;
    try {
        co_await entry(m_content);
        co_return;
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    consoleLine(QStringLiteral("main"), QStringLiteral("start-up failed: %1").arg(failure));
    if (self)
        self->showStartupError(failure);
}

void MainWindow::showStartupError(const QString &message)
{
    m_failed = true;
    auto *view = new QWidget(this);
    view->setObjectName(QStringLiteral("qv_startup_error"));
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(48, 48, 48, 48);
    layout->addStretch();
    auto *title = new QLabel(QStringLiteral("DA Vezuvedi could not start"), view);
    title->setStyleSheet(QStringLiteral("color: #F1F5F9; font-size: 22px; font-weight: 700;"));
    auto *text = new QLabel(message, view);
    text->setObjectName(QStringLiteral("qv_startup_error_message"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->setStyleSheet(QStringLiteral("color: #94A3B8; font-size: 14px;"));
    auto *close = new QPushButton(QStringLiteral("Close"), view);
    close->setObjectName(QStringLiteral("qv_startup_error_close"));
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    layout->addWidget(title, 0, Qt::AlignHCenter);
    layout->addSpacing(12);
    layout->addWidget(text, 0, Qt::AlignHCenter);
    layout->addSpacing(24);
    layout->addWidget(close, 0, Qt::AlignHCenter);
    layout->addStretch();
    m_content = nullptr;
    setCentralWidget(view); // deletes whatever the library had shown
    view->show();
    show();
}

} // namespace qv
