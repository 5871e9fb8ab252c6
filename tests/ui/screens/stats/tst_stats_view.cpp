// The statistics screen: figures (rates in integers, today and seven days from the same
// reading), the 14 daily bins on the local calendar (across a change of the clock too), the
// breakdowns, the painter drawn on an image, the widths where the pieces wrap, the empty state.
#include "platform/plugin_registry.h"
#include "plugins/settings_preferences.h"
#include "services/print_history.h"
#include "sp_util.h"
#include "support/wait_for.h"
#include "ui/design/qv_theme.h"
#include "ui/screens/stats/stats_compute.h"
#include "ui/screens/stats/stats_view.h"
#include "ui/screens/stats/stats_widgets.h"
#include "utils/clock.h"

#include <QAbstractAnimation>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <ctime>

using namespace qv;
using stats::DailyBin;

Q_DECLARE_METATYPE(qv::PrintHistoryEntry)

namespace {

const QDateTime kNow(QDate(2026, 3, 10), QTime(12, 0)); // a Tuesday

PrintHistoryEntry at(const QDateTime &when, const QString &type = u"part"_qs, bool ok = true,
                     std::optional<QString> templateName = std::nullopt)
{
    PrintHistoryEntry e;
    e.id = when.toString(Qt::ISODate);
    e.entityType = type;
    e.at = when;
    e.status = ok ? PrintHistoryStatus::ok : PrintHistoryStatus::failed;
    e.templateName = templateName;
    return e;
}

PrintHistoryEntry unknownTime()
{
    PrintHistoryEntry e = at(kNow);
    e.atKnown = false;
    return e;
}

QColor pixel(const QImage &img, double x, double y) { return img.pixelColor(int(x), int(y)); }

} // namespace

class TstStatsView : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<FixedClock> m_clock;

    void store(const QList<PrintHistoryEntry> &entries)
    {
        test::waitFor(PrintHistory::clear());
        for (int i = entries.size() - 1; i >= 0; --i)
            test::waitFor(PrintHistory::append(entries[i]));
    }

