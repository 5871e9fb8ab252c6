#pragma once

#include <QImage>
#include <QWidget>

namespace qv {

// The wordmark image ("assets/logos/qv-wordmark.png") at a given height, its width following
// the image's proportions. When the image cannot be loaded it takes no room (zero size).
class QvWordmark : public QWidget
{
    Q_OBJECT

public:
    explicit QvWordmark(double height, QWidget *parent = nullptr,
                        const QString &asset = QStringLiteral(":/assets/logos/qv-wordmark.png"));

    bool isLoaded() const { return !m_image.isNull(); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_height;
    QImage m_image;
};

} // namespace qv
