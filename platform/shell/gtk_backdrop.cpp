// The still picture under transparent windows when no compositing manager runs.
#include "platform/shell/gtk_backdrop.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/capture/frame_grabber.h"

namespace platform::shell {
namespace {

constexpr const char* kBackdropKey = "mivor-backdrop";     // cairo_surface_t*, owned by the window
constexpr const char* kStillKey = "mivor-still-backdrop";  // set on windows that take one
constexpr const char* kPlaceKey = "mivor-backdrop-place";  // GdkRectangle*: where its picture was taken

// Below the page: nothing at all (clear) on an alpha visual, else the still picture (black until
// one was taken).
gboolean paint_backdrop(GtkWidget* widget, cairo_t* cr, gpointer) {
    auto* picture = static_cast<cairo_surface_t*>(g_object_get_data(G_OBJECT(widget), kBackdropKey));
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    if (picture)
        cairo_set_source_surface(cr, picture, 0, 0);
    else if (!g_object_get_data(G_OBJECT(widget), kStillKey))
        cairo_set_source_rgba(cr, 0, 0, 0, 0);
    else
        cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    return FALSE;  // the page paints over it
}

// The grabber the backdrops of one main-loop step read through. A step often maps several
// see-through windows at once (a sheet on every display), and opening a grabber (its X
// connection and composer) for each one kept them off the screen hundreds of milliseconds longer
// on a busy machine. It goes once the main loop is idle again, so nothing stays open between
// showings. Main thread only.
using StepGrabber = base::Result<platform::capture::FrameGrabber>;

std::optional<StepGrabber>& kept_grabber() {
    static std::optional<StepGrabber> grabber;
    return grabber;
}

StepGrabber* step_grabber() {
    auto& kept = kept_grabber();
    if (!kept) {
        kept.emplace(platform::capture::FrameGrabber::open());
        g_idle_add_full(G_PRIORITY_LOW, [](gpointer) { kept_grabber().reset(); return G_SOURCE_REMOVE; }, nullptr, nullptr);
    }
    return &*kept;
}

// The screen under `where` (logical pixels) painted into `picture`, whose top-left corner lies at
// (x, y): read through the capture's exclusion, so a window marked not shared (the camera overlay)
// is never in it. A copy of such a window would stay on the user's screen after it moved or went,
// and reach every frame that shows this window, which is not marked. Read straight from the root
// only where no capture can run (a server without Composite), and so no window is left out.
void paint_beneath(cairo_surface_t* picture, GdkWindow* root, int x, int y, int scale, GdkRectangle where) {
    cairo_t* cr = cairo_create(picture);
    cairo_scale(cr, 1.0 / scale, 1.0 / scale);
    const platform::capture::PixelRect area{where.x * scale, where.y * scale, uint32_t(where.width * scale),
                                            uint32_t(where.height * scale)};
    auto* grabber = step_grabber();
    auto view = *grabber ? (*grabber)->grab_view(platform::capture::AreaShot{
                               .area = area, .output = {area.width, area.height}, .cursor = false})
                         : base::Result<image::PixelView>(std::unexpected(grabber->error()));
    if (view) {
        // BGRA with opaque alpha: cairo's own layout on this machine.
        cairo_surface_t* shot = cairo_image_surface_create_for_data(const_cast<uint8_t*>(view->data), CAIRO_FORMAT_RGB24,
                                                                    int(view->width), int(view->height),
                                                                    int(view->stride));
        cairo_set_source_surface(cr, shot, (where.x - x) * scale, (where.y - y) * scale);
        cairo_paint(cr);
        cairo_surface_destroy(shot);
    } else if (!*grabber) {
        if (GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, where.x, where.y, where.width, where.height)) {
            gdk_cairo_set_source_pixbuf(cr, shot, (where.x - x) * scale, (where.y - y) * scale);
            cairo_paint(cr);
            g_object_unref(shot);
        }
    }
    cairo_destroy(cr);
}

// Pictures of windows hidden in this main-loop step, with where they were taken (logical pixels,
// root coordinates). Reading the screen again under a sheet that replaces another on the same
// display cost a grab of the whole display (over 100 ms on a busy machine) between the user's
// pick and the next sheet; the picture is the still the user was looking at, so the next sheet
// carries on with it. They go once the main loop is idle again. Main thread only.
struct HandedPicture {
    cairo_surface_t* picture;  // a reference of its own
    GdkRectangle place;
};

std::vector<HandedPicture>& handed_pictures() {
    static std::vector<HandedPicture> pictures;
    return pictures;
}

gboolean forget_handed_pictures(gpointer) {
    for (auto& handed : handed_pictures()) cairo_surface_destroy(handed.picture);
    handed_pictures().clear();
    return G_SOURCE_REMOVE;
}

bool covers(const GdkRectangle& outer, const GdkRectangle& inner) {
    return outer.x <= inner.x && outer.y <= inner.y && outer.x + outer.width >= inner.x + inner.width &&
           outer.y + outer.height >= inner.y + inner.height;
}

// Paints the part `where` of a picture handed on in this step into `picture` (top-left corner at
// x, y); false when none holds all of it.
bool paint_handed(cairo_surface_t* picture, int x, int y, GdkRectangle where) {
    for (const auto& handed : handed_pictures()) {
        if (!covers(handed.place, where)) continue;
        cairo_t* cr = cairo_create(picture);
        cairo_rectangle(cr, where.x - x, where.y - y, where.width, where.height);
        cairo_clip(cr);
        cairo_set_source_surface(cr, handed.picture, handed.place.x - x, handed.place.y - y);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
        cairo_destroy(cr);
        return true;
    }
    return false;
}

// The picture also becomes the X window's own background (width and height in logical pixels), so
// the server fills the window with it the moment it maps. Until the page's first paint a window
// otherwise shows whatever the screen held there, and a window manager that moves the window
// inside its frame before that paint (fluxbox frames a new panel for a title bar, then takes the
// bar away) carries that content along: the corners showed the desktop shifted by the bar.
void show_from_the_server(GtkWindow* window, cairo_surface_t* picture, int width, int height) {
    gtk_widget_realize(GTK_WIDGET(window));
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    if (!gdk || width <= 0 || height <= 0) return;
    cairo_surface_t* server = gdk_window_create_similar_surface(gdk, CAIRO_CONTENT_COLOR, width, height);
    cairo_t* cr = cairo_create(server);
    cairo_set_source_surface(cr, picture, 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(server);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(server);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gdk_window_set_background_pattern(gdk, pattern);
    G_GNUC_END_IGNORE_DEPRECATIONS
    cairo_pattern_destroy(pattern);
    cairo_surface_destroy(server);
}

}  // namespace

void hand_on_backdrop(GtkWindow* window) {
    if (!gtk_widget_get_visible(GTK_WIDGET(window))) return;
    auto* picture = static_cast<cairo_surface_t*>(g_object_get_data(G_OBJECT(window), kBackdropKey));
    const auto* place = static_cast<const GdkRectangle*>(g_object_get_data(G_OBJECT(window), kPlaceKey));
    if (!picture || !place) return;
    if (handed_pictures().empty()) g_idle_add_full(G_PRIORITY_LOW, forget_handed_pictures, nullptr, nullptr);
    handed_pictures().push_back({cairo_surface_reference(picture), *place});
}

void make_see_through(GtkWindow* window) {
    GtkWidget* widget = GTK_WIDGET(window);
    GdkScreen* screen = gtk_window_get_screen(window);
    // The window paints nothing of its own under the page.
    gtk_widget_set_app_paintable(widget, TRUE);
    g_signal_connect(window, "draw", G_CALLBACK(paint_backdrop), nullptr);
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen); rgba && gdk_screen_is_composited(screen))
        gtk_widget_set_visual(widget, rgba);
    else
        g_object_set_data(G_OBJECT(window), kStillKey, GINT_TO_POINTER(1));
}

