// A long label render on a machine with one core for the application's threads (one thread in
// the label pool and one in Qt's, whose raster painting hands work to that pool and waits for
// it): the window goes on painting all along, its event loop free.
#include "rendering/canvas_render_limit.h"
#include "rendering/render_failures.h"
#include "rendering/render_within.h"
#include "support/loop_watch.h"
#include "support/time_limit.h"
#include "support/wait_for.h"
#include "ui/design/qv_buttons.h"
#include "utils/detach.h"
#include "utils/work_pools.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <QtTest>

using namespace qv;

namespace {

// What the operator sees as a window that still answers.
#if defined(__SANITIZE_ADDRESS__)
constexpr qint64 kMaxHoldMs = 400; // the same code, several times slower
#else
constexpr qint64 kMaxHoldMs = 100;
#endif

constexpr double kLabelW = 62;

// 500 QR codes of 7,000 digits on a 62 × 29 mm label.
TemplatePayload qrLabel()
{
    const QJsonObject qr{{"type", "barcode"}, {"x", 0}, {"y", 0}, {"w", 29}, {"h", 29}, {"field", "a"}, {"symbology", "QR"}};
    QJsonArray elements;
    for (int i = 0; i < 500; ++i)
        elements.append(qr);
    TemplatePayload p;
    TemplateInfo t;
    t.widthMm = kLabelW;
    t.heightMm = 29;
    t.layoutJson = QJsonObject{{"canvas_mode", "absolute"}, {"elements", elements}};
    p.templateInfo = t;
    p.fields = QJsonObject{{"a", QStringLiteral("1234567890").repeated(700)}};
    return p;
}

} // namespace

class TstRenderKeepsPainting : public QObject
{
    Q_OBJECT

    int m_qtThreads = 0;
    int m_labelThreads = 0;

private Q_SLOTS:
    void initTestCase()
    {
        m_qtThreads = QThreadPool::globalInstance()->maxThreadCount();
        m_labelThreads = WorkPools::pool(WorkPool::label)->maxThreadCount();
        QThreadPool::globalInstance()->setMaxThreadCount(1);
        WorkPools::pool(WorkPool::label)->setMaxThreadCount(1);
    }
    void cleanupTestCase()
    {
        QThreadPool::globalInstance()->setMaxThreadCount(m_qtThreads);
        WorkPools::pool(WorkPool::label)->setMaxThreadCount(m_labelThreads);
    }

    void windowPaintsDuringALongRender_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("bitmap") << QStringLiteral("bitmap");
        QTest::newRow("pdf") << QStringLiteral("pdf");
    }

    void windowPaintsDuringALongRender()
    {
        QFETCH(QString, path);
        RenderFailures failures;
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        QList<QvGhostButton *> buttons;
        for (int i = 0; i < 8; ++i) {
            buttons << new QvGhostButton(QStringLiteral("Imprimir etiqueta %1").arg(i + 1));
            layout->addWidget(buttons.last());
        }
        window.resize(900, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // The repaint probe: the whole window painted again and again while the render runs,
        // each paint timed as the operator would see it.
        bool ended = false;
        int paints = 0;
        qint64 longestPaintMs = 0;
        QTimer probe;
        probe.setInterval(20);
        connect(&probe, &QTimer::timeout, &window, [&] {
            QElapsedTimer paint;
            paint.start();
            window.repaint();
            longestPaintMs = std::max(longestPaintMs, paint.elapsed());
            ++paints;
        });
        test::LoopWatch watch;
        probe.start();
        const TemplatePayload payload = qrLabel();
        const std::chrono::milliseconds limit(3000);
        const auto render = [&]() -> QCoro::Task<void> {
            try {
                if (path == u"bitmap")
                    co_await renderCanvasWithin(limit, payload, 300, std::nullopt, false, 0, 1.5, 1.5, 0, kLabelW);
                else
                    co_await renderPdfWithin(limit, payload, std::nullopt, std::nullopt, false, 0, 0, std::nullopt, std::nullopt);
            } catch (const std::exception &) {
                // Drawn or stopped at its limit: either way it ran the whole time.
            }
            ended = true;
        };
        detach(render());
        QTRY_VERIFY_WITH_TIMEOUT(ended, int(test::timeLeftMs()));
        probe.stop();
        const qint64 stall = watch.worstStallMs();
        qInfo().noquote() << QStringLiteral("%1: %2 paints, longest paint %3 ms, event loop held %4 ms")
                                 .arg(path)
                                 .arg(paints)
                                 .arg(longestPaintMs)
                                 .arg(stall);
        QVERIFY2(longestPaintMs <= kMaxHoldMs, qPrintable(QStringLiteral("a paint took %1 ms").arg(longestPaintMs)));
        QVERIFY2(stall <= kMaxHoldMs, qPrintable(QStringLiteral("event loop held %1 ms").arg(stall)));
        QVERIFY(paints > 10); // the render took a while, and it was painted through
        QTRY_VERIFY_WITH_TIMEOUT(WorkPools::pool(WorkPool::label)->activeThreadCount() == 0, int(test::timeLeftMs()));
    }
};

QTEST_MAIN(TstRenderKeepsPainting)
#include "tst_render_keeps_painting.moc"
