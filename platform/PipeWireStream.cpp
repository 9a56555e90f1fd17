#include "platform/PipeWireStream.h"

#include "platform/Log.h"


#include <atomic>
#include <mutex>
#include <unistd.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wpedantic"
#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <spa/utils/result.h>
#pragma GCC diagnostic pop

namespace platform {

namespace {

constexpr int kCursorMaxSide = 256;
constexpr std::uint32_t cursorMetaSize(std::uint32_t side)
{
    return sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap) + side * side * 4;
}

Error pipeWireError(qint64 code, const QString& reason)
{
    return Error(PipeWireErrorDomain, code,
                 {{NSLocalizedDescriptionKey, QStringLiteral("The screen picture could not be received.")},
                  {NSLocalizedFailureReasonErrorKey, reason}});
}

PipeWireStream::State stateFrom(pw_stream_state state)
{
    switch (state) {
    case PW_STREAM_STATE_ERROR:
        return PipeWireStream::State::Error;
    case PW_STREAM_STATE_UNCONNECTED:
        return PipeWireStream::State::Unconnected;
    case PW_STREAM_STATE_CONNECTING:
        return PipeWireStream::State::Connecting;
    case PW_STREAM_STATE_PAUSED:
        return PipeWireStream::State::Paused;
    case PW_STREAM_STATE_STREAMING:
        return PipeWireStream::State::Streaming;
    }
    return PipeWireStream::State::Error;
}

// A pointer bitmap in one of the 32-bit layouts producers use, as a premultiplied image; null for other layouts.
QImage cursorImage(const spa_meta_bitmap& bitmap, const std::uint8_t* pixels)
{
    const int width = int(bitmap.size.width);
    const int height = int(bitmap.size.height);
    int a = 0, r = 0, g = 0, b = 0;  // byte positions in memory
    switch (bitmap.format) {
    case SPA_VIDEO_FORMAT_BGRA: b = 0, g = 1, r = 2, a = 3; break;
    case SPA_VIDEO_FORMAT_RGBA: r = 0, g = 1, b = 2, a = 3; break;
    case SPA_VIDEO_FORMAT_ARGB: a = 0, r = 1, g = 2, b = 3; break;
    case SPA_VIDEO_FORMAT_ABGR: a = 0, b = 1, g = 2, r = 3; break;
    default: return {};
    }
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = pixels + std::size_t(y) * std::size_t(bitmap.stride);
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x, in += 4)
            out[x] = qRgba(in[r], in[g], in[b], in[a]);
    }
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

}  // namespace

struct PipeWireStream::Impl {
    Callbacks callbacks;
    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_stream* stream = nullptr;
    pw_registry* registry = nullptr;
    std::uint32_t nodeId = 0;
    spa_hook coreListener{};
    spa_hook registryListener{};
    pw_registry_events registryEvents{};
    spa_hook streamListener{};
    pw_core_events coreEvents{};
    pw_stream_events streamEvents{};
    // Set before the teardown, so no callback runs while the objects go.
    std::atomic<bool> stopping{false};
    std::atomic<int> state{int(State::Unconnected)};

    // Written on the loop thread; the size is also read by size().
    mutable std::mutex sizeMutex;
    QSize size;
    spa_video_format format = SPA_VIDEO_FORMAT_UNKNOWN;
    bool hasCursor = false;
    PipeWireCursor cursor;

    void setState(State newState, const QString& error)
    {
        state = int(newState);
        if (!stopping && callbacks.stateChanged)
            callbacks.stateChanged(newState, error);
    }
    void paramChanged(std::uint32_t id, const spa_pod* param);
    void process();
    void readCursor(const spa_buffer* buffer);
    void teardown();
};

