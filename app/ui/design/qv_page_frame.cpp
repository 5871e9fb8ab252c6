#include "ui/design/qv_page_frame.h"

#include "ui/design/qv_colors.h"
#include "ui/design/qv_label.h"
#include "ui/design/qv_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace qv {

QvPageFrame::QvPageFrame(const QString &title, const QString &subtitle, QWidget *parent)
    : QWidget(parent)
    , m_title(new PlainLabel(title, this))
    , m_subtitle(new PlainLabel(subtitle, this))
    , m_actions(new QHBoxLayout)
    , m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(24, 24, 24, 16);
    m_layout->setSpacing(0);
    QvTextStyle{24, 800, -0.5, 1.1, QvColors::text}.applyTo(m_title);
    QvTextStyle{14, 500, 0, std::nullopt, QvColors::textMuted}.applyTo(m_subtitle);
    m_subtitle->setVisible(!subtitle.isEmpty());
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    header->addLayout(texts, 1);
    m_actions->setSpacing(12);
    header->addLayout(m_actions);
    m_layout->addLayout(header);
    m_layout->addSpacing(24);
}

void QvPageFrame::setTitle(const QString &title) { m_title->setText(title); }

void QvPageFrame::setSubtitle(const QString &subtitle)
{
    m_subtitle->setText(subtitle);
    m_subtitle->setVisible(!subtitle.isEmpty());
}

void QvPageFrame::addAction(QWidget *action) { m_actions->addWidget(action); }

void QvPageFrame::setChild(QWidget *child)
{
    if (m_child) {
        m_layout->removeWidget(m_child);
        m_child->deleteLater();
    }
    m_child = child;
    m_layout->addWidget(child, 1);
}

} // namespace qv
