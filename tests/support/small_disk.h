#pragma once

#include <QString>

namespace qv::test {

// A small tmpfs mounted on a folder for one test, to see what the code does when the disk
// fills up or cannot be written. Mounting needs root (the CI machine runs the suite as root);
// mount() answers false with notPermitted() otherwise, and the test skips. Unmounted when
// destroyed.
class SmallDisk
{
public:
    explicit SmallDisk(QString folder);
    ~SmallDisk();
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    // Mounts a tmpfs of bytes (rounded up to whole pages) on the folder, made when missing.
    bool mount(qint64 bytes, bool readOnly = false);
    // Changes the size or the read-only flag of the mounted disk (files stay).
    bool remount(qint64 bytes, bool readOnly = false);
    void unmount();

    QString folder() const { return m_folder; }
    bool notPermitted() const { return m_notPermitted; }
    QString errorString() const { return m_error; }

private:
    bool call(qint64 bytes, bool readOnly, bool again);

    QString m_folder;
    bool m_mounted = false;
    bool m_notPermitted = false;
    QString m_error;
};

} // namespace qv::test
