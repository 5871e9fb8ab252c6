/*
 * Three widgets for the statistics screen: a bar chart, a row that can turn into a column, and a
 * breakdown card. The chart stores the bins it is given, and its paint event passes them to a
 * static drawing routine that works from its arguments alone. The responsive row owns one box
 * layout and flips its direction when a resize crosses the threshold. The breakdown card is filled
 * once, in its constructor, and has no setter, so other counts need a new card.
 */
#include "ui/screens/stats/stats_widgets.h"

#include "ui/design/elided_label.h"
#include "ui/design/qv_colors.h"
#include "ui/design/qv_label.h"
#include "ui/design/qv_theme.h"

#include <QBoxLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace qv {

// ---------------------------------------------------------------- chart

DailyBarsChart::DailyBarsChart(QWidget *parent) : QWidget(parent)
{
    // The height is fixed and only the width follows the parent, so the vertical scale changes
    // with the data alone.
    setObjectName(u"qv_stats_chart"_qs);
    setFixedHeight(180);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void DailyBarsChart::setBins(const QList<stats::DailyBin> &bins)
{
    // paintCount() therefore stays the same when a refresh brings equal data.
    if (bins == m_bins)
        return;
    m_bins = bins;
    update();
}

void DailyBarsChart::paintEvent(QPaintEvent *)
{
    ++m_paints;
    QPainter p(this);
    paint(p, QSizeF(size()), m_bins);
}

// Saves the painter's state first and restores it at the end, so a caller can go on drawing with
// its own pen, font and hints.
void DailyBarsChart::paint(QPainter &p, const QSizeF &size, const QList<stats::DailyBin> &bins)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const double W = size.width();
    const double H = size.height();
    // P is the plot height: 4 px stay free above it and 20 px below for the letters. At a height
    // of 180 it is 156, so the bars stand on y = 160.
    const double P = H - 24;
    // Starts at 1 so the scale never divides by zero, even with no bins or only empty days.
    int max = 1;
    for (const stats::DailyBin &b : bins)
        max = std::max(max, b.total());
    // Grid.
    p.setPen(QPen(QColor(255, 255, 255, 13), 0.5));
    // 1.0 is the level of the highest total, at y = 4; with P = 156, 0.25 lies at y = 121. The
    // base of the bars gets no line.
    for (double f : {0.25, 0.5, 0.75, 1.0}) {
        const double y = 4 + (1 - f) * P;
        p.drawLine(QPointF(0, y), QPointF(W, y));
    }
    // The slots are fixed: fewer bins leave the right side empty, and bins after the 14th are not
    // drawn. At a width of 600 a slot is about 42.9 wide, and its bar is capped at 22 instead of
    // 23.6.
    const int n = 14;
    const double S = W / n;
    const double B = std::min(0.55 * S, 22.0);
    QFont f = p.font();
    f.setPixelSize(10);
    p.setFont(f);
    const QColor colors[3] = {QColor(0x9F, 0xD0, 0x5A), QColor(0xA7, 0x8B, 0xFA), QColor(0xEF, 0x44, 0x44)};
    for (int i = 0; i < std::min<int>(n, bins.size()); ++i) {
        const stats::DailyBin &bin = bins[i];
        const double cx = (i + 0.5) * S;
        // The bottom of the next segment; it moves up by each segment's height, so parts lie
        // lowest, then vehicles, then failed.
        double base = 4 + P;
        const int counts[3] = {bin.parts, bin.vehicles, bin.failed};
        p.setPen(Qt::NoPen);
        for (int k = 0; k < 3; ++k) {
            if (counts[k] <= 0)
                continue;
            // With max = 10 and P = 156, 5 parts give 78 px and 2 vehicles above them 31.2 px.
            const double h = double(counts[k]) / max * P;
            const QRectF r(cx - B / 2, base - h, B, h);
            // Held to the segment's height, or the rounded top corners of a very low segment would
            // start below its base.
            const double radius = std::min(0.18 * B, h);
            QPainterPath path;
            path.moveTo(r.bottomLeft());
            path.lineTo(r.left(), r.top() + radius);
            path.quadTo(r.topLeft(), QPointF(r.left() + radius, r.top()));
            path.lineTo(r.right() - radius, r.top());
            path.quadTo(r.topRight(), QPointF(r.right(), r.top() + radius));
            path.lineTo(r.bottomRight());
            path.closeSubpath();
            p.fillPath(path, QvColors::withAlpha(colors[k], 0.85));
            base -= h;
        }
        // Set again for each day because the segments switch the pen off; a day without prints
        // still gets its letter.
        p.setPen(QColor(255, 255, 255, 140));
        p.drawText(QRectF(cx - S / 2, H - 16, S, 14), Qt::AlignHCenter | Qt::AlignTop, stats::weekdayLetter(bin.day.date()));
    }
    p.restore();
}

