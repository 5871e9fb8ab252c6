// The update checker against the sample platform's manifests: the version order, the strict
// manifest reader, the failures and their console lines, joining a running check, the
// headers sent, and the snooze on a fixed clock in the real preference file.
#include "data/update/update_manifest.h"
#include "data/update/update_service.h"
#include "support/api_test_stack.h"
#include "support/sample_platform.h"
#include "support/wait_for.h"
#include "utils/app_version.h"
#include "utils/clock.h"
#include "utils/console.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

using namespace qv;

namespace {

QStringList g_lines;
void sink(const QString &line)
{
    if (line.startsWith(u"[update]"))
        g_lines << line;
}

QJsonObject obj(std::initializer_list<QPair<QString, QJsonValue>> fields)
{
    QJsonObject o;
    for (const auto &f : fields)
        o.insert(f.first, f.second);
    return o;
}

} // namespace

Q_DECLARE_METATYPE(std::optional<qv::UpdateInfo>)

class TstUpdateService : public QObject
{
    Q_OBJECT

    SamplePlatform m_platform;

    void setManifest(const QJsonValue &manifest, const QString &channel = u"stable"_qs)
    {
        m_platform.control("POST", u"/manifest"_qs, QJsonObject{{u"channel"_qs, channel}, {u"manifest"_qs, manifest}});
    }
    QString origin() const { return m_platform.baseUrl(); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(installTestPreferences());
        setConsoleSink(&sink);
        QVERIFY2(m_platform.start(), qPrintable(m_platform.errorString()));
        m_platform.exportEnvironment();
        AppVersion::set(u"1.4.0"_qs, u"7"_qs);
    }

    void init()
    {
        m_platform.reset();
        g_lines.clear();
        UpdateService::channelSetting.remove();
        UpdateService::snoozedUntilSetting.remove();
        UpdateService::setTimeLimitMs(UpdateService::kTimeoutMs);
    }

    void cleanup() { Clock::setInstance(nullptr); }

