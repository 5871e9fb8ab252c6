/*
 * Builds labels and tool tips that show outside text literally, plus one kind for markup the
 * program writes. The factories differ only in how they style the label they make. WrapLabel adds
 * a cache: its three size queries all go through sizeHint(), which calls current() to drop stale
 * results and measures again only after text, font or margins have changed.
 */
#include "ui/design/qv_label.h"

#include "ui/design/qv_theme.h"

#include <QTextDocument>

namespace qv {

PlainLabel::PlainLabel(QWidget *parent) : QLabel(parent)
{
    // The text constructor delegates here first, so the format is fixed before any text arrives;
    // the default, AutoText, would guess whether it is markup.
    setTextFormat(Qt::PlainText);
    setOpenExternalLinks(false);
}

PlainLabel::PlainLabel(const QString &text, QWidget *parent) : PlainLabel(parent) { setText(text); }

WrapLabel::WrapLabel(const QString &text, QWidget *parent) : PlainLabel(text, parent) { setWordWrap(true); }

// On a mismatch this also empties the cache under the new key. The hint stays invalid, which marks
// the entry as unfilled, until sizeHint() stores one.
bool WrapLabel::current() const
{
    if (m_kept.hint.isValid() && m_kept.text == text() && m_kept.font == font() && m_kept.margins == contentsMargins())
        return true;
    m_kept = Kept{text(), font(), contentsMargins(), {}, {}, {}};
    return false;
}

QSize WrapLabel::sizeHint() const
{
    if (!current()) {
        m_kept.minimum = PlainLabel::minimumSizeHint();
        m_kept.hint = PlainLabel::sizeHint();
    }
    return m_kept.hint;
}

QSize WrapLabel::minimumSizeHint() const
{
    // Called for its side effect: it refreshes m_kept, so the minimum returned belongs to the
    // present text and font.
    sizeHint();
    return m_kept.minimum;
}

int WrapLabel::heightForWidth(int width) const
{
    // Must come before the search, or heights measured for an earlier text could be returned.
    sizeHint();
    for (const auto &[w, h] : std::as_const(m_kept.heights))
        if (w == width)
            return h;
    const int height = PlainLabel::heightForWidth(width);
    constexpr qsizetype kKeptWidths = 4;
    // The oldest entry goes first: with 100, 200, 300 and 400 kept, asking for 500 drops 100.
    if (m_kept.heights.size() >= kKeptWidths)
        m_kept.heights.removeFirst();
    m_kept.heights.append({width, height});
    return height;
}

PlainLabel *plainLabel(const QString &text, QWidget *parent) { return new PlainLabel(text, parent); }

PlainLabel *plainLabel(const QString &text, const QvTextStyle &style, QWidget *parent)
{
    auto *label = new PlainLabel(text, parent);
    style.applyTo(label);
    return label;
}

PlainLabel *plainLabel(const QString &text, double px, int weight, const QString &color, QWidget *parent)
{
    auto *label = new PlainLabel(text, parent);
    QFont font = label->font();
    // Pixel sizes are whole numbers, so 12.5 becomes 13.
    font.setPixelSize(qRound(px));
    font.setWeight(QFont::Weight(weight));
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color));
    return label;
}

PlainLabel *sheetLabel(const QString &text, const QString &styleSheet, QWidget *parent)
{
    auto *label = new PlainLabel(text, parent);
    label->setStyleSheet(styleSheet);
    return label;
}

PlainLabel *clearSheetLabel(const QString &text, const QString &styleSheet, QWidget *parent)
{
    // The background is appended last, so it wins over one in styleSheet. That must be bare
    // declarations ending in a semicolon, or the two run together.
    return sheetLabel(text, styleSheet + QStringLiteral(" background: transparent;"), parent);
}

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
    // Converting an empty string would give an empty paragraph, which is not an empty tool tip;
    // returning nothing leaves the widget without one.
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
