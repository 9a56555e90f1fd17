#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wpedantic"
#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#pragma GCC diagnostic pop

// A video source node on the session's PipeWire daemon that sends the pictures, pointer and damage a test gives
// it, one buffer per send(): the producer side the screen-cast portal plays in a desktop, under the test's control.
class PipeWireTestSource
{
public:
    static constexpr int kCursorSide = 32;

    PipeWireTestSource(int width, int height) : m_width(width), m_height(height)
    {
        pw_init(nullptr, nullptr);
        m_loop = pw_thread_loop_new("test-source", nullptr);
        m_context = pw_context_new(pw_thread_loop_get_loop(m_loop), nullptr, 0);
        pw_thread_loop_start(m_loop);
        pw_thread_loop_lock(m_loop);
        m_core = pw_context_connect(m_context, nullptr, 0);
        if (m_core) {
            m_stream = pw_stream_new(m_core, "tessaro-test-source",
                                     pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source", nullptr));
            m_events.version = PW_VERSION_STREAM_EVENTS;
            m_events.state_changed = [](void* data, pw_stream_state, pw_stream_state state, const char*) {
                auto* self = static_cast<PipeWireTestSource*>(data);
                std::lock_guard lock(self->m_mutex);
                self->m_state = state;
                self->m_changed.notify_all();
            };
            m_events.param_changed = [](void* data, std::uint32_t id, const spa_pod* param) {
                static_cast<PipeWireTestSource*>(data)->paramChanged(id, param);
            };
            pw_stream_add_listener(m_stream, &m_listener, &m_events, this);
            std::uint8_t storage[1024];
            spa_pod_builder builder = SPA_POD_BUILDER_INIT(storage, sizeof(storage));
            spa_rectangle size{std::uint32_t(width), std::uint32_t(height)};
            spa_fraction rate{30, 1};
            const spa_pod* format = static_cast<const spa_pod*>(spa_pod_builder_add_object(
                &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
                SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
                SPA_FORMAT_VIDEO_format, SPA_POD_Id(SPA_VIDEO_FORMAT_BGRx), SPA_FORMAT_VIDEO_size,
                SPA_POD_Rectangle(&size), SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&rate)));
            pw_stream_connect(m_stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                              pw_stream_flags(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS), &format, 1);
        }
        pw_thread_loop_unlock(m_loop);
    }

    ~PipeWireTestSource()
    {
        disconnect();
        pw_thread_loop_stop(m_loop);
        pw_context_destroy(m_context);
        pw_thread_loop_destroy(m_loop);
    }

