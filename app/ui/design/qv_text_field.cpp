#include "ui/design/qv_text_field.h"

#include "ui/design/qv_colors.h"
#include "ui/design/qv_focus_mark.h"
#include "ui/design/qv_label.h"
#include "ui/design/qv_theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace qv {

class QvTextField::Box : public QWidget
{
public:
    Box(std::optional<QvIconKind> icon, QWidget *parent) : QWidget(parent), m_icon(icon) {}
    bool focused = false;
    bool error = false;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double width = error ? 1.0 : (focused ? 1.3 : 1.0);
        const QColor border = error ? QvColors::danger : (focused ? QvColors::primary : QvColors::hairline);
        const QRectF box = QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2);
        p.setPen(QPen(border, width));
        p.setBrush(QColor(255, 255, 255, qRound(255 * 0.04)));
        p.drawRoundedRect(box, 12, 12);
        if (m_icon)
            paintQvIcon(p, *m_icon, QRectF(14, (height() - 18) / 2.0, 18, 18), QvColors::textMuted);
    }

private:
    std::optional<QvIconKind> m_icon;
};

QvTextField::QvTextField(std::optional<QvIconKind> leadingIcon, QWidget *parent)
    : QWidget(parent)
    , m_box(new Box(leadingIcon, this))
    , m_edit(new QLineEdit(m_box))
    , m_error(new PlainLabel(this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(m_box);
    column->addWidget(m_error);

    auto *row = new QHBoxLayout(m_box);
    row->setContentsMargins(leadingIcon ? 14 + 18 + 10 : 14, 14, 14, 14);
    row->setSpacing(8);
    row->addWidget(m_edit, 1);
    m_edit->setFrame(false);
    m_edit->setFont(qvFont(14, 500));
    m_edit->setStyleSheet(u"QLineEdit { background: transparent; color: #F1F5F9; border: none; padding: 0; }"_qs);
    QPalette p = m_edit->palette();
    p.setColor(QPalette::PlaceholderText, QvColors::textMuted);
    m_edit->setPalette(p);
    m_edit->installEventFilter(this);
    connect(m_edit, &QLineEdit::returnPressed, this, &QvTextField::submitted);

    m_error->setObjectName(u"qv_field_error"_qs);
    QvTextStyle{12, 500, 0, std::nullopt, QvColors::danger}.applyTo(m_error);
    m_error->hide();
}

QString QvTextField::text() const { return m_edit->text(); }
void QvTextField::setText(const QString &text) { m_edit->setText(text); }
void QvTextField::setHint(const QString &hint) { m_edit->setPlaceholderText(hint); }

void QvTextField::setError(const QString &error)
{
    m_error->setText(error);
    m_error->setVisible(!error.isEmpty());
    m_box->error = !error.isEmpty();
    m_box->update();
}

QString QvTextField::error() const { return m_error->isVisible() ? m_error->text() : QString(); }

QToolButton *QvTextField::addTrailingButton(QvIconKind icon)
{
    if (!m_trailing) {
        m_trailing = new QToolButton(m_box);
        m_trailing->setObjectName(u"qv_field_trailing"_qs);
        m_trailing->setCursor(Qt::PointingHandCursor);
        m_trailing->setAutoRaise(true);
        m_trailing->setIconSize(QSize(18, 18));
        m_trailing->setStyleSheet(u"QToolButton { background: transparent; padding: 0px; } "_qs
                                  + focusRingRules(u"QToolButton"_qs, 6));
        static_cast<QHBoxLayout *>(m_box->layout())->addWidget(m_trailing);
    }
    setTrailingIcon(icon);
    return m_trailing;
}

void QvTextField::setTrailingIcon(QvIconKind icon)
{
    if (m_trailing)
        m_trailing->setIcon(qvIcon(icon, QvColors::textMuted, 18));
}

bool QvTextField::hasFocusedEdit() const { return m_box->focused; }

bool QvTextField::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_edit && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        m_box->focused = event->type() == QEvent::FocusIn;
        m_box->update();
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace qv