private Q_SLOTS:
    void initTestCase()
    {
        PluginRegistry::instance().add<Preferences>(std::make_unique<SettingsPreferences>(m_dir.path() + u"/prefs.ini"_qs));
        test::waitFor(SpUtil::getInstance());
        m_clock = std::make_unique<FixedClock>(kNow);
        Clock::setInstance(m_clock.get());
    }
    void cleanupTestCase() { Clock::setInstance(nullptr); }
    void init() { m_clock->set(kNow); }

    void successRate_data()
    {
        QTest::addColumn<int>("ok");
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("rate");
        QTest::newRow("1 of 1") << 1 << 1 << 100;
        QTest::newRow("1 of 3") << 1 << 3 << 33;
        QTest::newRow("2 of 3") << 2 << 3 << 67;
        QTest::newRow("1 of 8") << 1 << 8 << 13;
        QTest::newRow("29 of 200") << 29 << 200 << 15;
        QTest::newRow("23 of 40") << 23 << 40 << 58;
        QTest::newRow("0 of 5") << 0 << 5 << 0;
        QTest::newRow("1 of 200") << 1 << 200 << 1;
    }
    void successRate()
    {
        QFETCH(int, ok);
        QFETCH(int, total);
        QFETCH(int, rate);
        QCOMPARE(stats::successRate(ok, total), rate);
    }

    void bins_data()
    {
        QTest::addColumn<PrintHistoryEntry>("entry");
        QTest::addColumn<int>("bin");      // -1: none
        QTest::addColumn<QString>("kind"); // parts, vehicles, failed
        QTest::addColumn<int>("today");
        QTest::addColumn<int>("sevenDays");
        const QDate today = kNow.date();
        QTest::newRow("now, part") << at(kNow) << 13 << "parts" << 1 << 1;
        QTest::newRow("today 00:00") << at(QDateTime(today, QTime(0, 0))) << 13 << "parts" << 1 << 1;
        QTest::newRow("13 days ago 00:30") << at(QDateTime(today.addDays(-13), QTime(0, 30))) << 0 << "parts" << 0 << 0;
        QTest::newRow("14 days ago 23:30") << at(QDateTime(today.addDays(-14), QTime(23, 30))) << -1 << "" << 0 << 0;
        QTest::newRow("6 days ago 00:00") << at(QDateTime(today.addDays(-6), QTime(0, 0))) << 7 << "parts" << 0 << 1;
        QTest::newRow("7 days ago 23:59") << at(QDateTime(today.addDays(-7), QTime(23, 59))) << 6 << "parts" << 0 << 0;
        QTest::newRow("tomorrow") << at(QDateTime(today.addDays(1), QTime(9, 0))) << -1 << "" << 0 << 1;
        QTest::newRow("vehicle") << at(kNow, u"vehicle"_qs) << 13 << "vehicles" << 1 << 1;
        QTest::newRow("failed vehicle: red only") << at(kNow, u"vehicle"_qs, false) << 13 << "failed" << 0 << 0;
        QTest::newRow("other type: parts") << at(kNow, u"box"_qs) << 13 << "parts" << 1 << 1;
        QTest::newRow("unknown time: nowhere") << unknownTime() << -1 << "" << 0 << 0;
        QTest::newRow("zoned time, local date") << at(QDateTime(today, QTime(11, 0)).toUTC()) << 13 << "parts" << 1 << 1;
    }
    void bins()
    {
        QFETCH(PrintHistoryEntry, entry);
        QFETCH(int, bin);
        QFETCH(QString, kind);
        QFETCH(int, today);
        QFETCH(int, sevenDays);
        const QList<DailyBin> series = stats::computeDailySeries({entry}, kNow);
        QCOMPARE(series.size(), 14);
        QCOMPARE(series.first().day, QDateTime(kNow.date().addDays(-13), QTime(0, 0)));
        QCOMPARE(series.last().day, QDateTime(kNow.date(), QTime(0, 0)));
        for (int i = 0; i < 14; ++i) {
            const DailyBin &b = series[i];
            const int expected = i == bin ? 1 : 0;
            QCOMPARE(b.parts, kind == u"parts" ? expected : 0);
            QCOMPARE(b.vehicles, kind == u"vehicles" ? expected : 0);
            QCOMPARE(b.failed, kind == u"failed" ? expected : 0);
        }
        const stats::Figures f = stats::computeFigures({entry}, kNow);
        QCOMPARE(f.total, 1);
        QCOMPARE(f.today, today);
        QCOMPARE(f.sevenDays, sevenDays);
    }

    // Lisbon moves its clocks forward on 29 March 2026: every bin still starts at a local
    // midnight and carries its own day's letter.
    void binsFollowTheLocalCalendar()
    {
        const QByteArray oldTz = qgetenv("TZ");
        qputenv("TZ", "Europe/Lisbon");
        tzset();
        const QDateTime now(QDate(2026, 4, 5), QTime(12, 0));
        const QList<DailyBin> series = stats::computeDailySeries(
            {at(QDateTime(QDate(2026, 3, 30), QTime(0, 30))), at(QDateTime(QDate(2026, 3, 28), QTime(23, 30)))}, now);
        QStringList letters;
        for (int i = 0; i < 14; ++i) {
            QCOMPARE(series[i].day.time(), QTime(0, 0));
            QCOMPARE(series[i].day.date(), QDate(2026, 3, 23).addDays(i));
            letters << stats::weekdayLetter(series[i].day.date());
        }
        QCOMPARE(series[7].parts, 1); // 30 March
        QCOMPARE(series[5].parts, 1); // 28 March
        QCOMPARE(letters.join(QString()), u"STQQSSDSTQQSSD"_qs);
        if (oldTz.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", oldTz);
        tzset();
    }

    void countBy_data()
    {
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<QList<int>>("counts");
        QTest::newRow("by count") << QStringList{"a", "b", "b"} << QStringList{"b", "a"} << QList<int>{2, 1};
        QTest::newRow("ties keep first occurrence")
            << QStringList{"b", "a", "b", "c", "a"} << QStringList{"b", "a", "c"} << QList<int>{2, 2, 1};
        QTest::newRow("none") << QStringList{} << QStringList{} << QList<int>{};
    }
    void countBy()
    {
        QFETCH(QStringList, keys);
        QFETCH(QStringList, order);
        QFETCH(QList<int>, counts);
        const stats::Counts c = stats::countBy(keys);
        QStringList gotOrder;
        QList<int> gotCounts;
        for (const auto &p : c) {
            gotOrder << p.first;
            gotCounts << p.second;
        }
        QCOMPARE(gotOrder, order);
        QCOMPARE(gotCounts, counts);
    }

    void breakdowns()
    {
        // Newest first: a box part, a vehicle, a failed part, a vehicle, a part.
        const QList<PrintHistoryEntry> all{at(kNow, u"box"_qs, true, u"Caixa"_qs), at(kNow, u"vehicle"_qs),
                                           at(kNow, u"part"_qs, false, u"Falhada"_qs), at(kNow, u"vehicle"_qs, true, u"V"_qs),
                                           at(kNow, u"part"_qs)};
        const stats::Counts types = stats::byType(all);
        // Other types share the "Peças" row, counts added; equal counts: first occurrence.
        QCOMPARE(types, (stats::Counts{{u"Peças"_qs, 2}, {u"Viaturas"_qs, 2}}));
        QCOMPARE(stats::byTemplate(all), (stats::Counts{{u"Sem template"_qs, 2}, {u"Caixa"_qs, 1}, {u"V"_qs, 1}}));
    }

    void oneSuccessfulAttempt()
    {
        store({at(kNow)});
        StatsView view;
        QCOMPARE(view.subtitleLabel()->text(), u"1 impressões · últimos registos"_qs);
        QCOMPARE(view.kpiTexts(),
                 (QList<QPair<QString, QString>>{{u"Impressões totais"_qs, u"1"_qs},
                                                 {u"Taxa de sucesso"_qs, u"100%"_qs},
                                                 {u"Hoje"_qs, u"1"_qs},
                                                 {u"7 dias"_qs, u"1"_qs}}));
        QCOMPARE(view.chart()->bins().last().parts, 1);
        QCOMPARE(view.byTypeCard()->rows().size(), 1);
        QCOMPARE(view.byTypeCard()->rows().first().label, u"Peças"_qs);
        QCOMPARE(view.byTypeCard()->rows().first().fraction, 1.0);
        QCOMPARE(view.byTemplateCard()->rows().first().label, u"Sem template"_qs);
        // Values on screen.
        QStringList values;
        for (QLabel *l : view.kpiStrip()->findChildren<QLabel *>(u"qv_stats_kpi_value"_qs))
            values << l->text();
        QCOMPARE(values, (QStringList{u"1"_qs, u"100%"_qs, u"1"_qs, u"1"_qs}));

        // Attempts made meanwhile count after a refresh, "Hoje" included.
        test::waitFor(PrintHistory::append(at(kNow)));
        QCOMPARE(view.figures().today, 1);
        QCOMPARE(view.figures().total, 1);
        view.refresh();
        QCOMPARE(view.figures().today, 2);
        QCOMPARE(view.figures().total, 2);
    }

    void onlyFailedAndSixRows()
    {
        store({at(kNow, u"part"_qs, false), at(kNow, u"vehicle"_qs, false)});
        {
            StatsView view;
            QVERIFY(view.byTypeCard()->showsNoData());
            QVERIFY(view.byTemplateCard()->showsNoData());
            QVERIFY(view.byTypeCard()->findChild<QLabel *>(u"qv_stats_no_data"_qs));
            QCOMPARE(view.kpiTexts()[1].second, u"0%"_qs);
            QCOMPARE(view.chart()->bins().last().failed, 2);
        }
        // Eight templates: six rows, each a share of all eight counts.
        QList<PrintHistoryEntry> all;
        for (int t = 0; t < 8; ++t)
            for (int n = 0; n < 8 - t; ++n)
                all << at(kNow, u"part"_qs, true, u"T%1"_qs.arg(t));
        store(all);
        StatsView view;
        const QList<BreakdownCard::Row> rows = view.byTemplateCard()->rows();
        QCOMPARE(rows.size(), 6);
        QCOMPARE(rows.first().label, u"T0"_qs);
        QCOMPARE(rows.first().fraction, 8.0 / 36.0);
        QCOMPARE(rows.last().label, u"T5"_qs);
        QCOMPARE(rows.last().fraction, 3.0 / 36.0);
    }

    void emptyState()
    {
        store({});
        StatsView view;
        QVERIFY(view.showsEmptyState());
        QCOMPARE(view.subtitleLabel()->text(), u"Ainda sem dados — imprime algumas etiquetas primeiro."_qs);
        QStringList texts;
        for (QLabel *l : view.findChildren<QLabel *>())
            texts << l->text();
        QVERIFY(texts.contains(u"Sem histórico de impressão"_qs));
        QVERIFY(texts.contains(u"As estatísticas aparecem aqui assim que existirem impressões registadas localmente."_qs));
    }

    void widths_data()
    {
        QTest::addColumn<int>("which"); // 0 strip, 1 breakdowns
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("row");
        QTest::newRow("strip 759") << 0 << 759 << false;
        QTest::newRow("strip 760") << 0 << 760 << true;
        QTest::newRow("breakdowns 899") << 1 << 899 << false;
        QTest::newRow("breakdowns 900") << 1 << 900 << true;
    }
    void widths()
    {
        QFETCH(int, which);
        QFETCH(int, width);
        QFETCH(bool, row);
        // The screen's own rows, shown at the width given.
        store({at(kNow), at(kNow, u"vehicle"_qs)});
        StatsView view;
        ResponsiveRow *r = which == 0 ? view.kpiStrip() : view.breakdownPair();
        r->setParent(nullptr);
        r->resize(width, 600);
        r->show();
        QVERIFY(QTest::qWaitForWindowExposed(r));
        QCOMPARE(r->isRow(), row);
        r->layout()->activate();
        QList<QWidget *> kids;
        for (QObject *o : r->children())
            if (auto *w = qobject_cast<QWidget *>(o))
                kids << w;
        QCOMPARE(kids.size(), which == 0 ? 4 : 2);
        const int gap = row ? 16 : (which == 0 ? 8 : 16);
        for (int i = 1; i < kids.size(); ++i) {
            if (row) {
                QCOMPARE(kids[i]->y(), kids[0]->y());
                QCOMPARE(kids[i]->x() - kids[i - 1]->geometry().right() - 1, gap);
                QVERIFY(qAbs(kids[i]->width() - kids[0]->width()) <= 1);
                QCOMPARE(kids[i]->height(), kids[0]->height());
            } else {
                QCOMPARE(kids[i]->x(), kids[0]->x());
                QCOMPARE(kids[i]->y() - kids[i - 1]->geometry().bottom() - 1, gap);
            }
        }
        delete r;
    }

    // At the smallest window, scrolled to the bottom: the chart card keeps its place in the
    // layout and the screen shows it there, as a fresh rendering of the page does (its fade-in
    // leaves nothing that paints it elsewhere).
    void chartCardInPlaceWhenScrolled()
    {
        QList<PrintHistoryEntry> all;
        for (int i = 0; i < 12; ++i)
            all << at(kNow.addDays(-i), i % 3 ? u"part"_qs : u"vehicle"_qs, i % 5 != 0, u"Modelo %1"_qs.arg(i));
        store(all);
        StatsView view;
        view.resize(1100, 720);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        auto *card = view.findChild<QWidget *>(u"qv_stats_chart_card"_qs);
        QVERIFY(card);
        // The fade-in has ended.
        QTRY_VERIFY(std::none_of(card->children().begin(), card->children().end(), [](QObject *o) {
            auto *a = qobject_cast<QAbstractAnimation *>(o);
            return a && a->state() != QAbstractAnimation::Stopped;
        }));
        auto *scroll = view.findChild<QScrollArea *>();
        QVERIFY(scroll);
        const QRect placed = card->geometry();
        QScrollBar *bar = scroll->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);
        // What the screen shows of the card where it stands in the viewport, against what a
        // fresh rendering of the page shows there.
        auto shown = [&] {
            QWidget *viewport = scroll->viewport();
            const QRect inViewport = QRect(card->mapTo(viewport, QPoint(0, 0)), card->size()) & viewport->rect();
            const QRect inWindow(viewport->mapTo(&view, inViewport.topLeft()), inViewport.size());
            const QImage screen = view.screen()
                                      ->grabWindow(view.winId(), inWindow.x(), inWindow.y(), inWindow.width(), inWindow.height())
                                      .toImage()
                                      .convertToFormat(QImage::Format_RGB32);
            const QImage fresh = view.grab(inWindow).toImage().convertToFormat(QImage::Format_RGB32);
            return !inWindow.isEmpty() && screen == fresh;
        };
        QTRY_VERIFY(shown());
        for (int step = 0; step < 3; ++step) {
            bar->setValue(bar->value() + bar->maximum() / 3 + 1);
            QTRY_VERIFY(shown());
        }
        QCOMPARE(bar->value(), bar->maximum());
        QCOMPARE(card->geometry(), placed);
    }

    void painterOnAnImage()
    {
        QList<DailyBin> bins(14);
        for (int i = 0; i < 14; ++i)
            bins[i].day = QDateTime(QDate(2026, 3, 1).addDays(i), QTime(0, 0)); // a Sunday first
        bins[13].parts = 2;
        bins[13].vehicles = 1;
        bins[13].failed = 1; // the tallest: 4
        bins[0].parts = 2;   // half as tall
        const int W = 14 * 40, H = 180;
        QImage img(W, H, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::black);
        QPainter p(&img);
        DailyBarsChart::paint(p, QSizeF(W, H), bins);
        p.end();
        const double P = H - 24, S = 40.0, B = 22.0, base = 4 + P;
        const double cx13 = 13.5 * S, cx0 = 0.5 * S;
        // Hues of the segments (85 % opacity over black keeps the hue within a step or two).
        auto hue = [&](double x, double y) { return pixel(img, x, y).hue() / 4; };
        // Last bar: parts (green) at the bottom, vehicles (purple), failed (red) on top.
        QCOMPARE(hue(cx13, base - 0.25 * P), QColor(0x9F, 0xD0, 0x5A).hue() / 4);
        QCOMPARE(hue(cx13, base - 0.625 * P), QColor(0xA7, 0x8B, 0xFA).hue() / 4);
        QCOMPARE(hue(cx13, base - 0.875 * P), QColor(0xEF, 0x44, 0x44).hue() / 4);
        // It reaches the top grid line; nothing above it; the first bar stops at half.
        QVERIFY(pixel(img, cx13, 4 + 3).green() < 60);
        QVERIFY(pixel(img, cx13, 2).red() < 30);
        QCOMPARE(hue(cx0, base - 0.25 * P), QColor(0x9F, 0xD0, 0x5A).hue() / 4);
        QVERIFY(pixel(img, cx0, base - 0.75 * P).green() < 40);
        // Bar width: 22 px (0.55 x 40 = 22) centred on the slot; nothing beyond it.
        QVERIFY(pixel(img, cx13 - B / 2 + 1, base - 10).green() > 100);
        QVERIFY(pixel(img, cx13 - B / 2 - 2, base - 10).green() < 40);
        // Empty bins draw no bar; letters under the bars in faint white.
        QVERIFY(pixel(img, 5.5 * S, base - 2).green() < 40);
        int lit = 0;
        for (int y = H - 16; y < H - 4; ++y)
            for (int x = int(cx0 - 5); x < int(cx0 + 5); ++x)
                lit += pixel(img, x, y).lightness() > 60 ? 1 : 0;
        QVERIFY(lit > 3);
    }

    void repaintsOnlyForOtherBins()
    {
        DailyBarsChart chart;
        chart.resize(560, 180);
        QList<DailyBin> bins = stats::computeDailySeries({at(kNow)}, kNow);
        chart.setBins(bins);
        chart.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chart));
        QCoreApplication::processEvents();
        const int painted = chart.paintCount();
        chart.setBins(bins);
        QTest::qWait(30);
        QCOMPARE(chart.paintCount(), painted);
        bins[3].parts = 1;
        chart.setBins(bins);
        QTRY_VERIFY(chart.paintCount() > painted);
    }
};

QTEST_MAIN(TstStatsView)
#include "tst_stats_view.moc"
