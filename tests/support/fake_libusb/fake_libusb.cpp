// A stand-in for libusb-1.0 that emulates USB label printers: a scripted device list, the
// 32-byte status replies of a Brother QL, capture of everything written to bulk OUT
// endpoints and scripted failures. Tests load it under the library's own name (through
// LD_LIBRARY_PATH) and steer it with the fake_usb_* functions.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <libusb-1.0/libusb.h>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

struct libusb_context
{
    int id;
};
struct libusb_device
{
    int index;
};
struct libusb_device_handle
{
    int index;
};

namespace {

struct Device
{
    uint16_t vid;
    uint16_t pid;
    uint8_t ifaceClass;
    libusb_device dev;
};

struct Failure
{
    int code;
    int times; // -1: always
};

struct State
{
    std::vector<Device *> devices;
    std::map<std::string, Failure> failures;
    // Replies with the time they become readable (a read waits for one up to its time-out).
    std::map<uint8_t, std::deque<std::pair<std::vector<uint8_t>, std::chrono::steady_clock::time_point>>> inQueue;
    int jobDelayMs = 0; // how long a job takes to print before its completion is reported
    std::map<uint8_t, std::vector<uint8_t>> captured;
    std::string calls;
    std::vector<uint8_t> status = std::vector<uint8_t>(32, 0);
    bool hasStatus = false;
    int jobMode = 0; // 0 completes, 1 error, 2 silent
    uint8_t jobErr1 = 0, jobErr2 = 0;
    int shortWrite = -1;
    int contexts = 0, lists = 0, handles = 0, claimed = 0;
    int autoDetach = -1;
    // Calls made on one thread a test watches (the event loop's), in order.
    bool watching = false;
    std::thread::id watched;
    std::string watchedCalls;
    bool completionHeld = false; // a job's completion waits until jobs are no longer held
};

// A job written while jobs are held is on the printer, and its completion reply comes only
// when the test releases it: the reader waits for it however long that takes.
std::mutex g_holdLock;
std::condition_variable g_holdChanged;
bool g_holding = false;
std::atomic<int> g_waiting{0};

State &state()
{
    static State s;
    // Devices a test added and never reset are freed with the library at exit.
    static const struct FreeDevices
    {
        ~FreeDevices()
        {
            for (Device *d : state().devices)
                delete d;
            state().devices.clear();
        }
    } freeDevices;
    return s;
}

void log(const std::string &entry)
{
    State &s = state();
    if (!s.calls.empty())
        s.calls += ';';
    s.calls += entry;
    if (s.watching && std::this_thread::get_id() == s.watched) {
        if (!s.watchedCalls.empty())
            s.watchedCalls += ';';
        s.watchedCalls += entry;
    }
}

// Answers a scripted failure for `fn`, or 0.
int failure(const char *fn)
{
    auto &f = state().failures;
    auto it = f.find(fn);
    if (it == f.end() || it->second.times == 0)
        return 0;
    if (it->second.times > 0)
        --it->second.times;
    return it->second.code;
}

std::string hex(int v)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02x", v & 0xff);
    return buf;
}

void queueStatus(uint8_t type, uint8_t phase, uint8_t err1, uint8_t err2, int afterMs = 0)
{
    State &s = state();
    std::vector<uint8_t> reply = s.status;
    reply[0] = 0x80;
    reply[8] = err1;
    reply[9] = err2;
    reply[18] = type;
    reply[19] = phase;
    s.inQueue[0x81].emplace_back(reply, std::chrono::steady_clock::now() + std::chrono::milliseconds(afterMs));
}

bool containsStatusRequest(const unsigned char *data, int len)
{
    for (int i = 0; i + 2 < len; ++i)
        if (data[i] == 0x1B && data[i + 1] == 0x69 && data[i + 2] == 0x53)
            return true;
    return false;
}

} // namespace

// ---- libusb's interface ----------------------------------------------------------------

FAKE_EXPORT int libusb_init(libusb_context **ctx)
{
    log("init");
    if (int rc = failure("init"))
        return rc;
    *ctx = new libusb_context{++state().contexts};
    return 0;
}

FAKE_EXPORT void libusb_exit(libusb_context *ctx)
{
    log("exit");
    if (ctx) {
        --state().contexts;
        delete ctx;
    }
}

FAKE_EXPORT ssize_t libusb_get_device_list(libusb_context *, libusb_device ***list)
{
    log("get_device_list");
    if (int rc = failure("get_device_list"))
        return rc;
    State &s = state();
    auto **out = new libusb_device *[s.devices.size() + 1];
    for (size_t i = 0; i < s.devices.size(); ++i)
        out[i] = &s.devices[i]->dev;
    out[s.devices.size()] = nullptr;
    *list = out;
    ++s.lists;
    return ssize_t(s.devices.size());
}

