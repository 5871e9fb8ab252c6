#pragma once

#include "platform/app_directories.h"

#include <QString>

namespace qv::test {

// The application's folders under a folder of the test's own (temporary, documents and
// application support as "tmp", "docs" and "data" in it).
class TempDirectories final : public AppDirectories
{
public:
    explicit TempDirectories(QString root) : m_root(std::move(root)) {}
    QString temporary() const override { return m_root + QStringLiteral("/tmp"); }
    QString documents() const override { return m_root + QStringLiteral("/docs"); }
    QString applicationSupport() const override { return m_root + QStringLiteral("/data"); }

private:
    QString m_root;
};

} // namespace qv::test
