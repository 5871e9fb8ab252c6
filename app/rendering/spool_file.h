#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryFile>

#include <memory>

namespace qv {

// A job file for "/usr/bin/lp" in the temporary folder: named with the given prefix ("qv_print_",
// "qv_zpl_") and an unpredictable part, created exclusively with owner-only access, written
// completely and flushed. The file is removed when the object goes away, whatever happened.
class SpoolFile
{
public:
    // Null with `error` set when the file could not be created or written.
    static std::unique_ptr<SpoolFile> create(const QString &prefix, const QString &extension, const QByteArray &bytes,
                                             QString *error = nullptr);

    QString path() const { return m_file.fileName(); }

private:
    SpoolFile() = default;
    QTemporaryFile m_file;
};

} // namespace qv