void PipeWireStream::Impl::paramChanged(std::uint32_t id, const spa_pod* param)
{
    if (!param || id != SPA_PARAM_Format)
        return;
    spa_video_info_raw info{};
    if (spa_format_video_raw_parse(param, &info) < 0) {
        MVLog(1, "PipeWireStream: the producer's format cannot be read");
        return;
    }
    {
        std::lock_guard lock(sizeMutex);
        size = QSize(int(info.size.width), int(info.size.height));
        format = info.format;
    }
    MVLog(2, "PipeWireStream: format %u, %u x %u", unsigned(info.format), info.size.width, info.size.height);

    std::uint8_t storage[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(storage, sizeof(storage));
    const spa_pod* params[4];
    // Shared memory only: GPU buffers would need a device we may not have, and a copy back to memory anyway.
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
        SPA_POD_CHOICE_RANGE_Int(8, 2, 16), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1), SPA_PARAM_BUFFERS_dataType,
        SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))));
    params[1] = static_cast<const spa_pod*>(
        spa_pod_builder_add_object(&builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
                                   SPA_POD_Id(SPA_META_Header), SPA_PARAM_META_size,
                                   SPA_POD_Int(int(sizeof(spa_meta_header)))));
    params[2] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_VideoDamage),
        SPA_PARAM_META_size,
        SPA_POD_CHOICE_RANGE_Int(int(sizeof(spa_meta_region) * PipeWireFrameView::kMaxDamageRects),
                                 int(sizeof(spa_meta_region)),
                                 int(sizeof(spa_meta_region) * PipeWireFrameView::kMaxDamageRects))));
    params[3] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Cursor),
        SPA_PARAM_META_size,
        SPA_POD_CHOICE_RANGE_Int(int(cursorMetaSize(64)), int(cursorMetaSize(1)), int(cursorMetaSize(kCursorMaxSide)))));
    pw_stream_update_params(stream, params, 4);
}

void PipeWireStream::Impl::readCursor(const spa_buffer* buffer)
{
    const spa_meta* meta = spa_buffer_find_meta(buffer, SPA_META_Cursor);
    if (!meta || meta->size < sizeof(spa_meta_cursor))
        return;
    const auto* pointer = static_cast<const spa_meta_cursor*>(meta->data);
    if (!spa_meta_cursor_is_valid(pointer))
        return;  // no news about the pointer
    hasCursor = true;
    cursor.visible = true;
    cursor.position = QPoint(pointer->position.x, pointer->position.y);
    const std::uint32_t bitmapOffset = pointer->bitmap_offset;
    if (bitmapOffset < sizeof(spa_meta_cursor) || bitmapOffset > meta->size - sizeof(spa_meta_bitmap))
        return;  // the same bitmap as before
    cursor.hotspot = QPoint(pointer->hotspot.x, pointer->hotspot.y);
    const auto* bitmap = reinterpret_cast<const spa_meta_bitmap*>(static_cast<const std::uint8_t*>(meta->data) +
                                                                  bitmapOffset);
    if (!spa_meta_bitmap_is_valid(bitmap))
        return;
    if (bitmap->offset == 0) {
        cursor.visible = false;
        return;
    }
    // Everything the producer describes must lie inside the metadata it gave us.
    const std::uint64_t width = bitmap->size.width, height = bitmap->size.height;
    const std::uint64_t available = meta->size - bitmapOffset;
    if (width == 0 || height == 0 || width > kCursorMaxSide || height > kCursorMaxSide || bitmap->stride < 0 ||
        std::uint64_t(bitmap->stride) < width * 4 || bitmap->offset > available ||
        std::uint64_t(bitmap->stride) * (height - 1) + width * 4 > available - bitmap->offset)
        return;
    const QImage image = cursorImage(*bitmap, reinterpret_cast<const std::uint8_t*>(bitmap) + bitmap->offset);
    if (!image.isNull())
        cursor.image = image;
}

// Adds the buffer's changed areas to the view's; false when the producer sent no damage with it.
static bool addDamage(const spa_buffer* buffer, const QRect& picture, PipeWireFrameView& view)
{
    const spa_meta* damage = spa_buffer_find_meta(buffer, SPA_META_VideoDamage);
    if (!damage)
        return false;
    const spa_meta_region* region = nullptr;
    spa_meta_for_each(region, damage)
    {
        if (!spa_meta_region_is_valid(region))
            break;
        if (view.damageCount == PipeWireFrameView::kMaxDamageRects) {
            // More than we keep: the whole picture changed, as far as we know.
            view.damage[0] = picture;
            view.damageCount = 1;
            break;
        }
        const QRect rect = QRect(region->region.position.x, region->region.position.y,
                                 int(region->region.size.width), int(region->region.size.height))
                               .intersected(picture);
        if (!rect.isEmpty())
            view.damage[view.damageCount++] = rect;
    }
    return true;
}

