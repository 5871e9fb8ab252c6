#include "rendering/ppd_reader.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>

namespace qv {

namespace {

// A PPD that is larger than this is not a description file we want to read whole.
constexpr qint64 kMaxPpdBytes = 16 * 1024 * 1024;

std::optional<QString> readUtf8File(const QString &path)
{
    QFile f(path);
    if (!f.exists() || !f.open(QIODevice::ReadOnly))
        return std::nullopt;
    if (f.size() > kMaxPpdBytes)
        return std::nullopt;
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

std::optional<QStringList> &folderOverride()
{
    static std::optional<QStringList> folders;
    return folders;
}

} // namespace

void PpdReader::setFolders(std::optional<QStringList> folders) { folderOverride() = std::move(folders); }

QStringList PpdReader::folders()
{
    if (folderOverride())
        return *folderOverride();
    QStringList out;
    const QString root = qEnvironmentVariable("CUPS_SERVERROOT");
    if (!root.isEmpty())
        out << (root.endsWith(u'/') ? root : root + u'/') + QStringLiteral("ppd/");
    out << QStringLiteral("/etc/cups/ppd/") << QStringLiteral("/private/etc/cups/ppd/");
    return out;
}

bool PpdReader::isSafeQueueName(const QString &queue)
{
    if (queue.isEmpty() || queue == u"." || queue == u"..")
        return false;
    return !queue.contains(u'/') && !queue.contains(QChar(0)) && !queue.contains(u'\\');
}

std::optional<PpdInfo> PpdReader::read(const QString &queue)
{
    if (!isSafeQueueName(queue))
        return std::nullopt;
    for (const QString &folder : folders()) {
        if (auto text = readUtf8File(folder + queue + QStringLiteral(".ppd")))
            return parse(*text);
    }
    return std::nullopt;
}

PpdInfo PpdReader::parse(const QString &text)
{
    static const QRegularExpression manufacturer(QStringLiteral("^\\*Manufacturer:\\s*\"([^\"]+)\""));
    static const QRegularExpression model(QStringLiteral("^\\*ModelName:\\s*\"([^\"]+)\""));
    static const QRegularExpression nick(QStringLiteral("^\\*NickName:\\s*\"([^\"]+)\""));
    PpdInfo info;
    const QStringList lines = text.split(u'\n');
    for (const QString &raw : lines) {
        if (!raw.startsWith(u'*'))
            continue;
        if (!info.manufacturer) {
            const auto m = manufacturer.match(raw);
            if (m.hasMatch())
                info.manufacturer = m.captured(1);
        }
        if (!info.modelName) {
            const auto m = model.match(raw);
            if (m.hasMatch())
                info.modelName = m.captured(1);
        }
        if (!info.nickName) {
            const auto m = nick.match(raw);
            if (m.hasMatch())
                info.nickName = m.captured(1);
        }
        if (info.manufacturer && info.modelName && info.nickName)
            break;
    }
    return info;
}

} // namespace qv
