#include "platform/CaptureDevices.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/proplist.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <memory>
#include <sys/ioctl.h>
#include <unistd.h>

namespace platform {

namespace {

QString readSysfsText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // sysfs files report a size of 0: read until the end instead of by size.
    return QString::fromUtf8(file.readAll()).trimmed();
}

QString fixedText(const __u8* bytes, std::size_t size)
{
    const auto* chars = reinterpret_cast<const char*>(bytes);
    return QString::fromUtf8(chars, static_cast<qsizetype>(strnlen(chars, size))).trimmed();
}

// The USB identity of the camera the node belongs to, when it is a USB camera.
void readUSBIdentity(const QString& nodeFolder, CaptureDevice& device)
{
    // device/ is the USB interface; its parent holds the identity of the whole camera.
    const QString usbDevice = nodeFolder + QStringLiteral("/device/..");
    device.manufacturer = readSysfsText(usbDevice + QStringLiteral("/manufacturer"));
    const QString vendor = readSysfsText(usbDevice + QStringLiteral("/idVendor"));
    const QString product = readSysfsText(usbDevice + QStringLiteral("/idProduct"));
    if (!vendor.isEmpty() && !product.isEmpty())
        device.modelID = vendor + QLatin1Char(':') + product;
}

struct FdCloser
{
    void operator()(const int* fd) const
    {
        ::close(*fd);
        delete fd;
    }
};

}  // namespace

std::vector<CaptureDevice> videoCaptureDevices(const QString& sysfsClassFolder, const QString& deviceFolder)
{
    static const QRegularExpression nodeName(QStringLiteral("^video(\\d+)$"));
    std::vector<std::pair<int, CaptureDevice>> found;
    const QStringList entries = QDir(sysfsClassFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System);
    for (const QString& entry : entries) {
        const QRegularExpressionMatch match = nodeName.match(entry);
        if (!match.hasMatch())
            continue;
        const QString nodeFolder = sysfsClassFolder + QLatin1Char('/') + entry;
        CaptureDevice device;
        device.mediaType = CaptureMediaType::Video;
        device.devicePath = deviceFolder + QLatin1Char('/') + entry;
        device.uniqueID = device.devicePath;
        device.localizedName = readSysfsText(nodeFolder + QStringLiteral("/name"));
        readUSBIdentity(nodeFolder, device);

        const int fd = ::open(QFile::encodeName(device.devicePath).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            const std::unique_ptr<int, FdCloser> closer(new int(fd));
            v4l2_capability capability{};
            if (::ioctl(fd, VIDIOC_QUERYCAP, &capability) == 0) {
                const __u32 caps = (capability.capabilities & V4L2_CAP_DEVICE_CAPS) ? capability.device_caps
                                                                                    : capability.capabilities;
                if (!(caps & (V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_VIDEO_CAPTURE_MPLANE)))
                    continue;
                if (const QString card = fixedText(capability.card, sizeof capability.card); !card.isEmpty())
                    device.localizedName = card;
                if (const QString bus = fixedText(capability.bus_info, sizeof capability.bus_info); !bus.isEmpty())
                    device.uniqueID = bus;
            }
        }
        if (device.localizedName.isEmpty())
            device.localizedName = entry;
        found.emplace_back(match.captured(1).toInt(), std::move(device));
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<CaptureDevice> devices;
    devices.reserve(found.size());
    for (auto& [number, device] : found)
        devices.push_back(std::move(device));
    return devices;
}

std::optional<int> videoDeviceAccessRefusal(const CaptureDevice& device)
{
    if (::access(QFile::encodeName(device.devicePath).constData(), R_OK | W_OK) == 0)
        return std::nullopt;
    return errno;
}

namespace {

// One synchronous conversation with the PulseAudio server on a main loop of our own.
class PulseQuery
{
public:
    explicit PulseQuery(int timeoutMs) : m_timeoutMs(timeoutMs) { m_elapsed.start(); }
    ~PulseQuery()
    {
        if (m_context) {
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
        }
        if (m_loop)
            pa_mainloop_free(m_loop);
    }
    PulseQuery(const PulseQuery&) = delete;
    PulseQuery& operator=(const PulseQuery&) = delete;

    bool connect(Error* error)
    {
        m_loop = pa_mainloop_new();
        if (!m_loop)
            return fail(error, Error::posix(ENOMEM, QStringLiteral("The audio server could not be reached.")));
        m_context = pa_context_new(pa_mainloop_get_api(m_loop), "Tessaro");
        if (!m_context)
            return fail(error, Error::posix(ENOMEM, QStringLiteral("The audio server could not be reached.")));
        // No autospawn: listing devices must not start a sound server behind the user's back.
        if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return failWithContextError(error);
        for (;;) {
            const pa_context_state_t state = pa_context_get_state(m_context);
            if (state == PA_CONTEXT_READY)
                return true;
            if (!PA_CONTEXT_IS_GOOD(state))
                return failWithContextError(error);
            if (!iterate())
                return fail(error, Error::posix(ETIMEDOUT, QStringLiteral("The audio server did not answer.")));
        }
    }

    // Runs the loop until `done` or the time is up.
    bool runUntil(const bool& done)
    {
        while (!done) {
            if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context)) || !iterate())
                return false;
        }
        return true;
    }

    pa_context* context() const { return m_context; }