// ---------------------------------------------------------------- responsive row

ResponsiveRow::ResponsiveRow(int threshold, int rowGap, int columnGap, QWidget *parent)
    : QWidget(parent)
    , m_threshold(threshold)
    , m_rowGap(rowGap)
    , m_columnGap(columnGap)
    , m_layout(new QBoxLayout(QBoxLayout::LeftToRight, this))
{
    // The layout starts as a row, matching the initial value of m_row; apply() relies on the two
    // agreeing.
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(rowGap);
}

// The equal stretch of 1 shares out the space evenly, along whichever direction the layout has.
void ResponsiveRow::addWidget(QWidget *w) { m_layout->addWidget(w, 1); }

void ResponsiveRow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    apply(width());
}

// Touches the layout only when the mode changes, so most resize steps cost nothing here. A width
// equal to the threshold still counts as a row.
void ResponsiveRow::apply(int width)
{
    const bool row = width >= m_threshold;
    if (row == m_row)
        return;
    m_row = row;
    m_layout->setDirection(row ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    m_layout->setSpacing(row ? m_rowGap : m_columnGap);
}

// ---------------------------------------------------------------- breakdown

namespace {

// The bar under a breakdown row: a faint full-width groove with the coloured share drawn over it
// from the left.
class Track : public QWidget
{
public:
    Track(double fraction, const QColor &color, QWidget *parent) : QWidget(parent), m_fraction(fraction), m_color(color)
    {
        setFixedHeight(5);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 15));
        p.drawRoundedRect(QRectF(rect()), 2.5, 2.5);
        // Clamped so a fraction outside 0 to 1 can neither overrun the groove nor give a negative
        // width.
        const double w = width() * std::clamp(m_fraction, 0.0, 1.0);
        if (w > 0) {
            p.setBrush(m_color);
            p.drawRoundedRect(QRectF(0, 0, w, height()), 2.5, 2.5);
        }
    }

private:
    double m_fraction;
    QColor m_color;
};

} // namespace

BreakdownCard::BreakdownCard(const QString &title, OverviewIcon icon, const QColor &color, const stats::Counts &counts,
                             QWidget *parent)
    : GlassPanel(parent, 20)
{
    setObjectName(u"qv_stats_breakdown"_qs);
    QVBoxLayout *col = contentLayout();
    col->setSpacing(12);
    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(new OverviewIconView(icon, color, 16, this));
    auto *heading = new PlainLabel(title, this);
    heading->setTextFormat(Qt::PlainText);
    QvTextStyle{14, 700, 0, std::nullopt, QvColors::text}.applyTo(heading);
    header->addWidget(heading);
    header->addStretch(1);
    col->addLayout(header);
    // Leaving here keeps m_rows empty, which is what showsNoData() reports.
    if (counts.isEmpty()) {
        auto *none = new PlainLabel(u"Sem dados"_qs, this);
        none->setObjectName(u"qv_stats_no_data"_qs);
        QvTextStyle{13, 500, 0, std::nullopt, QvColors::textMuted}.applyTo(none);
        col->addWidget(none);
        col->addStretch(1);
        return;
    }
    // Sums all counts, including those past the sixth row, so the visible shares may add up to
    // less than 1. For 40, 20, 10, 10, 10, 5, 5 the first bar shows 0.4 and the last 5 has no row.
    int sum = 0;
    for (const auto &c : counts)
        sum += c.second;
    // Entries whose counts are all zero would otherwise divide by zero; they now show empty bars.
    sum = std::max(sum, 1);
    // Takes the first six in the order given; nothing is sorted here, so the caller decides which
    // entries appear.
    for (int i = 0; i < std::min<int>(6, counts.size()); ++i) {
        const Row row{counts[i].first, counts[i].second, double(counts[i].second) / sum};
        m_rows << row;
        auto *entry = new QVBoxLayout;
        entry->setSpacing(6);
        auto *line = new QHBoxLayout;
        auto *label = new ElidedLabel(row.label, this);
        QvTextStyle{13, 600, 0, std::nullopt, QvColors::text}.applyTo(label);
        line->addWidget(label, 1);
        auto *count = new PlainLabel(QString::number(row.count), this);
        QvTextStyle{13, 700, 0, std::nullopt, color}.applyTo(count);
        line->addWidget(count);
        entry->addLayout(line);
        entry->addWidget(new Track(row.fraction, color, this));
        col->addLayout(entry);
    }
    // Takes up spare height, so the rows stay together at the top when the card is stretched.
    col->addStretch(1);
}

} // namespace qv
