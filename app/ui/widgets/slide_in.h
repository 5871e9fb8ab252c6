#pragma once

#include <QWidget>

namespace qv {

// Holds one content widget, placed at a vertical offset inside it (positive: lower). Size
// hints and height-for-width are the content's, so the holder sits in layouts as the content
// would. Used for entrance slides and hover lifts, which a layout would otherwise undo.
class SlideHolder : public QWidget
{
    Q_OBJECT

public:
    explicit SlideHolder(QWidget *content, QWidget *parent = nullptr, int margin = 0);

    QWidget *content() const { return m_content; }
    double offset() const { return m_offset; }
    void setOffset(double offset);
    // Whether the entrance fade has ended (or never ran).
    bool entranceDone() const { return m_entranceDone; }

    // Fades in from transparent over durationMs after delayMs while sliding up from
    // fraction of its height; the opacity effect is removed when it ends.
    void slideFadeIn(int delayMs, int durationMs, double fraction = 0.04);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    // Where the content goes before the offset (the holder's rect less the margin).
    virtual QRect contentRect() const;
    int margin() const { return m_margin; }
    // The offset added by a subclass (a hover lift); 0 here.
    virtual double extraOffset() const { return 0; }
    void placeContent();

private:
    QWidget *m_content;
    int m_margin;
    double m_offset = 0;
    bool m_entranceDone = true;
    double m_entranceFraction = 0;
};

} // namespace qv
