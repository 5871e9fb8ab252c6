#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <cstdlib>

namespace qv::test {

// Whether two pictures agree to within rounding (2 levels a channel, alpha included).
inline bool alike(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) > 2 || std::abs(qGreen(p) - qGreen(q)) > 2 || std::abs(qBlue(p) - qBlue(q)) > 2
                || std::abs(qAlpha(p) - qAlpha(q)) > 2)
                return false;
        }
    return true;
}

// A plain widget of one colour that counts its paints.
class Plain : public QWidget
{
public:
    QColor color;
    int paints = 0;
    explicit Plain(QColor c, QWidget *parent = nullptr) : QWidget(parent), color(c) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        ++paints;
        QPainter(this).fillRect(rect(), color);
    }
};

} // namespace qv::test