FAKE_EXPORT void libusb_free_device_list(libusb_device **list, int unref)
{
    log("free_device_list(" + std::to_string(unref) + ")");
    if (list) {
        --state().lists;
        delete[] list;
    }
}

FAKE_EXPORT int libusb_get_device_descriptor(libusb_device *dev, libusb_device_descriptor *desc)
{
    State &s = state();
    const Device *d = s.devices.at(size_t(dev->index));
    if (int rc = failure(("descriptor" + std::to_string(dev->index)).c_str()))
        return rc;
    std::memset(desc, 0, sizeof *desc);
    desc->bLength = 18;
    desc->bDescriptorType = LIBUSB_DT_DEVICE;
    desc->idVendor = d->vid;
    desc->idProduct = d->pid;
    return 0;
}

FAKE_EXPORT int libusb_get_config_descriptor(libusb_device *dev, uint8_t index, libusb_config_descriptor **config)
{
    const Device *d = state().devices.at(size_t(dev->index));
    if (index != 0)
        return LIBUSB_ERROR_NOT_FOUND;
    auto *alt = new libusb_interface_descriptor{};
    alt->bInterfaceClass = d->ifaceClass;
    auto *iface = new libusb_interface{};
    iface->altsetting = alt;
    iface->num_altsetting = 1;
    auto *cfg = new libusb_config_descriptor{};
    cfg->bNumInterfaces = 1;
    cfg->interface = iface;
    *config = cfg;
    return 0;
}

FAKE_EXPORT void libusb_free_config_descriptor(libusb_config_descriptor *config)
{
    if (!config)
        return;
    delete config->interface->altsetting;
    delete config->interface;
    delete config;
}

FAKE_EXPORT int libusb_open(libusb_device *dev, libusb_device_handle **handle)
{
    log("open(" + std::to_string(dev->index) + ")");
    if (int rc = failure("open"))
        return rc;
    *handle = new libusb_device_handle{dev->index};
    ++state().handles;
    return 0;
}

FAKE_EXPORT void libusb_close(libusb_device_handle *handle)
{
    log("close");
    if (handle) {
        --state().handles;
        delete handle;
    }
}

FAKE_EXPORT int libusb_set_auto_detach_kernel_driver(libusb_device_handle *, int enable)
{
    log("auto_detach(" + std::to_string(enable) + ")");
    state().autoDetach = enable;
    return 0;
}

FAKE_EXPORT int libusb_claim_interface(libusb_device_handle *, int iface)
{
    log("claim(" + std::to_string(iface) + ")");
    if (int rc = failure("claim_interface"))
        return rc;
    ++state().claimed;
    return 0;
}

FAKE_EXPORT int libusb_release_interface(libusb_device_handle *, int iface)
{
    log("release(" + std::to_string(iface) + ")");
    --state().claimed;
    return failure("release_interface");
}

FAKE_EXPORT int libusb_reset_device(libusb_device_handle *)
{
    log("reset");
    return failure("reset_device");
}

FAKE_EXPORT int libusb_clear_halt(libusb_device_handle *, unsigned char endpoint)
{
    log("clear_halt(" + hex(endpoint) + ")");
    return failure("clear_halt");
}

FAKE_EXPORT int libusb_bulk_transfer(libusb_device_handle *, unsigned char endpoint, unsigned char *data, int length,
                                     int *transferred, unsigned int timeout)
{
    State &s = state();
    *transferred = 0;
    if (endpoint & 0x80) {
        log("bulk_in(" + hex(endpoint) + "," + std::to_string(timeout) + ")");
        auto &q = s.inQueue[endpoint];
        if (q.empty() && s.completionHeld) {
            std::unique_lock<std::mutex> lock(g_holdLock);
            ++g_waiting;
            g_holdChanged.wait(lock, [] { return !g_holding; });
            --g_waiting;
            s.completionHeld = false;
            // Let go, the printer takes the job's delay to finish it.
            queueStatus(0x01, 0x00, 0, 0, s.jobDelayMs);
        }
        if (q.empty())
            return LIBUSB_ERROR_TIMEOUT;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
        if (q.front().second > limit) {
            std::this_thread::sleep_until(limit);
            return LIBUSB_ERROR_TIMEOUT;
        }
        std::this_thread::sleep_until(q.front().second);
        std::vector<uint8_t> reply = q.front().first;
        q.pop_front();
        const int n = std::min<int>(length, int(reply.size()));
        std::memcpy(data, reply.data(), size_t(n));
        *transferred = n;
        return 0;
    }
    log("bulk_out(" + hex(endpoint) + "," + std::to_string(length) + "," + std::to_string(timeout) + ")");
    if (int rc = failure("bulk_out"))
        return rc;
    int n = length;
    if (s.shortWrite >= 0) {
        n = std::min(length, s.shortWrite);
        s.shortWrite = -1;
    }
    auto &cap = s.captured[endpoint];
    cap.insert(cap.end(), data, data + n);
    *transferred = n;
    if (s.hasStatus && endpoint == 0x02 && containsStatusRequest(data, n)) {
        queueStatus(0x00, 0x00, s.status[8], s.status[9]);
        if (n > 0 && data[n - 1] == 0x1A) { // a whole print job
            if (s.jobMode == 0) {
                queueStatus(0x06, 0x01, 0, 0);
                const std::lock_guard<std::mutex> lock(g_holdLock);
                if (g_holding)
                    s.completionHeld = true;
                else
                    queueStatus(0x01, 0x00, 0, 0, s.jobDelayMs);
            } else if (s.jobMode == 1) {
                queueStatus(0x02, 0x00, s.jobErr1, s.jobErr2);
            }
        }
    }
    return 0;
}

