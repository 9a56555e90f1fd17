/* Preloaded into xdg-desktop-portal-wlr by scripts/with-wayland-session, and nowhere else.
 *
 * Version 0.7 of that portal back end refuses to start a screen cast unless the compositor's screen copies also
 * offer a GPU buffer format. A headless compositor on the pixman renderer has no GPU and offers shared memory
 * only, so every screen cast would fail before it began. This shim announces, beside the shared-memory format,
 * the same format as a GPU buffer; the portal then starts, and our PipeWire consumer accepts shared memory only,
 * so that is what flows. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdint.h>
#include <string.h>

struct wl_proxy;
struct frame;

/* The events of zwlr_screencopy_frame_v1, version 3, in protocol order. */
struct frame_listener {
    void (*buffer)(void *data, struct frame *frame, uint32_t format, uint32_t width, uint32_t height,
                   uint32_t stride);
    void (*flags)(void *data, struct frame *frame, uint32_t flags);
    void (*ready)(void *data, struct frame *frame, uint32_t sec_hi, uint32_t sec_lo, uint32_t nsec);
    void (*failed)(void *data, struct frame *frame);
    void (*damage)(void *data, struct frame *frame, uint32_t x, uint32_t y, uint32_t width, uint32_t height);
    void (*linux_dmabuf)(void *data, struct frame *frame, uint32_t format, uint32_t width, uint32_t height);
    void (*buffer_done)(void *data, struct frame *frame);
};

const char *wl_proxy_get_class(struct wl_proxy *proxy);

enum { kMaxFrames = 64 };
static struct {
    struct wl_proxy *proxy;
    const struct frame_listener *listener;
    int saw_dmabuf;
    uint32_t format, width, height;
} frames[kMaxFrames];

static int find(const void *proxy)
{
    for (int i = 0; i < kMaxFrames; ++i)
        if (frames[i].proxy == proxy)
            return i;
    return -1;
}

/* wl_shm format codes are DRM fourcc codes except for the first two. */
static uint32_t drm_format(uint32_t shm_format)
{
    if (shm_format == 0)
        return 0x34325241; /* ARGB8888 */
    if (shm_format == 1)
        return 0x34325258; /* XRGB8888 */
    return shm_format;
}

static void on_buffer(void *data, struct frame *frame, uint32_t format, uint32_t width, uint32_t height,
                      uint32_t stride)
{
    const int i = find(frame);
    frames[i].format = drm_format(format);
    frames[i].width = width;
    frames[i].height = height;
    frames[i].listener->buffer(data, frame, format, width, height, stride);
}
static void on_flags(void *data, struct frame *frame, uint32_t flags)
{
    frames[find(frame)].listener->flags(data, frame, flags);
}
/* Ready or failed is a frame's last event: the portal destroys the frame in it, so the slot is freed first. */
static const struct frame_listener *release(const struct frame *frame)
{
    const int i = find(frame);
    frames[i].proxy = NULL;
    return frames[i].listener;
}
static void on_ready(void *data, struct frame *frame, uint32_t sec_hi, uint32_t sec_lo, uint32_t nsec)
{
    release(frame)->ready(data, frame, sec_hi, sec_lo, nsec);
}
static void on_failed(void *data, struct frame *frame)
{
    release(frame)->failed(data, frame);
}
static void on_damage(void *data, struct frame *frame, uint32_t x, uint32_t y, uint32_t width, uint32_t height)
{
    frames[find(frame)].listener->damage(data, frame, x, y, width, height);
}
static void on_linux_dmabuf(void *data, struct frame *frame, uint32_t format, uint32_t width, uint32_t height)
{
    const int i = find(frame);
    frames[i].saw_dmabuf = 1;
    frames[i].listener->linux_dmabuf(data, frame, format, width, height);
}
static void on_buffer_done(void *data, struct frame *frame)
{
    const int i = find(frame);
    if (!frames[i].saw_dmabuf && frames[i].format && frames[i].listener->linux_dmabuf)
        frames[i].listener->linux_dmabuf(data, frame, frames[i].format, frames[i].width, frames[i].height);
    /* The copy's flags, damage and ready events still follow. */
    frames[i].listener->buffer_done(data, frame);
}

static const struct frame_listener wrapped = {on_buffer, on_flags, on_ready, on_failed,
                                              on_damage, on_linux_dmabuf, on_buffer_done};

int wl_proxy_add_listener(struct wl_proxy *proxy, void (**implementation)(void), void *data)
{
    static int (*next)(struct wl_proxy *, void (**)(void), void *);
    if (!next)
        next = (int (*)(struct wl_proxy *, void (**)(void), void *))dlsym(RTLD_NEXT, "wl_proxy_add_listener");
    if (strcmp(wl_proxy_get_class(proxy), "zwlr_screencopy_frame_v1") == 0) {
        int slot = find(proxy);
        if (slot < 0)
            slot = find(NULL);
        if (slot >= 0) {
            frames[slot].proxy = proxy;
            frames[slot].listener = (const struct frame_listener *)implementation;
            frames[slot].saw_dmabuf = 0;
            frames[slot].format = 0;
            return next(proxy, (void (**)(void))&wrapped, data);
        }
    }
    return next(proxy, implementation, data);
}
