/*
 * Loads libusb-1.0 at run time with dlopen and wraps the calls needed to talk to USB devices.
 * load() tries the candidate paths until one library opens and supplies every symbol; the context
 * is then created lazily by the first listing or query. queryDevice() moves a whole exchange to a
 * worker thread under a process-wide lock: list, choose, claim, write, wait, read. Failures in
 * loading, opening, claiming and writing throw LibusbException, while a failed read yields an
 * empty array.
 */
#include "rendering/libusb.h"

#include "utils/off_thread.h"

#include <QFileInfo>

#include <chrono>
#include <dlfcn.h>
#include <thread>

namespace qv {

namespace {

// F is deduced from the member being filled, so the cast is only as right as that member's
// declared signature; a mismatch would show up at the call, not here.
template<typename F>
bool bindSymbol(void *lib, const char *name, F &out, QString *error)
{
    // Clears any older error, so that the dlerror() below reports this lookup and not an earlier
    // one.
    dlerror();
    void *sym = dlsym(lib, name);
    if (!sym) {
        const char *e = dlerror();
        *error = e ? QString::fromUtf8(e) : QStringLiteral("%1: undefined symbol").arg(QLatin1String(name));
        return false;
    }
    out = reinterpret_cast<F>(sym);
    return true;
}

QString executableFolder()
{
    // Linux exposes the running binary as this link; when it cannot be resolved the result is
    // empty and the caller leaves out the path built from it.
    const QFileInfo exe(QStringLiteral("/proc/self/exe"));
    const QString target = exe.canonicalFilePath();
    if (target.isEmpty())
        return {};
    return QFileInfo(target).absolutePath();
}

} // namespace

LibusbException::LibusbException(QString op, int code, std::optional<QString> message)
    : m_op(std::move(op))
    , m_code(code)
    , m_message(std::move(message))
{
    m_what = text().toUtf8();
}

QString LibusbException::text() const
{
    QString s = QStringLiteral("libusb error in %1: %2").arg(m_op).arg(m_code);
    if (m_message)
        s += QStringLiteral(" (") + *m_message + u')';
    return s;
}

QString UsbDeviceInfo::vidPidHex() const
{
    // Pads both ids to four lower-case hex digits: 0x4F9 and 0x20 become "04f9:0020".
    return QStringLiteral("%1:%2").arg(vendorId, 4, 16, QLatin1Char('0')).arg(productId, 4, 16, QLatin1Char('0'));
}

QStringList Libusb::candidatePaths()
{
    QStringList out;
#if defined(Q_OS_MACOS)
    const QString folder = executableFolder();
    if (!folder.isEmpty())
        out << QFileInfo(folder).absolutePath() + QStringLiteral("/Frameworks/libusb-1.0.0.dylib");
    out << QStringLiteral("/opt/homebrew/lib/libusb-1.0.0.dylib") << QStringLiteral("/opt/homebrew/lib/libusb-1.0.dylib")
        << QStringLiteral("/usr/local/lib/libusb-1.0.0.dylib") << QStringLiteral("/usr/local/lib/libusb-1.0.dylib")
        << QStringLiteral("libusb-1.0.0.dylib") << QStringLiteral("libusb-1.0.dylib");
#else
    // The copy next to the executable is tried first; the bare name after it leaves the search to
    // the system's loader.
    const QString folder = executableFolder();
    if (!folder.isEmpty())
        out << folder + QStringLiteral("/lib/libusb-1.0.so.0");
    out << QStringLiteral("libusb-1.0.so.0");
#endif
    return out;
}

std::unique_ptr<Libusb> Libusb::load() { return load(candidatePaths()); }

std::unique_ptr<Libusb> Libusb::load(const QStringList &candidates)
{
    QString lastError;
    for (const QString &path : candidates) {
        dlerror();
        void *lib = dlopen(path.toUtf8().constData(), RTLD_NOW | RTLD_LOCAL);
        if (!lib) {
            const char *e = dlerror();
            lastError = e ? QString::fromUtf8(e) : QStringLiteral("cannot open %1").arg(path);
            continue;
        }
        std::unique_ptr<Libusb> usb(new Libusb);
        QString error;
        // The && chain stops at the first missing symbol, so error names that one. A library
        // lacking even one is rejected whole, which lets the other methods call these pointers
        // without checking them.
        const bool bound = bindSymbol(lib, "libusb_init", usb->_init, &error)
            && bindSymbol(lib, "libusb_exit", usb->_exit, &error)
            && bindSymbol(lib, "libusb_get_device_list", usb->_getDeviceList, &error)
            && bindSymbol(lib, "libusb_free_device_list", usb->_freeDeviceList, &error)
            && bindSymbol(lib, "libusb_get_device_descriptor", usb->_getDescriptor, &error)
            && bindSymbol(lib, "libusb_open", usb->_open, &error) && bindSymbol(lib, "libusb_close", usb->_close, &error)
            && bindSymbol(lib, "libusb_claim_interface", usb->_claimInterface, &error)
            && bindSymbol(lib, "libusb_release_interface", usb->_releaseInterface, &error)
            && bindSymbol(lib, "libusb_bulk_transfer", usb->_bulkTransfer, &error)
            && bindSymbol(lib, "libusb_set_auto_detach_kernel_driver", usb->_setAutoDetachKernelDriver, &error)
            && bindSymbol(lib, "libusb_reset_device", usb->_resetDevice, &error)
            && bindSymbol(lib, "libusb_clear_halt", usb->_clearHalt, &error)
            && bindSymbol(lib, "libusb_strerror", usb->_strError, &error)
            && bindSymbol(lib, "libusb_get_config_descriptor", usb->_getConfigDescriptor, &error)
            && bindSymbol(lib, "libusb_free_config_descriptor", usb->_freeConfigDescriptor, &error);
        if (!bound) {
            lastError = error;
            dlclose(lib);
            continue;
        }
        usb->m_library = lib; // kept loaded for the life of the process
        usb->m_path = path;
        return usb;
    }
    // Reached when every candidate failed. The message lists all the paths but only the last
    // candidate's reason.
    throw LibusbException(QStringLiteral("load"), LibusbException::kNotFound,
                          QStringLiteral("libusb-1.0 não encontrado. macOS: brew install libusb. Tried: ")
                              + candidates.join(QStringLiteral(", ")) + QStringLiteral(". Last error: ") + lastError);
}

Libusb::~Libusb() { dispose(); }

LibusbException Libusb::err(const QString &op, int code) const
{
    std::optional<QString> message;
    // Allows for an unbound function: the exception then carries the code without a text.
    if (_strError) {
        if (const char *text = _strError(code))
            message = QString::fromUtf8(text);
    }
    return LibusbException(op, code, message);
}

// Repeated calls are harmless: the context is created once and reused. A failed attempt leaves
// m_initialised false, so the next call tries again.
void Libusb::initialise()
{
    if (m_initialised)
        return;
    libusb_context *ctx = nullptr;
    const int rc = _init(&ctx);
    if (rc < 0)
        throw err(QStringLiteral("libusb_init"), rc);
    m_context = ctx;
    m_initialised = true;
}

// Device lists and handles belong to this context and have to be released before it is closed.
// Afterwards initialise() can create a new one.
void Libusb::dispose()
{
    if (!m_initialised)
        return;
    _exit(m_context);
    m_context = nullptr;
    m_initialised = false;
}

// The caller must hand raw back to freeDeviceList(), and the device pointers in the entries rely
// on the references that list holds. count is libusb's total, so it can exceed the number of
// entries.
UsbDeviceList Libusb::listDevices()
{
    initialise();
    libusb_device **list = nullptr;
    const ssize_t count = _getDeviceList(m_context, &list);
    if (count < 0)
        throw err(QStringLiteral("libusb_get_device_list"), int(count));
    UsbDeviceList out;
    out.count = count;
    out.raw = list;
    libusb_device_descriptor descriptor{};
    for (ssize_t i = 0; i < count && list; ++i) {
        // One device with an unreadable descriptor is left out rather than failing the whole
        // listing.
        if (!list[i] || _getDescriptor(list[i], &descriptor) < 0)
            continue;
        out.devices.append({descriptor.idVendor, descriptor.idProduct, list[i]});
    }
    return out;
}

void Libusb::freeDeviceList(libusb_device **list)
{
    // The 1 also drops the list's reference on each device. A handle that is already open holds
    // its own reference and stays valid.
    if (list)
        _freeDeviceList(list, 1);
}

libusb_device_handle *Libusb::openAndClaim(libusb_device *device)
{
    libusb_device_handle *handle = nullptr;
    const int rc = _open(device, &handle);
    if (rc < 0)
        throw err(QStringLiteral("libusb_open"), rc);
    _setAutoDetachKernelDriver(handle, 1); // not supported everywhere; the claim decides
    // Only interface 0 is claimed, and releaseAndClose() releases the same number. If the claim
    // fails the handle is closed before throwing, since the caller never receives it.
    const int claim = _claimInterface(handle, 0);
    if (claim < 0) {
        _close(handle);
        throw err(QStringLiteral("libusb_claim_interface"), claim);
    }
    return handle;
}

void Libusb::releaseAndClose(libusb_device_handle *handle)
{
    if (!handle)
        return;
    _releaseInterface(handle, 0);
    _close(handle);
}

int Libusb::resetDevice(libusb_device_handle *handle) { return _resetDevice(handle); }

// The endpoint is fixed: 0x02 is OUT endpoint 2, whatever endpoint the transfers on this handle
// used.
int Libusb::clearHalt(libusb_device_handle *handle) { return _clearHalt(handle, 0x02); }

// Returns normally only when every byte was accepted. Libusb treats a timeout of 0 as no limit, so
// timeoutMs should be positive.
void Libusb::bulkOut(libusb_device_handle *handle, quint8 endpoint, const QByteArray &bytes, int timeoutMs)
{
    QByteArray buffer = bytes; // the native buffer of exactly the job's length
    int transferred = 0;
    const int rc = _bulkTransfer(handle, endpoint, reinterpret_cast<unsigned char *>(buffer.data()), int(buffer.size()),
                                 &transferred, unsigned(timeoutMs));
    if (rc < 0)
        throw err(QStringLiteral("libusb_bulk_transfer"), rc);
    // A transfer can report success with fewer bytes than requested; this turns that into an error
    // so a cut-off job is not taken as sent.
    if (transferred != buffer.size())
        throw LibusbException(QStringLiteral("libusb_bulk_transfer"), LibusbException::kShortWrite,
                              QStringLiteral("short write: %1/%2").arg(transferred).arg(buffer.size()));
}

// An error, a timeout and a zero-length reply all come back as an empty array, so callers cannot
// tell them apart. Bytes that arrived before a timeout are dropped as well, because rc is negative
// then.
QByteArray Libusb::bulkIn(libusb_device_handle *handle, quint8 endpoint, int timeoutMs)
{
    // 1024 is a multiple of the usual bulk packet sizes of 64 and 512, which keeps a full packet
    // from overflowing the request. queryDeviceBlocking() relies on the same number to recognise a
    // full chunk.
    QByteArray buffer(1024, '\0');
    int transferred = 0;
    const int rc = _bulkTransfer(handle, endpoint, reinterpret_cast<unsigned char *>(buffer.data()), int(buffer.size()),
                                 &transferred, unsigned(timeoutMs));
    if (rc < 0 || transferred <= 0)
        return {};
    buffer.truncate(qMin(transferred, int(buffer.size())));
    return buffer;
}

// Looks at the first configuration only, through its descriptor, so the device need not be opened.
// A descriptor that cannot be read counts as no printer.
bool Libusb::hasPrinterInterface(libusb_device *device)
{
    libusb_config_descriptor *config = nullptr;
    if (_getConfigDescriptor(device, 0, &config) < 0 || !config)
        return false;
    bool printer = false;
    for (int i = 0; i < config->bNumInterfaces && !printer; ++i) {
        const libusb_interface &iface = config->interface[i];
        for (int a = 0; a < iface.num_altsetting; ++a) {
            if (iface.altsetting[a].bInterfaceClass == LIBUSB_CLASS_PRINTER) {
                printer = true;
                // Leaves only the inner loop; the !printer condition ends the outer one. The
                // descriptor is freed after both, because iface points into it.
                break;
            }
        }
    }
    _freeConfigDescriptor(config);
    return printer;
}

// Shared by all Libusb objects in the process. It is not recursive, so code already holding it
// must not lock it again.
std::mutex &Libusb::deviceLock()
{
    static std::mutex lock;
    return lock;
}

// The arguments are captured by value for the worker, but this is a plain pointer: the Libusb
// object must stay alive until the task has finished. Exceptions aside, an empty result means that
// no device matched or that none of the endpoints answered.
QCoro::Task<QByteArray> Libusb::queryDevice(QList<quint8> inEndpoints, quint8 outEndpoint, QByteArray payload,
                                            QList<quint16> vendorIds, DeviceFilter accept, int readTimeoutMs, int settleMs)
{
    // The write, the settle wait and the reads block for seconds on a silent device.
    const std::function<QByteArray()> work = [this, inEndpoints, outEndpoint, payload, vendorIds, accept, readTimeoutMs,
                                              settleMs] {
        const std::lock_guard<std::mutex> device(deviceLock());
        return queryDeviceBlocking(inEndpoints, outEndpoint, payload, vendorIds, accept, readTimeoutMs, settleMs);
    };
    co_return co_await offThread(WorkPool::label, work);
}

// Does not take deviceLock() itself; queryDevice() holds it around this call.
QByteArray Libusb::queryDeviceBlocking(const QList<quint8> &inEndpoints, quint8 outEndpoint, const QByteArray &payload,
                                       const QList<quint16> &vendorIds, const DeviceFilter &accept, int readTimeoutMs,
                                       int settleMs)
{
    initialise();
    // Declared before claimed and therefore destroyed after it, so the list outlasts the claimed
    // device. chosen points into this list.
    const UsbDeviceListOwner devices(*this);
    const UsbDeviceInfo *chosen = nullptr;
    for (const UsbDeviceInfo &d : devices.list().devices) {
        // The vendor is checked first, so accept runs only for listed vendors; an empty accept
        // takes the first vendor match.
        if (vendorIds.contains(d.vendorId) && (!accept || accept(*this, d))) {
            chosen = &d;
            break;
        }
    }
    if (!chosen)
        return QByteArray();
    const UsbClaimedDevice claimed(*this, chosen->device);
    QByteArray collected;
    bulkOut(claimed.handle(), outEndpoint, payload, 3000);
    // Gives the device time to prepare its answer, since a read that comes back empty is not
    // repeated on that endpoint.
    std::this_thread::sleep_for(std::chrono::milliseconds(settleMs));
    for (quint8 ep : inEndpoints) {
        // A chunk shorter than 1024 ends the reply: 1500 bytes arrive as 1024 + 476 in two reads.
        // Ten rounds cap an endpoint at 10240 bytes, so a device that keeps sending cannot hold
        // the lock forever.
        for (int i = 0; i < 10; ++i) {
            const QByteArray chunk = bulkIn(claimed.handle(), ep, readTimeoutMs);
            if (chunk.isEmpty())
                break;
            collected += chunk;
            if (chunk.size() < 1024)
                break;
        }
        // The first endpoint that delivers data wins, so the order of inEndpoints matters. Each
        // silent one costs up to a full read timeout: two at 500 ms add a second to the settle
        // time.
        if (!collected.isEmpty())
            break;
    }
    return collected;
}

} // namespace qv
