/*
 * Times two moments over one XCB connection: when a new top-level window is mapped, and when its
 * middle row first holds a pixel that is not black. The constructor subscribes to the root
 * window's events, so a watcher has to exist before the observed program maps its window.
 * WaitForFirstPaint first blocks in WaitForMap, then polls ShowsPaint, both against the same
 * deadline.
 */
#include "PaintWatcher.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <thread>

namespace brisko::bench {

namespace {

constexpr std::uint16_t kSmallest = 50;

template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

struct MappedWindow {
  xcb_window_t window = XCB_NONE;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
};

}  // namespace

// xcb_connect returns an object even when connecting fails, and that object needs xcb_disconnect
// too. The PaintWatcher constructor can therefore throw once this exists, and the member's
// destructor still releases it.
struct PaintWatcher::Connection {
  explicit Connection(const std::string& display) : x(xcb_connect(display.c_str(), nullptr)) {}
  ~Connection() { xcb_disconnect(x); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  xcb_connection_t* x;
  xcb_window_t root = XCB_NONE;
};

PaintWatcher::PaintWatcher(const std::string& display) : connection_(std::make_unique<Connection>(display)) {
  if (xcb_connection_has_error(connection_->x) != 0) throw std::runtime_error("cannot connect to X display " + display);
  connection_->root = xcb_setup_roots_iterator(xcb_get_setup(connection_->x)).data->root;
  const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(connection_->x, connection_->root, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(connection_->x);
}

PaintWatcher::~PaintWatcher() = default;

namespace {

// Empties XCB's own queue before sleeping on the socket: events already read into that queue would
// no longer make the descriptor readable.
MappedWindow WaitForMap(xcb_connection_t* x, Clock::time_point deadline) {
  for (;;) {
    ReplyPtr<xcb_generic_event_t> event(xcb_poll_for_event(x), &std::free);
    if (!event) {
      if (xcb_connection_has_error(x) != 0) throw std::runtime_error("lost the X connection");
      if (!WaitReadable(xcb_get_file_descriptor(x), deadline)) throw std::runtime_error("no window was mapped");
      continue;
    }
    // The top bit marks events that a client sent with SendEvent; without the mask those would not
    // compare equal.
    if ((event->response_type & 0x7FU) != XCB_MAP_NOTIFY) continue;
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): xcb's event union
    const auto* map = reinterpret_cast<const xcb_map_notify_event_t*>(event.get());
    // Override-redirect windows, such as menus and tooltips, bypass the window manager and do not
    // count as the program's window.
    if (map->override_redirect != 0) continue;
    ReplyPtr<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(x, xcb_get_geometry(x, map->window), nullptr), &std::free);
    // There is no geometry when the window has already gone; the wait then goes on to the next
    // one.
    if (geometry && geometry->width >= kSmallest && geometry->height >= kSmallest) {
      return MappedWindow{map->window, geometry->width, geometry->height};
    }
  }
}

bool ShowsPaint(xcb_connection_t* x, const MappedWindow& mapped) {
  ReplyPtr<xcb_get_image_reply_t> image(
      xcb_get_image_reply(x,
                          xcb_get_image(x, XCB_IMAGE_FORMAT_Z_PIXMAP, mapped.window, 0,
                                        static_cast<std::int16_t>(mapped.height / 2), mapped.width, 1, ~0U),
                          nullptr),
      &std::free);
  // A window that cannot be read counts as not painted yet, so the caller keeps polling until its
  // deadline.
  if (!image) return false;
  const std::uint8_t* pixels = xcb_get_image_data(image.get());
  const int length = xcb_get_image_data_length(image.get());
  // 32 bits per pixel at depth 24: the fourth byte is padding, not colour.
  for (int i = 0; i + 3 < length; i += 4) {
    if ((pixels[i] | pixels[i + 1] | pixels[i + 2]) != 0) return true;
  }
  return false;
}

}  // namespace

FirstPaint PaintWatcher::WaitForFirstPaint(Clock::time_point deadline) {
  const MappedWindow mapped = WaitForMap(connection_->x, deadline);
  FirstPaint result{Clock::now(), {}};
  while (!ShowsPaint(connection_->x, mapped)) {
    if (Clock::now() > deadline) throw std::runtime_error("the window was mapped but never painted");
    // The pause, plus one image round trip, limits how finely the paint time is resolved.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  result.painted = Clock::now();
  return result;
}

}  // namespace brisko::bench
