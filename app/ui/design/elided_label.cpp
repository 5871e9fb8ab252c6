/*
 * Shows a text cut to the label's width and a limit of lines, with the whole text in the tool tip
 * when something is missing. The full text is kept apart from what QLabel holds, and elide()
 * derives the shown text from it after a change of text, limit, size, font or visibility. linesFor
 * does the breaking and cutting for both the drawing and the height, so the two agree.
 */
#include "ui/design/elided_label.h"

#include <QEvent>
#include <QTextLayout>

#include <cmath>

namespace qv {

namespace {
// A text's lines on one line, one space between them: a break in a one-line label would stack
// two lines in the height of one and cut both.
QString onOneLine(const QString &text)
{
    if (!text.contains(QLatin1Char('\n')))
        return text;
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines)
        line = line.trimmed();
    // Blank lines would leave double spaces after the join: "a", an empty line and "b" become "a
    // b".
    lines.removeAll(QString());
    return lines.join(QLatin1Char(' '));
}
} // namespace

ElidedLabel::ElidedLabel(const QString &text, QWidget *parent) : PlainLabel(parent), m_full(text)
{
    setWordWrap(false);
    // Ignored lets a layout make the label narrower than its text, which is what gives elide()
    // something to cut.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QLabel::setText(text);
}

void ElidedLabel::setFullText(const QString &text)
{
    if (text == m_full && !text.isEmpty())
        return;
    m_full = text;
    // The size hints are computed from the full text, so the layout has to ask for them again even
    // if the shown text stays the same.
    updateGeometry();
    elide();
}

void ElidedLabel::setMaxLines(int lines)
{
    // 0, and anything below it, means no limit; 1 is a single line without wrapping.
    m_maxLines = std::max(0, lines);
    setWordWrap(m_maxLines != 1);
    // A label of several lines has a height that depends on its width, so it gives up the Ignored
    // policy; a one-line label keeps the horizontal policy it has.
    QSizePolicy policy(m_maxLines == 1 ? sizePolicy().horizontalPolicy() : QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(m_maxLines != 1);
    setSizePolicy(policy);
    updateGeometry();
    elide();
}

void ElidedLabel::setMinimumRoom(int px)
{
    m_minimumRoom = std::max(0, px);
    updateGeometry();
}

QStringList ElidedLabel::linesFor(const QString &text, const QFont &font, int width, int maxLines)
{
    const QFontMetrics fm(font);
    QStringList out;
    if (maxLines == 1) {
        const QString line = onOneLine(text);
        return {fm.horizontalAdvance(line) <= width ? line : fm.elidedText(line, Qt::ElideRight, width)};
    }
    const QStringList paragraphs = text.split(QLatin1Char('\n'));
    for (int p = 0; p < paragraphs.size(); ++p) {
        const QString &para = paragraphs[p];
        QTextLayout layout(para, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        bool empty = true;
        while (true) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            empty = false;
            line.setLineWidth(width);
            // Only the last allowed line can be cut, and only if text remains in this paragraph or
            // a later one. With a limit of 2 and paragraphs "a", "b" and "c", the second line
            // becomes "b c" and gets an ellipsis even where it fits.
            const bool last = maxLines > 0 && int(out.size()) == maxLines - 1;
            const bool more = line.textStart() + line.textLength() < para.size() || p + 1 < paragraphs.size();
            if (last && more) {
                // The rest of the text on this last line, cut with an ellipsis.
                QString rest = para.mid(line.textStart());
                for (int q = p + 1; q < paragraphs.size(); ++q)
                    rest += QLatin1Char(' ') + paragraphs[q];
                rest = rest.simplified();
                QString cut = fm.elidedText(rest, Qt::ElideRight, width);
                if (cut == rest) // everything fits on this line but more lines follow
                    cut = fm.elidedText(rest + QStringLiteral(" …"), Qt::ElideRight, width);
                out << cut;
                layout.endLayout();
                return out;
            }
            out << para.mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
        // A paragraph that gave no line still takes one, so blank lines keep their height and
        // count towards the limit.
        if (empty) {
            if (maxLines > 0 && int(out.size()) == maxLines)
                return out;
            out << QString();
        }
    }
    return out;
}

int ElidedLabel::textRoom(int width) const
{
    const QMargins m = contentsMargins();
    // indent() is negative when unset and then takes no room. The result is at least 1, so the
    // line layout gets a positive width even in a label squeezed to nothing.
    return std::max(1, width - m.left() - m.right() - 2 * margin() - std::max(0, indent()));
}

QSize ElidedLabel::sizeHint() const
{
    const QFontMetrics fm(font());
    const QMargins m = contentsMargins();
    const int extra = m.left() + m.right() + 2 * margin() + std::max(0, indent());
    // Measured on the full text, not the shown one: a label once cut would otherwise never ask for
    // its full width again.
    const int natural = fm.horizontalAdvance(m_maxLines == 1 ? onOneLine(m_full) : m_full) + 1 + extra;
    if (m_maxLines == 1)
        return QSize(natural, fm.height() + m.top() + m.bottom() + 2 * margin());
    // Long texts ask for at most 360 pixels of text width and grow in height instead.
    const int w = std::min(natural, 360 + extra);
    return QSize(w, heightForWidth(w));
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QFontMetrics fm(font());
    const QMargins m = contentsMargins();
    if (m_maxLines == 1)
        return QSize(m_minimumRoom, fm.height() + m.top() + m.bottom() + 2 * margin());
    return QSize(std::max(m_minimumRoom, 40), fm.height() + m.top() + m.bottom() + 2 * margin());
}

int ElidedLabel::heightForWidth(int width) const
{
    if (m_maxLines == 0)
        return QLabel::heightForWidth(width); // wraps the whole text itself

    const QFontMetrics fm(font());
    const QMargins m = contentsMargins();
    // Uses the same breaking and the same room as elide(), so the height asked for fits the lines
    // drawn.
    const int lines = m_maxLines == 1 ? 1 : int(linesFor(m_full, font(), textRoom(width), m_maxLines).size());
    return std::max(1, lines) * fm.lineSpacing() + m.top() + m.bottom() + 2 * margin();
}

void ElidedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        // New font metrics change both the hints and where the text is cut.
        updateGeometry();
        elide();
    }
}

void ElidedLabel::showEvent(QShowEvent *event)
{
    QLabel::showEvent(event);
    // While hidden the label held its whole text; this is the first moment elide() can cut it to
    // the real width.
    elide();
}

void ElidedLabel::elide()
{
    // Until it is shown (and laid out) the label holds its whole text.
    if (!isVisible()) {
        m_elided = false;
        if (text() != m_full)
            QLabel::setText(m_full);
        setToolTip(QString());
        return;
    }
    if (m_maxLines == 0) { // no limit: the label wraps its whole text itself
        m_elided = false;
        if (text() != m_full)
            QLabel::setText(m_full);
        setToolTip(QString());
        return;
    }
    const QStringList lines = linesFor(m_full, font(), textRoom(width()), m_maxLines);
    const QString shown = lines.join(QLatin1Char('\n'));
    // Several lines are shown with these breaks, so the label draws exactly the lines counted.
    const bool whole = m_maxLines == 1 ? shown == onOneLine(m_full) : shown.simplified() == m_full.simplified();
    m_elided = !whole;
    // Setting a text makes QLabel ask for a new layout, which can resize the label and lead back
    // here; leaving an unchanged text alone ends that round.
    if (shown != text())
        QLabel::setText(shown);
    // Plain text in the tool tip too: it is escaped and wrapped, never read as markup.
    setPlainToolTip(this, whole ? QString() : m_full);
}

} // namespace qv