void take_backdrop(GtkWindow* window, bool placed_by_window_manager) {
    GtkWidget* widget = GTK_WIDGET(window);
    if (!g_object_get_data(G_OBJECT(window), kStillKey) || gtk_widget_get_visible(widget)) return;
    // Where the window will map: the place and size last asked for, as GTK keeps them while the
    // window is unmapped (logical pixels, root coordinates).
    int x = 0, y = 0, width = 0, height = 0;
    gtk_window_get_position(window, &x, &y);
    gtk_window_get_size(window, &width, &height);
    GdkWindow* root = gdk_screen_get_root_window(gtk_window_get_screen(window));
    // The screen as it is now, without the windows marked not shared; parts outside the screen
    // stay black.
    const int scale = gtk_widget_get_scale_factor(widget);
    cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width * scale, height * scale);
    cairo_surface_set_device_scale(picture, scale, scale);
    const int left = std::max(x, 0), top = std::max(y, 0);
    const int right = std::min(x + width, gdk_window_get_width(root));
    const int bottom = std::min(y + height, gdk_window_get_height(root));
    if (right > left && bottom > top) {
        const GdkRectangle where{left, top, right - left, bottom - top};
        if (!paint_handed(picture, x, y, where)) paint_beneath(picture, root, x, y, scale, where);
    }
    g_object_set_data_full(G_OBJECT(window), kBackdropKey, picture,
                           [](gpointer data) { cairo_surface_destroy(static_cast<cairo_surface_t*>(data)); });
    // A sheet over a whole display is never moved; its server copy would only hold memory.
    if (placed_by_window_manager) show_from_the_server(window, picture, width, height);
    g_object_set_data_full(G_OBJECT(window), kPlaceKey, new GdkRectangle{x, y, width, height},
                           [](gpointer data) { delete static_cast<GdkRectangle*>(data); });
}

}  // namespace platform::shell
