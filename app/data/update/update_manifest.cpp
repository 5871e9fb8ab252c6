/*
 * Turns the body of an update manifest into an UpdateInfo in two steps: read() parses and checks
 * the JSON, then evaluate() compares its versions with the running one. read() picks the installer
 * address for the build target, falling back to the general one, and throws on a wrong kind of
 * value. Nothing is kept between calls, so the caller decides what a failure means for an earlier
 * result.
 */
#include "data/update/update_manifest.h"

#include "utils/shown_text.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QStringList>

#include <array>
#include <stdexcept>

namespace qv::update_manifest {

namespace {

[[noreturn]] void wrongKind(const QString &key, const char *kind)
{
    throw std::runtime_error(QStringLiteral("manifest key \"%1\" is not %2").arg(key, QString::fromLatin1(kind)).toStdString());
}

// QJsonObject::value gives undefined for a missing key and null for an explicit null; both count
// as not given.
bool present(const QJsonValue &v) { return !v.isUndefined() && !v.isNull(); }

// A text value of the manifest, trimmed; nothing when absent or null.
std::optional<QString> text(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    if (!present(v))
        return std::nullopt;
    if (!v.isString())
        wrongKind(key, "a text");
    return v.toString().trimmed();
}

// Always yields three numbers, missing ones as 0: "1.4.2+7" gives 1, 4, 2 and "1.10" gives 1, 10,
// 0, so "1.10" equals "1.10.0".
std::array<int, 3> numbers(const QString &version)
{
    const QString core = version.section(QLatin1Char('+'), 0, 0);
    const QStringList pieces = core.split(QLatin1Char('.'));
    std::array<int, 3> out{0, 0, 0};
    for (int i = 0; i < 3 && i < pieces.size(); ++i) {
        const QString &piece = pieces[i];
        bool digits = !piece.isEmpty();
        // The digits are tested by hand because toInt also accepts a sign: "-1" must count as 0,
        // not as minus one.
        for (QChar c : piece)
            digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        bool ok = false;
        // A piece of digits too large for int leaves ok false and counts as 0.
        const int n = digits ? piece.toInt(&ok) : 0;
        out[size_t(i)] = ok ? n : 0;
    }
    return out;
}

} // namespace

QString buildTarget()
{
#if defined(Q_OS_MACOS)
    return QStringLiteral("macos");
#elif defined(Q_OS_LINUX)
    return QStringLiteral("linux");
#else
    return QString();
#endif
}

int compareVersions(const QString &a, const QString &b)
{
    const auto x = numbers(a);
    const auto y = numbers(b);
    for (size_t i = 0; i < 3; ++i)
        if (x[i] != y[i])
            return x[i] < y[i] ? -1 : 1;
    return 0;
}

Manifest read(const QByteArray &body, const QString &current, const QString &target)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        throw std::runtime_error("the manifest is not a JSON object");
    const QJsonObject o = doc.object();

    // Without "latest_version" the running version stands in, so the comparison gives 0 and no
    // update is offered.
    Manifest m;
    // Versions are shown in the prompts, the banner and the status bar: kept as far as a
    // version goes. The addresses are opened, never shown, and stay whole.
    m.latest = boundedText(text(o, QStringLiteral("latest_version")).value_or(current), kShortTextChars);
    m.minimum = boundedText(text(o, QStringLiteral("min_required_version")).value_or(QStringLiteral("0.0.0")), kShortTextChars);
    m.downloadUrl = text(o, QStringLiteral("download_url")).value_or(QString());
    m.releaseNotesUrl = text(o, QStringLiteral("release_notes_url"));

    const QJsonValue platforms = o.value(QStringLiteral("platforms"));
    if (present(platforms)) {
        if (!platforms.isObject())
            wrongKind(QStringLiteral("platforms"), "an object");
        // With no build target the entry stays null, and "download_url" is kept.
        const QJsonValue entry = target.isEmpty() ? QJsonValue() : platforms.toObject().value(target);
        if (present(entry)) {
            if (!entry.isObject())
                wrongKind(QStringLiteral("platforms.") + target, "an object");
            const QJsonObject installers = entry.toObject();
            // The order is the preference: the first key present replaces "download_url", even
            // when its text is empty.
            for (const char *key : {"exe", "msi", "dmg", "deb", "appimage", "zip"}) {
                if (auto url = text(installers, QString::fromLatin1(key))) {
                    m.downloadUrl = *url;
                    break;
                }
            }
        }
    }
    return m;
}

UpdateInfo evaluate(const Manifest &manifest, const QString &current)
{
    UpdateInfo info;
    info.current = current;
    info.latest = manifest.latest;
    info.downloadUrl = manifest.downloadUrl;
    info.releaseNotesUrl = manifest.releaseNotesUrl;
    // The numbers decide, not the text: 1.9.0 is below 1.10.0. The two flags are independent, so a
    // minimum above latest sets forceRequired even when updateAvailable is false.
    info.updateAvailable = compareVersions(current, manifest.latest) < 0;
    info.forceRequired = compareVersions(current, manifest.minimum) < 0;
    return info;
}

} // namespace qv::update_manifest