private:
    bool iterate()
    {
        const qint64 remainingMs = m_timeoutMs - m_elapsed.elapsed();
        if (remainingMs <= 0)
            return false;
        if (pa_mainloop_prepare(m_loop, static_cast<int>(remainingMs * 1000)) < 0)
            return false;
        if (pa_mainloop_poll(m_loop) < 0)
            return false;
        return pa_mainloop_dispatch(m_loop) >= 0;
    }

    bool failWithContextError(Error* error)
    {
        const int code = m_context ? pa_context_errno(m_context) : PA_ERR_UNKNOWN;
        const QString text = QString::fromUtf8(pa_strerror(code));
        if (code == PA_ERR_ACCESS)
            return fail(error, Error::posix(EACCES, text));
        return fail(error, Error::posix(ECONNREFUSED, text));
    }

    const int m_timeoutMs;
    QElapsedTimer m_elapsed;
    pa_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
};

QString propertyText(const pa_proplist* properties, const char* key)
{
    const char* value = properties ? pa_proplist_gets(properties, key) : nullptr;
    return value ? QString::fromUtf8(value) : QString();
}

}  // namespace

std::vector<CaptureDevice> audioCaptureDevices(Error* error, int timeoutMs)
{
    PulseQuery query(timeoutMs);
    if (!query.connect(error))
        return {};

    struct Listing
    {
        std::vector<CaptureDevice> devices;
        bool done = false;
    } listing;
    pa_operation* operation = pa_context_get_source_info_list(
        query.context(),
        [](pa_context*, const pa_source_info* info, int eol, void* userData) {
            auto* listing = static_cast<Listing*>(userData);
            if (eol != 0 || !info) {
                listing->done = true;
                return;
            }
            if (info->monitor_of_sink != PA_INVALID_INDEX)
                return;
            CaptureDevice device;
            device.mediaType = CaptureMediaType::Audio;
            device.uniqueID = QString::fromUtf8(info->name);
            device.localizedName = QString::fromUtf8(info->description ? info->description : info->name);
            device.manufacturer = propertyText(info->proplist, PA_PROP_DEVICE_VENDOR_NAME);
            device.modelID = propertyText(info->proplist, PA_PROP_DEVICE_PRODUCT_NAME);
            if (info->active_port && info->active_port->description)
                device.activeInputSourceName = QString::fromUtf8(info->active_port->description);
            device.inUseByAnotherApplication = info->state == PA_SOURCE_RUNNING;
            device.channelCount = info->sample_spec.channels;
            listing->devices.push_back(std::move(device));
        },
        &listing);
    if (!operation) {
        fail(error, Error::posix(EIO, QStringLiteral("The audio server did not list its inputs.")));
        return {};
    }
    const bool finished = query.runUntil(listing.done);
    pa_operation_unref(operation);
    if (!finished) {
        fail(error, Error::posix(ETIMEDOUT, QStringLiteral("The audio server did not list its inputs.")));
        return {};
    }
    return std::move(listing.devices);
}

}  // namespace platform