    // The node id consumers connect to; 0 when the source did not come up.
    std::uint32_t waitForNodeId()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(5), [this] { return m_state == PW_STREAM_STATE_PAUSED
                                                                          || m_state == PW_STREAM_STATE_STREAMING; });
        if (!m_stream || m_state < PW_STREAM_STATE_PAUSED)
            return 0;
        pw_thread_loop_lock(m_loop);
        const std::uint32_t id = pw_stream_get_node_id(m_stream);
        pw_thread_loop_unlock(m_loop);
        return id;
    }
    bool waitForStreaming()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(5),
                                  [this] { return m_state == PW_STREAM_STATE_STREAMING; });
    }

    struct Pointer {
        QPoint position;
        QPoint hotspot;
        QImage image;  // null: the same bitmap as before
    };
    // Sends `picture` (null: a buffer without a picture change, as damage) with the pointer and the damage given.
    // `damage` nullopt sends no damage metadata entries beyond the whole picture; an empty list says nothing
    // changed. False when no buffer was free.
    bool send(const QImage& picture, const std::optional<std::vector<QRect>>& damage,
              const std::optional<Pointer>& pointer = std::nullopt)
    {
        pw_thread_loop_lock(m_loop);
        pw_buffer* buffer = m_stream ? pw_stream_dequeue_buffer(m_stream) : nullptr;
        if (!buffer) {
            pw_thread_loop_unlock(m_loop);
            return false;
        }
        spa_buffer* b = buffer->buffer;
        spa_data& data = b->datas[0];
        const int stride = m_width * 4;
        if (!picture.isNull()) {
            const QImage bgrx = picture.convertToFormat(QImage::Format_RGB32).scaled(m_width, m_height);
            for (int y = 0; y < m_height; ++y)
                std::memcpy(static_cast<std::uint8_t*>(data.data) + std::size_t(y) * stride, bgrx.constScanLine(y),
                            std::size_t(stride));
            m_last = bgrx;
        }
        data.chunk->offset = 0;
        data.chunk->stride = stride;
        data.chunk->size = std::uint32_t(stride * m_height);
        if (spa_meta* meta = spa_buffer_find_meta(b, SPA_META_VideoDamage)) {
            std::vector<QRect> rects = damage.value_or(std::vector<QRect>{QRect(0, 0, m_width, m_height)});
            spa_meta_region* region = static_cast<spa_meta_region*>(meta->data);
            const std::size_t capacity = meta->size / sizeof(spa_meta_region);
            std::size_t i = 0;
            for (; i < rects.size() && i + 1 < capacity; ++i)
                region[i].region = spa_region{{rects[i].x(), rects[i].y()},
                                              {std::uint32_t(rects[i].width()), std::uint32_t(rects[i].height())}};
            if (i < capacity)
                region[i].region = spa_region{{0, 0}, {0, 0}};
        }
        if (auto* cursor = static_cast<spa_meta_cursor*>(
                spa_buffer_find_meta_data(b, SPA_META_Cursor, sizeof(spa_meta_cursor)))) {
            cursor->id = pointer ? 1 : 0;
            cursor->bitmap_offset = 0;
            if (pointer) {
                cursor->position = spa_point{pointer->position.x(), pointer->position.y()};
                cursor->hotspot = spa_point{pointer->hotspot.x(), pointer->hotspot.y()};
                if (!pointer->image.isNull()) {
                    cursor->bitmap_offset = sizeof(spa_meta_cursor);
                    auto* bitmap = reinterpret_cast<spa_meta_bitmap*>(cursor + 1);
                    const QImage argb = pointer->image.convertToFormat(QImage::Format_ARGB32);
                    bitmap->format = SPA_VIDEO_FORMAT_BGRA;  // QImage's ARGB32 in little-endian memory
                    bitmap->size = spa_rectangle{std::uint32_t(argb.width()), std::uint32_t(argb.height())};
                    bitmap->stride = argb.width() * 4;
                    bitmap->offset = sizeof(spa_meta_bitmap);
                    for (int y = 0; y < argb.height(); ++y)
                        std::memcpy(reinterpret_cast<std::uint8_t*>(bitmap + 1) + y * bitmap->stride,
                                    argb.constScanLine(y), std::size_t(bitmap->stride));
                }
            }
        }
        pw_stream_queue_buffer(m_stream, buffer);
        pw_stream_trigger_process(m_stream);
        pw_thread_loop_unlock(m_loop);
        return true;
    }

    // The node goes away, as when the compositor ends the screen cast.
    void disconnect()
    {
        pw_thread_loop_lock(m_loop);
        if (m_stream) {
            pw_stream_destroy(m_stream);
            m_stream = nullptr;
        }
        if (m_core) {
            pw_core_disconnect(m_core);
            m_core = nullptr;
        }
        pw_thread_loop_unlock(m_loop);
    }

private:
    void paramChanged(std::uint32_t id, const spa_pod* param)
    {
        if (!param || id != SPA_PARAM_Format)
            return;
        std::uint8_t storage[1024];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(storage, sizeof(storage));
        const spa_pod* params[4];
        params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
            SPA_POD_CHOICE_RANGE_Int(4, 2, 8), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1), SPA_PARAM_BUFFERS_size,
            SPA_POD_Int(m_width * 4 * m_height), SPA_PARAM_BUFFERS_stride, SPA_POD_Int(m_width * 4)));
        params[1] = static_cast<const spa_pod*>(
            spa_pod_builder_add_object(&builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
                                       SPA_POD_Id(SPA_META_Header), SPA_PARAM_META_size,
                                       SPA_POD_Int(int(sizeof(spa_meta_header)))));
        params[2] = static_cast<const spa_pod*>(
            spa_pod_builder_add_object(&builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
                                       SPA_POD_Id(SPA_META_VideoDamage), SPA_PARAM_META_size,
                                       SPA_POD_Int(int(sizeof(spa_meta_region) * 8))));
        params[3] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Cursor),
            SPA_PARAM_META_size,
            SPA_POD_Int(int(sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap) + kCursorSide * kCursorSide * 4))));
        pw_stream_update_params(m_stream, params, 4);
    }

    int m_width;
    int m_height;
    pw_thread_loop* m_loop = nullptr;
    pw_context* m_context = nullptr;
    pw_core* m_core = nullptr;
    pw_stream* m_stream = nullptr;
    spa_hook m_listener{};
    pw_stream_events m_events{};
    QImage m_last;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    pw_stream_state m_state = PW_STREAM_STATE_UNCONNECTED;
};
