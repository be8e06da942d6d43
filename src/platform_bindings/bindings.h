// The real back-ends of the engine's seams, for the programs' composition roots. Modules hold
// no default back-end; each program's main binds what it uses (proofshot the whole engine, the
// crash helper one recorder), so a program that binds nothing links no media stack. Each call
// keeps the rest of the module's current settings (tool paths, clocks).
#pragma once

namespace platform_bindings {

// Capture streams, recording outputs (rolling segments) and the displays and windows.
void bind_screen_recorder();
// The audio-only capture session, the extraction and the quiet-audio repair of its stop.
void bind_audio_only_recorder();
// Export sessions and PCM readers (compression, extracts, segments, repairs, remuxes).
void bind_post_processing();
// All of the above: what the desktop program and the validator bind.
void bind_recording_engine();
// Status items (glimbar): StatusNotifierItem on the session bus, else the XEmbed tray.
void bind_status_items();

}  // namespace platform_bindings
