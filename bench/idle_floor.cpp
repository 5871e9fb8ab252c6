// The floor bench_idle measures the idle screens against: a plain Qt program doing the least an
// idle logo screen does, turning one 72 px and one 26 px image at 25 frames a second, each frame
// an update() of the two images' rectangles and a plain repaint of them (no picture kept, no
// frames kept). bench_idle starts it, lets it run beside its own measures and asks its cost:
// a line "usage" on its standard input answers "usage <CPU seconds> <context switches>" (the
// whole process, all threads); the end of its input ends it.
#include <QApplication>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

QImage turningImage(int side)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x81, 0xBB, 0x42), std::max(1.5, side * 0.04)));
    p.setBrush(QColor(255, 255, 255, 40));
    p.drawEllipse(QRectF(2, 2, side - 4, side - 4));
    p.drawLine(QPointF(side / 2.0, side / 2.0), QPointF(side / 2.0, 4));
    return image;
}

class Floor : public QWidget
{
public:
    Floor() : m_big(turningImage(72)), m_small(turningImage(26))
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        resize(200, 120);
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(40);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            m_degrees = (m_degrees + 9) % 360; // a turn in 1.6 s
            update(bigRect());
            update(smallRect());
        });
        m_timer.start();
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter p(this);
        p.fillRect(event->rect(), QColor(0x0B, 0x12, 0x20));
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        for (const auto &[rect, image] : {std::pair{bigRect(), &m_big}, std::pair{smallRect(), &m_small}}) {
            if (!event->rect().intersects(rect))
                continue;
            p.save();
            p.translate(QRectF(rect).center());
            p.rotate(m_degrees);
            p.drawImage(QPointF(-image->width() / 2.0, -image->height() / 2.0), *image);
            p.restore();
        }
    }

private:
    QRect bigRect() const { return QRect(20, 24, 72, 72); }
    QRect smallRect() const { return QRect(140, 47, 26, 26); }

    QImage m_big, m_small;
    QTimer m_timer;
    int m_degrees = 0;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    Floor floor;
    // Beside the measured window rather than over it.
    if (QScreen *screen = QGuiApplication::primaryScreen())
        floor.move(screen->geometry().right() - floor.width(), 0);
    floor.show();
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    std::string pending;
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        pending.append(buffer, size_t(n));
        for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
            if (pending.compare(0, end, "usage") == 0) {
                rusage r{};
                getrusage(RUSAGE_SELF, &r);
                const double cpu = double(r.ru_utime.tv_sec + r.ru_stime.tv_sec)
                    + double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
                std::printf("usage %.6f %ld\n", cpu, r.ru_nvcsw + r.ru_nivcsw);
                std::fflush(stdout);
            }
    });
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
