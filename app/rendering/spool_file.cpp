#include "rendering/spool_file.h"

#include <QDir>

namespace qv {

std::unique_ptr<SpoolFile> SpoolFile::create(const QString &prefix, const QString &extension, const QByteArray &bytes,
                                             QString *error)
{
    std::unique_ptr<SpoolFile> spool(new SpoolFile);
    spool->m_file.setFileTemplate(QDir::tempPath() + u'/' + prefix + QStringLiteral("XXXXXX") + extension);
    spool->m_file.setAutoRemove(true);
    if (!spool->m_file.open()) {
        if (error)
            *error = spool->m_file.errorString();
        return nullptr;
    }
    if (spool->m_file.write(bytes) != bytes.size() || !spool->m_file.flush()) {
        if (error)
            *error = spool->m_file.errorString();
        return nullptr;
    }
    return spool;
}

} // namespace qv
