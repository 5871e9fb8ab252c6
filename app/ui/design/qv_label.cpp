#include "ui/design/qv_label.h"

#include <QTextDocument>

namespace qv {

PlainLabel::PlainLabel(QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setOpenExternalLinks(false);
}

PlainLabel::PlainLabel(const QString &text, QWidget *parent) : PlainLabel(parent) { setText(text); }

PlainLabel *plainLabel(const QString &text, QWidget *parent) { return new PlainLabel(text, parent); }

QLabel *richLabel(const QString &markup, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::RichText);
    label->setOpenExternalLinks(false);
    label->setText(markup);
    return label;
}

QString plainToolTip(const QString &text)
{
    if (text.isEmpty())
        return {};
    // Qt::convertFromPlainText escapes the text and keeps its line breaks; the result is
    // always taken as rich text, so what the operator sees is the text itself.
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

void setPlainToolTip(QWidget *widget, const QString &text)
{
    if (widget)
        widget->setToolTip(plainToolTip(text));
}

} // namespace qv
