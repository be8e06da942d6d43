/*
 * Lists each event name with a sample payload of its shape, to be compared with the pages' own
 * table. Where an emitter has a payload builder, the sample comes from calling it with empty or
 * zero inputs, so its keys are whatever that builder writes. Other object events are spelled out
 * as keys with empty-string values, since only keys and JSON type matter. A JSON null sample marks
 * an event that carries null. An absent sample, as for the stream-ready report, marks a payload
 * taken as it comes.
 */
#include "dispatch/event_table.h"

#include <string>

#include "capture_validation/window_steps.h"
#include "commands/audio_only.h"
#include "commands/backend.h"
#include "commands/camera_overlay.h"
#include "commands/capture_launcher.h"
#include "commands/kept_windows.h"
#include "commands/mivo_handover.h"
#include "commands/post_capture_hud.h"
#include "commands/post_capture_payload.h"
#include "commands/processing_progress.h"
#include "commands/recorder_controls.h"
#include "commands/recorder_controls_replay.h"
#include "commands/recording.h"
#include "commands/recording_post_processing.h"
#include "commands/selection_overlays.h"
#include "commands/storage_upload.h"
#include "commands/window_picker.h"
#include "deeplink/deeplink.h"
#include "platform/shell/shell.h"
#include "main_visibility/main_visibility.h"
#include "tray/quit_flow.h"
#include "tray/tray.h"

namespace dispatch {

namespace {

namespace json = base::json;

// Keys keep the order given, since each is pushed in turn. Every value is an empty string, because
// for objects only the key names are compared.
json::Value object_with(std::initializer_list<const char*> keys) {
    json::Object object;
    for (const char* key : keys) object.push_back({key, json::Value("")});
    return object;
}

}  // namespace

// Payloads made by the emitters' own builders where they have one, so that a renamed field shows.
std::vector<EventRow> event_rows() {
    using commands::kRecorderStopClickedEvent;
    // This is a JSON null value, distinct from std::nullopt below: events given it are listed as
    // carrying null, not as unchecked.
    const json::Value none = nullptr;
    std::vector<EventRow> rows = {
        // Recording engine.
        {kRecorderStopClickedEvent, object_with({"nativeFailure"})},
        {commands::kAudioNativeErrorEvent, object_with({"message"})},
        {commands::kProcessingProgressEvent, commands::to_json(commands::ProcessingProgress{})},
        {commands::kCompressProgressEvent, json::Value(uint64_t{0})},
        // Application core.
        {deeplink::kEvent, object_with({"url"})},
        {main_visibility::kVisibilityEvent, object_with({"visible"})},
        {platform::shell::kPageReadyEvent, none},
        // Floating windows.
        {commands::kPostCaptureHudEvent, commands::to_json(commands::PostCaptureHudPayload{})},
        {commands::kOpenShareInMainEvent, commands::to_json(commands::OpenMivoRequest{})},
        {commands::kDiscardShareFromHudEvent, commands::to_json(commands::DiscardMivoRequest{})},
        {commands::kCaptureLauncherOpenedEvent, object_with({"requestId"})},
        {commands::kCamStateEvent, object_with({"visible", "windowId"})},  // windowId with a show
        {commands::kControlsConfigureEvent, object_with({"mode"})},
        {commands::kControlsShownEvent, none},
        {commands::kControlsHiddenEvent, none},
        {commands::kControlsClockEvent, commands::controls_clock_payload({}, false)},
        {commands::kSheetPutAwayEvent, none},
        {commands::kWindowPickerOpenedEvent, commands::window_picker_request("", std::nullopt)},
        {commands::kRegionOverlayOpenedEvent, commands::region_overlay_showing({0, 0, 1, 1, 1.0}, false)},
        {commands::kMonitorOverlayOpenedEvent, commands::monitor_overlay_showing(0, 1, 1, "")},
        // The camera overlay's reports, heard by the capture validation.
        {capture_validation::kStreamReadyEvent, std::nullopt},
        {capture_validation::kStreamErrorEvent, object_with({"message"})},
        // Tray and quit.
        {tray::kOpenSettingsEvent, none},
        {tray::kOpenShortcutsEvent, none},
        {tray::kSignOutEvent, none},
        {tray::kQuitStopAndSaveEvent, none},
        // Uploads and the backend.
        {commands::kUploadProgressEvent, commands::to_json(commands::UploadProgress{})},
        {commands::kTranscriptChunkEvent,
         commands::transcript_chunk_payload(std::unexpected(std::string("sample")), "")},
    };
    return rows;
}

}  // namespace dispatch