void PipeWireStream::Impl::process()
{
    QSize pictureSize;
    {
        std::lock_guard lock(sizeMutex);
        pictureSize = size;
    }
    const QRect picture(QPoint(0, 0), pictureSize);
    PipeWireFrameView view;
    // Only the newest picture matters; older ones waiting go straight back. What changed in them changed on the
    // screen all the same: their damage counts with the newest one's, and one without any makes it all changed.
    bool skippedWithoutDamage = false;
    pw_buffer* newest = nullptr;
    while (pw_buffer* next = pw_stream_dequeue_buffer(stream)) {
        if (newest) {
            readCursor(newest->buffer);
            if (!addDamage(newest->buffer, picture, view))
                skippedWithoutDamage = true;
            pw_stream_queue_buffer(stream, newest);
        }
        newest = next;
    }
    if (!newest)
        return;
    const spa_buffer* buffer = newest->buffer;
    readCursor(buffer);
    view.cursor = hasCursor ? &cursor : nullptr;
    const auto* header =
        static_cast<const spa_meta_header*>(spa_buffer_find_meta_data(buffer, SPA_META_Header, sizeof(spa_meta_header)));
    const bool corrupted = header && (header->flags & SPA_META_HEADER_FLAG_CORRUPTED);
    if (buffer->n_datas > 0 && !corrupted && !pictureSize.isEmpty()) {
        const spa_data& data = buffer->datas[0];
        const spa_chunk* chunk = data.chunk;
        const bool memory = data.type == SPA_DATA_MemFd || data.type == SPA_DATA_MemPtr;
        const std::uint64_t rowBytes = std::uint64_t(pictureSize.width()) * 4;
        const std::uint64_t stride = chunk && chunk->stride > 0 ? std::uint64_t(chunk->stride) : rowBytes;
        const std::uint64_t needed = stride * std::uint64_t(pictureSize.height() - 1) + rowBytes;
        // The producer is another process: never read past what it mapped for us.
        if (memory && data.data && chunk && chunk->size > 0 && !(chunk->flags & SPA_CHUNK_FLAG_CORRUPTED) &&
            stride >= rowBytes && std::uint64_t(chunk->offset) + needed <= data.maxsize) {
            view.data = static_cast<const std::uint8_t*>(data.data) + chunk->offset;
            view.width = pictureSize.width();
            view.height = pictureSize.height();
            view.bytesPerRow = std::size_t(stride);
        } else if (!memory && data.type != SPA_DATA_Invalid) {
            MVLog(1, "PipeWireStream: a buffer of type %u is not shared memory; dropped", unsigned(data.type));
        }
    }
    if (addDamage(buffer, picture, view) && view.data && !skippedWithoutDamage)
        view.hasDamage = true;
    else
        view.damageCount = 0;
    if (!stopping && callbacks.frame)
        callbacks.frame(view);
    pw_stream_queue_buffer(stream, newest);
}

void PipeWireStream::Impl::teardown()
{
    stopping = true;
    if (!loop)
        return;
    pw_thread_loop_lock(loop);
    if (registry) {
        spa_hook_remove(&registryListener);
        pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry));
        registry = nullptr;
    }
    if (stream) {
        pw_stream_disconnect(stream);
        pw_stream_destroy(stream);
        stream = nullptr;
    }
    if (core) {
        pw_core_disconnect(core);
        core = nullptr;
    }
    pw_thread_loop_unlock(loop);
    pw_thread_loop_stop(loop);
    if (context) {
        pw_context_destroy(context);
        context = nullptr;
    }
    pw_thread_loop_destroy(loop);
    loop = nullptr;
}

