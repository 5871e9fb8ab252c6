#pragma once

#include <QLabel>

namespace qv {

struct QvTextStyle;

// A label for text that comes from outside the program (platform rows, notifications,
// templates, label payloads, file and printer names, printer replies, error messages). Its
// format is fixed to plain text, so markup in the text is shown as written and never loads
// anything; it selects no text and opens no link.
//
// Every screen makes such labels through this class (or plainLabel()). A label whose markup
// the program writes itself is made with richLabel(), every outside value inside it passed
// through QString::toHtmlEscaped() (or qvEscaped()).
class PlainLabel : public QLabel
{
    Q_OBJECT

public:
    explicit PlainLabel(QWidget *parent = nullptr);
    explicit PlainLabel(const QString &text, QWidget *parent = nullptr);
};

// A PlainLabel holding text (the usual way to make one).
PlainLabel *plainLabel(const QString &text = {}, QWidget *parent = nullptr);
// The same in the font and colour of a text style.
PlainLabel *plainLabel(const QString &text, const QvTextStyle &style, QWidget *parent = nullptr);
// The same in a font of px pixels and weight (the label's own family), in color (a style-sheet
// colour) over a transparent background.
PlainLabel *plainLabel(const QString &text, double px, int weight, const QString &color, QWidget *parent = nullptr);
// A PlainLabel with a style sheet of its own (its colour, size, weight and the like).
PlainLabel *sheetLabel(const QString &text, const QString &styleSheet, QWidget *parent = nullptr);
// The same over a transparent background, whatever a parent's style sheet gives its labels.
PlainLabel *clearSheetLabel(const QString &text, const QString &styleSheet, QWidget *parent = nullptr);

// A PlainLabel that wraps its text. Each size hint and each height for a width is a whole layout
// of the text (and the stock label works its hints out again after every polish, reparenting
// and style change), so they are kept per text, font and width: however often the layouts ask,
// the text is laid out once for each.
class WrapLabel : public PlainLabel
{
    Q_OBJECT

public:
    explicit WrapLabel(const QString &text = {}, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

private:
    bool current() const;

    struct Kept
    {
        QString text;
        QFont font;
        QMargins margins;
        QSize hint;
        QSize minimum;
        QList<QPair<int, int>> heights; // width -> height, the last few asked for
    };
    mutable Kept m_kept;
};

// A label showing markup the program writes itself. Outside values inside the markup must be
// escaped by the caller (qvEscaped). Links open only through linkActivated (never on their own).
QLabel *richLabel(const QString &markup = {}, QWidget *parent = nullptr);

// An outside value escaped for markup the program writes (QString::toHtmlEscaped).
inline QString qvEscaped(const QString &text) { return text.toHtmlEscaped(); }

// A tooltip text that shows text exactly as written: the tooltip machinery takes text that
// looks like markup as rich text, so outside text is escaped and wrapped (line breaks kept).
QString plainToolTip(const QString &text);
// widget->setToolTip(plainToolTip(text)).
void setPlainToolTip(QWidget *widget, const QString &text);

} // namespace qv