    void versionOrder_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("sign");
        QTest::newRow("build metadata ignored") << "1.2.3+4"
                                                << "1.2.3" << 0;
        QTest::newRow("missing piece is 0") << "1.2"
                                            << "1.2.0" << 0;
        QTest::newRow("numeric, not text") << "1.10.0"
                                           << "1.9.9" << 1;
        QTest::newRow("fourth number ignored") << "1.2.3.9"
                                               << "1.2.3" << 0;
        QTest::newRow("pre-release piece is 0") << "2.0.0-beta"
                                                << "2.0.0" << 0;
        QTest::newRow("pre-release still above") << "2.0.0-beta"
                                                 << "1.9.9" << 1;
        QTest::newRow("empty is 0.0.0") << ""
                                        << "0.0.0" << 0;
        QTest::newRow("empty below 0.0.1") << ""
                                           << "0.0.1" << -1;
        QTest::newRow("lower minor") << "1.3.9"
                                     << "1.4.0" << -1;
        QTest::newRow("empty piece") << "1..3"
                                     << "1.0.3" << 0;
        QTest::newRow("cut at the first plus") << "1.+2.3"
                                               << "1.0.0" << 0;
        QTest::newRow("signed piece") << "1.-2.3"
                                      << "1.0.3" << 0;
        QTest::newRow("running with build") << "1.4.0"
                                            << "1.4.0+7" << 0;
    }
    void versionOrder()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, sign);
        const int r = UpdateService::_compareVersions(a, b);
        QCOMPARE((r > 0) - (r < 0), sign);
        const int back = UpdateService::_compareVersions(b, a);
        QCOMPARE((back > 0) - (back < 0), -sign);
    }

    // Manifests from the platform, read for a Linux build.
    void manifests_data()
    {
        QTest::addColumn<QJsonObject>("manifest");
        QTest::addColumn<QString>("latest");
        QTest::addColumn<QString>("download");
        QTest::addColumn<QString>("notes"); // "-" for none
        QTest::addColumn<bool>("available");
        QTest::addColumn<bool>("forced");
        QTest::addColumn<QString>("minShown");

        QTest::newRow("no latest") << obj({{u"min_required_version"_qs, u"1.0.0"_qs}}) << "1.4.0"
                                   << ""
                                   << "-" << false << false << "1.0.0";
        QTest::newRow("no min never forces")
            << obj({{u"latest_version"_qs, u" 1.5.0 "_qs}, {u"download_url"_qs, u" https://h/x.dmg "_qs}}) << "1.5.0"
            << "https://h/x.dmg"
            << "-" << true << false << "0.0.0";
        QTest::newRow("min above forces") << obj({{u"latest_version"_qs, u"2.0.0"_qs}, {u"min_required_version"_qs, u"1.5.0"_qs}})
                                          << "2.0.0"
                                          << ""
                                          << "-" << true << true << "1.5.0";
        QTest::newRow("latest with build is not newer") << obj({{u"latest_version"_qs, u"1.4.0+7"_qs}}) << "1.4.0+7"
                                                        << ""
                                                        << "-" << false << false << "0.0.0";
        QTest::newRow("linux deb before appimage") << obj(
            {{u"latest_version"_qs, u"1.5.0"_qs},
             {u"download_url"_qs, u"https://h/generic"_qs},
             {u"platforms"_qs,
              obj({{u"macos"_qs, obj({{u"dmg"_qs, u"https://h/a.dmg"_qs}})},
                   {u"linux"_qs, obj({{u"appimage"_qs, u"https://h/a.AppImage"_qs}, {u"deb"_qs, u" https://h/a.deb "_qs}})}})}})
                                                   << "1.5.0"
                                                   << "https://h/a.deb"
                                                   << "-" << true << false << "0.0.0";
        QTest::newRow("macos only: the generic address")
            << obj({{u"latest_version"_qs, u"1.5.0"_qs},
                    {u"download_url"_qs, u"https://h/generic"_qs},
                    {u"platforms"_qs,
                     obj({{u"macos"_qs, obj({{u"dmg"_qs, u"https://h/a.dmg"_qs}, {u"zip"_qs, u"https://h/a.zip"_qs}})}})}})
            << "1.5.0"
            << "https://h/generic"
            << "-" << true << false << "0.0.0";
        QTest::newRow("linux with none of the keys") << obj(
            {{u"latest_version"_qs, u"1.5.0"_qs},
             {u"download_url"_qs, u"https://h/generic"_qs},
             {u"platforms"_qs, obj({{u"linux"_qs, obj({{u"rpm"_qs, u"https://h/a.rpm"_qs}, {u"deb"_qs, QJsonValue()}})}})}})
                                                     << "1.5.0"
                                                     << "https://h/generic"
                                                     << "-" << true << false << "0.0.0";
        QTest::newRow("release notes, nulls") << obj({{u"latest_version"_qs, QJsonValue()},
                                                      {u"download_url"_qs, QJsonValue()},
                                                      {u"release_notes_url"_qs, u" https://h/notes "_qs},
                                                      {u"other"_qs, 5}})
                                              << "1.4.0"
                                              << ""
                                              << "https://h/notes" << false << false << "0.0.0";
    }
    void manifests()
    {
        QFETCH(QJsonObject, manifest);
        QFETCH(QString, latest);
        QFETCH(QString, download);
        QFETCH(QString, notes);
        QFETCH(bool, available);
        QFETCH(bool, forced);
        QFETCH(QString, minShown);
        setManifest(manifest);
        UpdateService service;
        QSignalSpy changed(&service, &UpdateService::infoChanged);
        const UpdateCheckOutcome outcome = test::waitFor(service.checkWithOutcome());
        QVERIFY(outcome.succeeded);
        QVERIFY(outcome.info);
        QCOMPARE(service.info(), outcome.info);
        QCOMPARE(changed.size(), 1);
        const UpdateInfo &info = *outcome.info;
        QCOMPARE(info.current, u"1.4.0"_qs);
        QCOMPARE(info.latest, latest);
        QCOMPARE(info.downloadUrl, download);
        QCOMPARE(info.releaseNotesUrl.value_or(u"-"_qs), notes);
        QCOMPARE(info.updateAvailable, available);
        QCOMPARE(info.forceRequired, forced);
        QCOMPARE(
            g_lines,
            QStringList{
                u"[update] check OK current=1.4.0 latest=%1 min=%2 updateAvailable=%3 forceRequired=%4 channel=stable"_qs.arg(
                    latest, minShown, available ? u"true"_qs : u"false"_qs, forced ? u"true"_qs : u"false"_qs)});
    }

    void defaultManifestOffersTheLinuxInstaller()
    {
        UpdateService service;
        const auto info = test::waitFor(service.checkForUpdates());
        QVERIFY(info);
        QCOMPARE(info->downloadUrl, origin() + u"/downloads/da-vezuvedi_1.0.0_amd64.deb"_qs);
        QCOMPARE(info->releaseNotesUrl, std::optional<QString>(origin() + u"/releases/1.0.0"_qs));
    }

    // A failed check answers the last good result, leaves it published and writes one line.
    void failures_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("line");
        QTest::newRow("404") << "404"
                             << "[update] manifest fetch failed: HTTP 404";
        QTest::newRow("500") << "500"
                             << "[update] manifest fetch failed: HTTP 500";
        QTest::newRow("HTML page") << "html"
                                   << "[update] check failed: the manifest is not a JSON object";
        QTest::newRow("JSON array") << "array"
                                    << "[update] check failed: the manifest is not a JSON object";
        QTest::newRow("number as latest") << "latest-number"
                                          << "[update] check failed: manifest key \"latest_version\" is not a text";
        QTest::newRow("text as platforms") << "platforms-text"
                                           << "[update] check failed: manifest key \"platforms\" is not an object";
        QTest::newRow("list as linux") << "linux-list"
                                       << "[update] check failed: manifest key \"platforms.linux\" is not an object";
        QTest::newRow("number as deb") << "deb-number"
                                       << "[update] check failed: manifest key \"deb\" is not a text";
        QTest::newRow("connection closed") << "drop"
                                           << "[update] check failed: ";
        QTest::newRow("no answer") << "silent"
                                   << "[update] check failed: no answer from the update host within 0.5 s";
    }
    void failures()
    {
        QFETCH(QString, how);
        QFETCH(QString, line);
        const QString path = u"/updates/stable.json"_qs;
        UpdateService service;
        // First a good result, which every failure below keeps.
        const auto good = test::waitFor(service.checkForUpdates());
        QVERIFY(good);
        g_lines.clear();
        QSignalSpy changed(&service, &UpdateService::infoChanged);

        if (how == u"404")
            m_platform.failNext(path, 404);
        else if (how == u"500")
            m_platform.failNext(path, 500);
        else if (how == u"html")
            m_platform.failNext(path, 200, SamplePlatform::Body::html, u"<html><body>maintenance</body></html>"_qs);
        else if (how == u"array")
            setManifest(QJsonArray{1, 2});
        else if (how == u"latest-number")
            setManifest(obj({{u"latest_version"_qs, 2}}));
        else if (how == u"platforms-text")
            setManifest(obj({{u"latest_version"_qs, u"9.0.0"_qs}, {u"platforms"_qs, u"linux"_qs}}));
        else if (how == u"linux-list")
            setManifest(obj({{u"platforms"_qs, obj({{u"linux"_qs, QJsonArray{u"x"_qs}}})}}));
        else if (how == u"deb-number")
            setManifest(obj({{u"platforms"_qs, obj({{u"linux"_qs, obj({{u"deb"_qs, 3}})}})}}));
        else if (how == u"drop")
            // Qt sends a GET again once when a kept-alive connection closes under it.
            m_platform.failNext(path, 0, SamplePlatform::Body::drop, {}, QString(), 2);
        else if (how == u"silent") {
            UpdateService::setTimeLimitMs(500);
            m_platform.delayNext(path, -1);
        }

        const UpdateCheckOutcome outcome = test::waitFor(service.checkWithOutcome());
        QVERIFY(!outcome.succeeded);
        QCOMPARE(outcome.info, good);
        QCOMPARE(service.info(), good);
        QCOMPARE(changed.size(), 0);
        QCOMPARE(service.checking(), false);
        QCOMPARE(g_lines.size(), 1);
        if (how == u"drop")
            QVERIFY2(g_lines.first().startsWith(line) && g_lines.first().size() > line.size(), qPrintable(g_lines.first()));
        else
            QCOMPARE(g_lines.first(), line);
    }

    void failureBeforeAnySuccessAnswersNothing()
    {
        m_platform.failNext(u"/updates/stable.json"_qs, 404);
        UpdateService service;
        const UpdateCheckOutcome outcome = test::waitFor(service.checkWithOutcome());
        QVERIFY(!outcome.succeeded);
        QVERIFY(!outcome.info);
        QVERIFY(!service.info());
    }

    void noPlatformHeadersGoToTheUpdateHost()
    {
        setTestToken(m_platform.operatorToken());
        UpdateService service;
        QVERIFY(test::waitFor(service.checkForUpdates()));
        setTestToken(QString());
        const QJsonArray seen = m_platform.requests(u"/updates/stable.json"_qs);
        QCOMPARE(seen.size(), 1);
        const QJsonObject headers = seen.first()[u"headers"_qs].toObject();
        QVERIFY2(!headers.contains(u"auth"_qs), qPrintable(QJsonDocument(headers).toJson()));
        QVERIFY(!headers.contains(u"cookie"_qs));
        QVERIFY(!headers.contains(u"content-type"_qs));
        QCOMPARE(seen.first()[u"method"_qs].toString(), u"GET"_qs);
    }

    void channelFromThePreference_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("path");
        QTest::newRow("absent") << ""
                                << "/updates/stable.json";
        QTest::newRow("beta") << "beta"
                              << "/updates/beta.json";
        QTest::newRow("Beta is not beta") << "Beta"
                                          << "/updates/stable.json";
        QTest::newRow("other") << "nightly"
                               << "/updates/stable.json";
    }
    void channelFromThePreference()
    {
        QFETCH(QString, stored);
        QFETCH(QString, path);
        if (!stored.isEmpty())
            UpdateService::channelSetting.set(stored);
        UpdateService service;
        QCOMPARE(service.getChannel(), path.contains(u"beta") ? UpdateChannel::beta : UpdateChannel::stable);
        QVERIFY(test::waitFor(service.checkForUpdates()));
        QCOMPARE(m_platform.requests(path).size(), 1);
        QVERIFY(g_lines.last().endsWith(u" channel="_qs + (path.contains(u"beta") ? u"beta"_qs : u"stable"_qs)));
    }

    // A manual check while the start-up check is delayed joins it: one request, its result.
    void manualCheckJoinsTheRunningOne()
    {
        setManifest(obj({{u"latest_version"_qs, u"1.6.0"_qs}}));
        m_platform.holdNext(u"/updates/stable.json"_qs);
        UpdateService service;
        test::waitFor(service.start());
        QVERIFY(service.started());
        QVERIFY(service.checking());
        QTRY_VERIFY(!m_platform.requests(u"/updates/stable.json"_qs).isEmpty());
        // Asked while the start-up check is still held: letting it go first could end that
        // check before the manual one is asked for (the release call turns the event loop).
        QCoro::Task<UpdateCheckOutcome> manual = service.checkWithOutcome();
        QCOMPARE(m_platform.release(u"/updates/stable.json"_qs), 1);
        const UpdateCheckOutcome outcome = test::waitFor(std::move(manual));
        QVERIFY(outcome.succeeded);
        QVERIFY(outcome.info);
        QCOMPARE(outcome.info->latest, u"1.6.0"_qs);
        QCOMPARE(m_platform.requests(u"/updates/stable.json"_qs).size(), 1);
        QCOMPARE(g_lines.size(), 1);
        // A second start does nothing.
        test::waitFor(service.start());
        QTest::qWait(50);
        QCOMPARE(m_platform.requests(u"/updates/stable.json"_qs).size(), 1);
    }

    void snoozeOnAFixedClock()
    {
        FixedClock clock(QDateTime(QDate(2026, 3, 7), QTime(9, 5, 30)));
        Clock::setInstance(&clock);
        UpdateService service;
        QVERIFY(!service.isSnoozed());
        test::waitFor(service.snooze());
        QCOMPARE(UpdateService::snoozedUntilSetting.get(), u"2026-03-08T09:05:30.000"_qs);
        QVERIFY(service.isSnoozed());
        clock.advanceSecs(86399);
        QVERIFY(service.isSnoozed());
        clock.advanceSecs(1);
        QVERIFY(!service.isSnoozed());

        // Unreadable text is not a snooze.
        UpdateService::snoozedUntilSetting.set(u"tomorrow"_qs);
        QVERIFY(!service.isSnoozed());

        // A manual check's dismiss clears it; so does every start.
        test::waitFor(service.snooze());
        QVERIFY(service.isSnoozed());
        test::waitFor(service.dismiss());
        QVERIFY(!service.isSnoozed());
        QVERIFY(!Preferences::current()->contains(UpdateService::snoozedUntilSetting.name()));
        test::waitFor(service.snooze());
        UpdateService restarted;
        test::waitFor(restarted.start());
        QVERIFY(!restarted.isSnoozed());
        QTRY_VERIFY(!restarted.checking());
    }
};

QTEST_GUILESS_MAIN(TstUpdateService)
#include "tst_update_service.moc"