PipeWireStream::PipeWireStream(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

PipeWireStream::~PipeWireStream()
{
    stop();
}

void PipeWireStream::stop()
{
    m_impl->teardown();
}

QSize PipeWireStream::size() const
{
    std::lock_guard lock(m_impl->sizeMutex);
    return m_impl->size;
}

PipeWireStream::State PipeWireStream::state() const
{
    return State(m_impl->state.load());
}

std::unique_ptr<PipeWireStream> PipeWireStream::open(int fd, std::uint32_t nodeId, Callbacks callbacks, Error* error)
{
    static std::once_flag initialized;
    std::call_once(initialized, [] { pw_init(nullptr, nullptr); });

    auto impl = std::make_unique<Impl>();
    Impl* self = impl.get();
    self->callbacks = std::move(callbacks);
    auto failed = [&](const QString& reason) {
        if (fd >= 0)
            ::close(fd);
        self->teardown();
        fail(error, pipeWireError(PipeWireErrorCannotConnect, reason));
        return nullptr;
    };
    self->loop = pw_thread_loop_new("tessaro-pipewire", nullptr);
    if (!self->loop)
        return failed(QStringLiteral("The PipeWire loop could not be made."));
    self->context = pw_context_new(pw_thread_loop_get_loop(self->loop), nullptr, 0);
    if (!self->context)
        return failed(QStringLiteral("The PipeWire context could not be made."));
    if (pw_thread_loop_start(self->loop) < 0)
        return failed(QStringLiteral("The PipeWire thread did not start."));

    pw_thread_loop_lock(self->loop);
    self->core = fd >= 0 ? pw_context_connect_fd(self->context, fd, nullptr, 0)
                         : pw_context_connect(self->context, nullptr, 0);
    fd = -1;  // the core owns it now, or closed it
    if (!self->core) {
        const int code = errno;
        pw_thread_loop_unlock(self->loop);
        return failed(QStringLiteral("No PipeWire daemon answered: %1").arg(QString::fromLocal8Bit(spa_strerror(-code))));
    }
    self->coreEvents.version = PW_VERSION_CORE_EVENTS;
    self->coreEvents.error = [](void* data, std::uint32_t id, int, int res, const char* message) {
        auto* impl = static_cast<Impl*>(data);
        MVLog(1, "PipeWireStream: error on %u: %s (%s)", id, message, spa_strerror(res));
        // The connection itself broke: the stream cannot go on.
        if (id == PW_ID_CORE)
            impl->setState(State::Error, QString::fromUtf8(message));
    };
    pw_core_add_listener(self->core, &self->coreListener, &self->coreEvents, self);
    // A stream whose producer goes away only pauses; the node leaving the registry says that it will not return.
    self->nodeId = nodeId;
    self->registry = pw_core_get_registry(self->core, PW_VERSION_REGISTRY, 0);
    if (self->registry) {
        self->registryEvents.version = PW_VERSION_REGISTRY_EVENTS;
        self->registryEvents.global_remove = [](void* data, std::uint32_t id) {
            auto* impl = static_cast<Impl*>(data);
            if (id != impl->nodeId)
                return;
            MVLog(2, "PipeWireStream: node %u went away", id);
            impl->setState(State::Unconnected, QStringLiteral("The screen cast ended."));
        };
        pw_registry_add_listener(self->registry, &self->registryListener, &self->registryEvents, self);
    }

    self->stream = pw_stream_new(self->core, "Tessaro screen",
                                 pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                                   PW_KEY_MEDIA_ROLE, "Screen", nullptr));
    if (!self->stream) {
        pw_thread_loop_unlock(self->loop);
        return failed(QStringLiteral("The PipeWire stream could not be made."));
    }
    self->streamEvents.version = PW_VERSION_STREAM_EVENTS;
    self->streamEvents.state_changed = [](void* data, pw_stream_state, pw_stream_state state, const char* message) {
        auto* impl = static_cast<Impl*>(data);
        MVLog(2, "PipeWireStream: %s%s%s", pw_stream_state_as_string(state), message ? ": " : "",
              message ? message : "");
        impl->setState(stateFrom(state), message ? QString::fromUtf8(message) : QString());
    };
    self->streamEvents.param_changed = [](void* data, std::uint32_t id, const spa_pod* param) {
        static_cast<Impl*>(data)->paramChanged(id, param);
    };
    self->streamEvents.process = [](void* data) { static_cast<Impl*>(data)->process(); };
    pw_stream_add_listener(self->stream, &self->streamListener, &self->streamEvents, self);

    std::uint8_t storage[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(storage, sizeof(storage));
    spa_rectangle defaultSize{1920, 1080}, minSize{1, 1}, maxSize{16384, 16384};
    spa_fraction defaultRate{0, 1}, minRate{0, 1}, maxRate{1000, 1};
    // No modifier is offered: that is what keeps the buffers in shared memory.
    const spa_pod* format = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
        SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
        SPA_POD_CHOICE_ENUM_Id(3, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA),
        SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&defaultSize, &minSize, &maxSize),
        SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_RANGE_Fraction(&defaultRate, &minRate, &maxRate)));
    const int rc = pw_stream_connect(self->stream, PW_DIRECTION_INPUT, nodeId,
                                     pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS),
                                     &format, 1);
    pw_thread_loop_unlock(self->loop);
    if (rc < 0)
        return failed(QStringLiteral("The PipeWire stream did not connect: %1").arg(QString::fromLocal8Bit(spa_strerror(rc))));
    return std::unique_ptr<PipeWireStream>(new PipeWireStream(std::move(impl)));
}

}  // namespace platform
