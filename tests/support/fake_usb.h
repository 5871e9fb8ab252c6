#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace qv::test {

// Steers the fake libusb (tests/support/fake_libusb) that the USB layer loads under the
// library's own name: the same loaded copy, reached through dlopen of that name.
class FakeUsb
{
public:
    // False when the loaded "libusb-1.0.so.0" is not the fake (LD_LIBRARY_PATH not set).
    static bool attach();

    static void reset();
    static void addDevice(uint16_t vid, uint16_t pid, uint8_t interfaceClass = 7);
    // fn: "init", "get_device_list", "open", "claim_interface", "bulk_out", "reset_device",
    // "clear_halt", "release_interface", "descriptorN" (device N); times -1: always.
    static void fail(const char *fn, int code, int times = -1);
    static void queueIn(uint8_t endpoint, const QByteArray &bytes);
    static void setStatus(const QByteArray &status32);
    // 0: a job completes; 1: a job ends with the given error bytes; 2: no reply to a job.
    static void setJobResult(int mode, uint8_t err1 = 0, uint8_t err2 = 0);
    static void shortWrite(int transferred);
    // A job's "printing completed" reply becomes readable ms after the job was written (a held
    // job's: ms after it was released).
    static void setJobDelay(int ms);
    // While held, a job written (captured) completes only once released: the printer has it
    // and the reader waits for its "printing completed" reply. jobsWaiting: readers waiting.
    static void holdJobs(bool hold);
    static int jobsWaiting();
    static QByteArray captured(uint8_t endpoint);
    static QString calls();
    // Lists apart the calls made on the calling thread from now on (until reset()).
    static void watchThisThread();
    static QString callsOnWatchedThread();
    static int outstanding(const char *what);

    static QString libraryPath();    // the fake under the real library's name
    static QString noStrerrorPath(); // a copy without libusb_strerror
};

} // namespace qv::test
