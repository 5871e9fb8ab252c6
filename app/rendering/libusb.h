#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// libusb's own types and function signatures; the library itself is loaded at run time.
#include <libusb-1.0/libusb.h>

namespace qv {

// The one failure of the USB layer: libusb's negative code (or -98 short write, -99 library
// not found), the failing operation and, when known, the text for the code.
class LibusbException : public std::exception
{
public:
    LibusbException(QString op, int code, std::optional<QString> message = std::nullopt);

    int code() const { return m_code; }
    const QString &op() const { return m_op; }
    const std::optional<QString> &message() const { return m_message; }
    // "libusb error in OP: CODE (MESSAGE)".
    QString text() const;
    const char *what() const noexcept override { return m_what.constData(); }

    static constexpr int kShortWrite = -98;
    static constexpr int kNotFound = -99;

private:
    QString m_op;
    int m_code;
    std::optional<QString> m_message;
    QByteArray m_what;
};

struct UsbDeviceInfo
{
    quint16 vendorId = 0;
    quint16 productId = 0;
    libusb_device *device = nullptr; // valid while its device list is held

    // "04f9:209d".
    QString vidPidHex() const;
};

struct UsbDeviceList
{
    QList<UsbDeviceInfo> devices; // libusb's order; devices whose descriptor failed are left out
    qint64 count = 0;             // what libusb_get_device_list returned
    libusb_device **raw = nullptr;
};

// The application's binding of libusb-1.0, found and loaded at run time. One object per task:
// load, use, dispose. Every libusb call is synchronous.
class Libusb
{
public:
    // Which devices a combined query may open (besides the vendor test).
    using DeviceFilter = std::function<bool(Libusb &, const UsbDeviceInfo &)>;

    // Tries candidatePaths() in order; throws op "load", code -99 when none loads and binds.
    static std::unique_ptr<Libusb> load();
    static std::unique_ptr<Libusb> load(const QStringList &candidates);
    // Linux: the "lib" folder beside the executable, then the bare "libusb-1.0.so.0".
    // macOS: the bundle's Frameworks folder, Homebrew and /usr/local, then the bare names.
    static QStringList candidatePaths();

    ~Libusb();
    Libusb(const Libusb &) = delete;
    Libusb &operator=(const Libusb &) = delete;

    bool initialised() const { return m_initialised; }
    void initialise();
    void dispose();

    UsbDeviceList listDevices();
    void freeDeviceList(libusb_device **list);
    // Opens the device and claims interface 0; libusb detaches a kernel driver for the claim and
    // attaches it again on release, so the device works for its driver afterwards.
    libusb_device_handle *openAndClaim(libusb_device *device);
    void releaseAndClose(libusb_device_handle *handle);
    int resetDevice(libusb_device_handle *handle);
    int clearHalt(libusb_device_handle *handle); // endpoint 0x02
    void bulkOut(libusb_device_handle *handle, quint8 endpoint, const QByteArray &bytes, int timeoutMs);
    QByteArray bulkIn(libusb_device_handle *handle, quint8 endpoint, int timeoutMs);
    // Whether the device's first configuration offers a printer-class interface (class 7).
    bool hasPrinterInterface(libusb_device *device);

    // Writes `payload` to the first device of one of `vendorIds` that `accept` also admits,
    // waits `settleMs`, then reads the IN endpoints in order. Runs on a worker thread under
    // deviceLock(), so the event loop goes on meanwhile; `accept` is called there too.
    QCoro::Task<QByteArray> queryDevice(QList<quint8> inEndpoints, quint8 outEndpoint, QByteArray payload,
                                        QList<quint16> vendorIds, DeviceFilter accept = {}, int readTimeoutMs = 800,
                                        int settleMs = 400);
    // The same, blocking the calling thread (which must hold deviceLock()).
    QByteArray queryDeviceBlocking(const QList<quint8> &inEndpoints, quint8 outEndpoint, const QByteArray &payload,
                                   const QList<quint16> &vendorIds, const DeviceFilter &accept, int readTimeoutMs, int settleMs);

    // Held for every job on a device (open to close): one USB job at a time in the process.
    static std::mutex &deviceLock();

    LibusbException err(const QString &op, int code) const;

    QString libraryPath() const { return m_path; }

private:
    Libusb() = default;

    void *m_library = nullptr;
    QString m_path;
    libusb_context *m_context = nullptr;
    bool m_initialised = false;

    decltype(&::libusb_init) _init = nullptr;
    decltype(&::libusb_exit) _exit = nullptr;
    decltype(&::libusb_get_device_list) _getDeviceList = nullptr;
    decltype(&::libusb_free_device_list) _freeDeviceList = nullptr;
    decltype(&::libusb_get_device_descriptor) _getDescriptor = nullptr;
    decltype(&::libusb_open) _open = nullptr;
    decltype(&::libusb_close) _close = nullptr;
    decltype(&::libusb_claim_interface) _claimInterface = nullptr;
    decltype(&::libusb_release_interface) _releaseInterface = nullptr;
    decltype(&::libusb_bulk_transfer) _bulkTransfer = nullptr;
    decltype(&::libusb_set_auto_detach_kernel_driver) _setAutoDetachKernelDriver = nullptr;
    decltype(&::libusb_reset_device) _resetDevice = nullptr;
    decltype(&::libusb_clear_halt) _clearHalt = nullptr;
    decltype(&::libusb_strerror) _strError = nullptr;
    decltype(&::libusb_get_config_descriptor) _getConfigDescriptor = nullptr;
    decltype(&::libusb_free_config_descriptor) _freeConfigDescriptor = nullptr;
};

// The device list of one listing, freed when the owner goes.
class UsbDeviceListOwner
{
public:
    explicit UsbDeviceListOwner(Libusb &usb) : m_usb(usb), m_list(usb.listDevices()) {}
    ~UsbDeviceListOwner() { m_usb.freeDeviceList(m_list.raw); }
    UsbDeviceListOwner(const UsbDeviceListOwner &) = delete;
    UsbDeviceListOwner &operator=(const UsbDeviceListOwner &) = delete;

    const UsbDeviceList &list() const { return m_list; }

private:
    Libusb &m_usb;
    UsbDeviceList m_list;
};

// A device opened with interface 0 claimed, released and closed when the owner goes.
class UsbClaimedDevice
{
public:
    UsbClaimedDevice(Libusb &usb, libusb_device *device) : m_usb(usb), m_handle(usb.openAndClaim(device)) {}
    ~UsbClaimedDevice() { m_usb.releaseAndClose(m_handle); }
    UsbClaimedDevice(const UsbClaimedDevice &) = delete;
    UsbClaimedDevice &operator=(const UsbClaimedDevice &) = delete;

    libusb_device_handle *handle() const { return m_handle; }

private:
    Libusb &m_usb;
    libusb_device_handle *m_handle;
};

} // namespace qv
