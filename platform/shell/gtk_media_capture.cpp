// Media capture on a WebKitGTK web view.
#include <string_view>

#include "platform/shell/gtk_internal.h"
#include "platform/shell/media_capture.h"

namespace platform::shell {
namespace {

bool shows_app_content(WebKitWebView* view) {
    const char* uri = webkit_web_view_get_uri(view);
    const std::string prefix = std::string(kAppOrigin) + "/";
    return uri && std::string_view(uri).starts_with(prefix);
}

gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
    if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request) && !WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request))
        return FALSE;  // WebKit's default: refused
    if (shows_app_content(view))
        webkit_permission_request_allow(request);
    else
        webkit_permission_request_deny(request);
    return TRUE;
}

}  // namespace

base::Status enable_media_capture(const App& app, WindowId window, MediaCaptureOptions options) {
    auto* view = static_cast<WebKitWebView*>(app.native_web_view(window));
    if (!view) return base::fail("window ", std::to_string(window), " not found");
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_media_stream(settings, TRUE);
    webkit_settings_set_enable_mediasource(settings, TRUE);
    // Peer connections (WebRTC) for our own pages, where the WebKit build has them: Debian's
    // WebKitGTK is built without, and its pages find no RTCPeerConnection whatever the setting.
    webkit_settings_set_enable_webrtc(settings, TRUE);
    webkit_settings_set_enable_mock_capture_devices(settings, options.mock_devices);
    g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
    return {};
}

}  // namespace platform::shell
