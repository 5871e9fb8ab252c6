#include "support/fake_usb.h"

#include <dlfcn.h>

namespace qv::test {

namespace {

struct Api
{
    void (*reset)() = nullptr;
    void (*addDevice)(uint16_t, uint16_t, uint8_t) = nullptr;
    void (*fail)(const char *, int, int) = nullptr;
    void (*queueIn)(uint8_t, const uint8_t *, int) = nullptr;
    void (*setStatus)(const uint8_t *) = nullptr;
    void (*setJobResult)(int, uint8_t, uint8_t) = nullptr;
    void (*shortWrite)(int) = nullptr;
    void (*setJobDelay)(int) = nullptr;
    int (*captured)(uint8_t, uint8_t *, int) = nullptr;
    const char *(*calls)() = nullptr;
    void (*watchThread)() = nullptr;
    const char *(*watchedCalls)() = nullptr;
    int (*outstanding)(const char *) = nullptr;
    void (*holdJobs)(int) = nullptr;
    int (*jobsWaiting)() = nullptr;
};

Api &api()
{
    static Api a;
    return a;
}

template<typename F>
bool bind(void *lib, const char *name, F &out)
{
    out = reinterpret_cast<F>(dlsym(lib, name));
    return out != nullptr;
}

} // namespace

bool FakeUsb::attach()
{
    void *lib = dlopen("libusb-1.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!lib)
        return false;
    Api &a = api();
    return bind(lib, "fake_usb_reset", a.reset) && bind(lib, "fake_usb_add_device", a.addDevice)
        && bind(lib, "fake_usb_fail", a.fail) && bind(lib, "fake_usb_queue_in", a.queueIn)
        && bind(lib, "fake_usb_set_status", a.setStatus) && bind(lib, "fake_usb_set_job_result", a.setJobResult)
        && bind(lib, "fake_usb_short_write", a.shortWrite) && bind(lib, "fake_usb_set_job_delay", a.setJobDelay)
        && bind(lib, "fake_usb_captured", a.captured) && bind(lib, "fake_usb_calls", a.calls)
        && bind(lib, "fake_usb_watch_thread", a.watchThread) && bind(lib, "fake_usb_watched_calls", a.watchedCalls)
        && bind(lib, "fake_usb_outstanding", a.outstanding) && bind(lib, "fake_usb_hold_jobs", a.holdJobs)
        && bind(lib, "fake_usb_jobs_waiting", a.jobsWaiting);
}

void FakeUsb::reset() { api().reset(); }
void FakeUsb::addDevice(uint16_t vid, uint16_t pid, uint8_t cls) { api().addDevice(vid, pid, cls); }
void FakeUsb::fail(const char *fn, int code, int times) { api().fail(fn, code, times); }
void FakeUsb::queueIn(uint8_t ep, const QByteArray &b)
{
    api().queueIn(ep, reinterpret_cast<const uint8_t *>(b.constData()), int(b.size()));
}
void FakeUsb::setStatus(const QByteArray &s) { api().setStatus(reinterpret_cast<const uint8_t *>(s.constData())); }
void FakeUsb::setJobResult(int mode, uint8_t e1, uint8_t e2) { api().setJobResult(mode, e1, e2); }
void FakeUsb::shortWrite(int n) { api().shortWrite(n); }
void FakeUsb::setJobDelay(int ms) { api().setJobDelay(ms); }
QByteArray FakeUsb::captured(uint8_t ep)
{
    QByteArray out(api().captured(ep, nullptr, 0), '\0');
    api().captured(ep, reinterpret_cast<uint8_t *>(out.data()), int(out.size()));
    return out;
}
QString FakeUsb::calls() { return QString::fromUtf8(api().calls()); }
void FakeUsb::watchThisThread() { api().watchThread(); }
QString FakeUsb::callsOnWatchedThread() { return QString::fromUtf8(api().watchedCalls()); }
int FakeUsb::outstanding(const char *what) { return api().outstanding(what); }
void FakeUsb::holdJobs(bool hold) { api().holdJobs(hold ? 1 : 0); }
int FakeUsb::jobsWaiting() { return api().jobsWaiting(); }

QString FakeUsb::libraryPath() { return QStringLiteral(QV_FAKE_LIBUSB_DIR "/libusb-1.0.so.0"); }
QString FakeUsb::noStrerrorPath() { return QStringLiteral(QV_FAKE_LIBUSB_DIR "/libusb-nostrerror.so"); }

} // namespace qv::test
