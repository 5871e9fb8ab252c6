#pragma once

#include <QColor>
#include <QIcon>
#include <QPainter>
#include <QWidget>

namespace qv {

// Line icons of the working screens, drawn with QPainter.
enum class LineIcon {
    grid,
    printer,
    cloudDown,
    cloudCheck,
    wrench,
    car,
    documents,
    clock,
    barChart,
    sliders,
    logout,
    refresh,
    sidebar,
    tag,
    bell,
    sweep,
    search,
    qrCode,
    sort,
    allInclusive,
    checkCircle,
    box,
    bookmark,
    bin,
    hash,
    place,
    minusCircle,
    noImage,
    commit,
    tune,
    close,
    sync,
    check,
    back,
    folder,
    folderOpen,
    folderZip,
    restore,
    eye,
    openInNew,
    calendar,
    download,
};

void paintLineIcon(QPainter &p, LineIcon icon, const QRectF &box, const QColor &color);

// The icon as a QIcon of px pixels (drawn at twice the size for sharp scaling).
QIcon lineIcon(LineIcon icon, const QColor &color, int px);

// A fixed-size widget that paints one icon.
class LineIconView : public QWidget
{
    Q_OBJECT

public:
    LineIconView(LineIcon icon, const QColor &color, int px, QWidget *parent = nullptr);
    void setColor(const QColor &color);
    QColor color() const { return m_color; }
    LineIcon icon() const { return m_icon; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    LineIcon m_icon;
    QColor m_color;
};

} // namespace qv