#ifndef FAKE_NO_STRERROR
FAKE_EXPORT const char *libusb_strerror(int code)
{
    switch (code) {
    case LIBUSB_ERROR_TIMEOUT:
        return "Operation timed out";
    case LIBUSB_ERROR_BUSY:
        return "Resource busy";
    case LIBUSB_ERROR_ACCESS:
        return "Access denied (insufficient permissions)";
    case LIBUSB_ERROR_NO_DEVICE:
        return "No such device (it may have been disconnected)";
    default:
        return "Other error";
    }
}
#endif

// ---- steering for tests -------------------------------------------------------------------

FAKE_EXPORT void fake_usb_reset()
{
    State &s = state();
    for (Device *d : s.devices)
        delete d;
    s = State{};
    {
        const std::lock_guard<std::mutex> lock(g_holdLock);
        g_holding = false;
    }
    g_holdChanged.notify_all();
}

FAKE_EXPORT void fake_usb_add_device(uint16_t vid, uint16_t pid, uint8_t ifaceClass)
{
    State &s = state();
    auto *d = new Device{vid, pid, ifaceClass, {int(s.devices.size())}};
    s.devices.push_back(d);
}

FAKE_EXPORT void fake_usb_fail(const char *fn, int code, int times) { state().failures[fn] = Failure{code, times}; }

FAKE_EXPORT void fake_usb_queue_in(uint8_t endpoint, const uint8_t *data, int len)
{
    state().inQueue[endpoint].emplace_back(std::vector<uint8_t>(data, data + len), std::chrono::steady_clock::now());
}

// The printer's status block (32 bytes); from now on status requests are answered.
FAKE_EXPORT void fake_usb_set_status(const uint8_t *status32)
{
    State &s = state();
    s.status.assign(status32, status32 + 32);
    s.hasStatus = true;
}

FAKE_EXPORT void fake_usb_set_job_result(int mode, uint8_t err1, uint8_t err2)
{
    State &s = state();
    s.jobMode = mode;
    s.jobErr1 = err1;
    s.jobErr2 = err2;
}

FAKE_EXPORT void fake_usb_set_job_delay(int ms) { state().jobDelayMs = ms; }

// While held, a job written completes only once released; fake_usb_jobs_waiting answers how
// many readers wait for such a completion.
FAKE_EXPORT void fake_usb_hold_jobs(int hold)
{
    {
        const std::lock_guard<std::mutex> lock(g_holdLock);
        g_holding = hold != 0;
    }
    g_holdChanged.notify_all();
}

FAKE_EXPORT int fake_usb_jobs_waiting() { return g_waiting.load(); }

FAKE_EXPORT void fake_usb_short_write(int transferred) { state().shortWrite = transferred; }

FAKE_EXPORT int fake_usb_captured(uint8_t endpoint, uint8_t *buf, int cap)
{
    const auto &c = state().captured[endpoint];
    if (buf && !c.empty())
        std::memcpy(buf, c.data(), std::min<size_t>(size_t(cap), c.size()));
    return int(c.size());
}

FAKE_EXPORT const char *fake_usb_calls() { return state().calls.c_str(); }

// From now on, calls made on the calling thread are also listed apart.
FAKE_EXPORT void fake_usb_watch_thread()
{
    State &s = state();
    s.watching = true;
    s.watched = std::this_thread::get_id();
    s.watchedCalls.clear();
}

FAKE_EXPORT const char *fake_usb_watched_calls() { return state().watchedCalls.c_str(); }

// Outstanding contexts, device lists, open handles and claimed interfaces, and the last
// auto-detach setting (-1 when never set).
FAKE_EXPORT int fake_usb_outstanding(const char *what)
{
    const State &s = state();
    const std::string w = what;
    if (w == "contexts")
        return s.contexts;
    if (w == "lists")
        return s.lists;
    if (w == "handles")
        return s.handles;
    if (w == "claimed")
        return s.claimed;
    if (w == "auto_detach")
        return s.autoDetach;
    return -1;
}
