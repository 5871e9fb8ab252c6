#pragma once

#include "ui/design/qv_label.h"

namespace qv {

// A plain-text label that never cuts a letter: its text is shown whole when it fits; otherwise
// it stops at its last line with "…" and the whole text goes in its tool tip (as plain text).
//
// With one line (the default) the text ends with "…" at the label's width; the lines of a text
// that has several are shown one after the other on that line. With more lines
// (setMaxLines) it wraps at word boundaries, shows at most that many lines and asks its layout
// for the height of the lines it shows (height for width). setMaxLines(0) wraps without limit
// (all of the text, as a wrapped QLabel does).
//
// A one-line label asks for its whole text's width and can shrink to minimumRoom (0 unless set),
// so in a row it takes its natural width while there is room and gives way first when there
// is not.
class ElidedLabel : public PlainLabel
{
public:
    explicit ElidedLabel(const QString &text = QString(), QWidget *parent = nullptr);

    void setFullText(const QString &text);
    QString fullText() const { return m_full; }
    bool isElided() const { return m_elided; }

    void setMaxLines(int lines);
    int maxLines() const { return m_maxLines; }
    // The narrowest a one-line label becomes (it elides below its natural width down to this).
    void setMinimumRoom(int px);

    // The lines shown at width for text (the last one ended with "…" when the text needs more
    // than maxLines lines; maxLines 0 means no limit).
    static QStringList linesFor(const QString &text, const QFont &font, int width, int maxLines);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return m_maxLines != 1; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void elide();
    int textRoom(int width) const;

    QString m_full;
    int m_maxLines = 1;
    int m_minimumRoom = 0;
    bool m_elided = false;
};

} // namespace qv
