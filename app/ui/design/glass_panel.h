#pragma once

#include <QColor>
#include <QMargins>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace qv {

// A translucent panel: clipped to a rounded rectangle, it shows the blurred backdrop behind it
// (sigma 24, from the backdrop's cached render), fills it with its colour (#162432 at 60 %
// unless given) and draws a 1-pixel white 10 % border; nothing outside the rounded rectangle.
// With the top highlight, a 1-pixel line runs along the top edge (inset 12 each side), from
// transparent through white 20 % back to transparent. Children go into contentLayout(), inside
// the inner margin.
class GlassPanel : public QWidget
{
    Q_OBJECT

public:
    explicit GlassPanel(QWidget *parent = nullptr, int innerMargin = 24, double radius = 16,
                        std::optional<QColor> fill = std::nullopt, bool topHighlight = false);

    QVBoxLayout *contentLayout() const { return m_layout; }
    void setPadding(const QMargins &padding);
    QColor fillColor() const;
    double radius() const { return m_radius; }
    bool topHighlight() const { return m_topHighlight; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVBoxLayout *m_layout;
    double m_radius;
    std::optional<QColor> m_fill;
    bool m_topHighlight;
};

} // namespace qv
