#include "ui/root/quit_notice.h"

#include "i18n/app_translations.h"
#include "ui/design/qv_colors.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

namespace qv {

QuitNotice::QuitNotice(QWidget *replaced) : QWidget(nullptr, Qt::Window | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("qv_quit_notice"));
    setWindowTitle(QStringLiteral("DA Vezuvedi"));
    QPalette p = palette();
    p.setColor(QPalette::Window, QvColors::bg);
    p.setColor(QPalette::WindowText, QvColors::text);
    setPalette(p);
    setAutoFillBackground(true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 24, 32, 24);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("qv_quit_notice_text"));
    m_text->setTextFormat(Qt::PlainText);
    m_text->setAlignment(Qt::AlignCenter);
    m_text->setStyleSheet(QStringLiteral("color: %1; font-size: 15px;").arg(QvColors::text.name()));
    layout->addWidget(m_text);
    setFixedSize(420, 96);

    QScreen *screen = replaced ? replaced->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect area = replaced && replaced->isVisible() ? replaced->frameGeometry()
        : screen                                         ? screen->availableGeometry()
                                                         : QRect();
    if (area.isValid())
        move(area.center() - rect().center());
}

void QuitNotice::setSends(int count)
{
    if (count == m_sends)
        return;
    m_sends = count;
    m_text->setText(count == 1
                        ? trKey(QStringLiteral("quit.finishing_one"))
                        : trParams(QStringLiteral("quit.finishing_many"), {{QStringLiteral("count"), QString::number(count)}}));
}

} // namespace qv
