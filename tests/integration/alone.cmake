# Integration tests that need the machine to themselves. ctest reads this file after the list of
# discovered integration tests (integration_tests_TESTS) and gives each test named here the
# labels `integration` and `alone` and RUN_SERIAL: under `ctest -j` it starts only once nothing
# else runs, and nothing else starts until it is done.
#
# Every other integration test runs beside others, each in a headless session of its own. A
# test belongs here when its verdict depends on the time it gets rather than on what it does:
# frame counts and movie lengths within a second, a pause that must be cut out to the frame,
# the frames seen while an overlay shows and hides. A test that merely waits longer on a busy
# machine does not.
#
# Entries are regular expressions matched against the whole test name.
set(mivor_alone_tests
  # frames per second of a moving picture, a still one that must stay idle, frames counted
  # before a window goes or while the consumer holds them
  "CaptureStream\\.RegionFramesAtItsSizeAndIdleWhileStill"
  "CaptureStream\\.FramesHeldByTheConsumerFillThePoolAndLaterOnesAreDropped"
  "CaptureStream\\.WindowThatGoesAwayStopsTheStreamOnce"
  "RecorderTool\\.RecordsTheDisplayItIsGiven"
  # movie lengths measured against the wall clock, and pauses cut out
  "Backends/ScreenRecording\\.RegionWithToneEndToEnd/.*"
  "Backends/ScreenRecording\\.AStillScreenIsHeldUntilTheStop/.*"
  "RecorderTool\\.PausedTimeIsCutOut"
  "RecorderTool\\.StopWhilePausedAlwaysCutsThePause"
  "CaptureStreamRecording\\.WindowThatClosesStopsTheFrontEndsRecording"
  "DispatchChannel\\.APageRecordsARegionAndCapturesOneAsRawWebp"
  "RollingSegments\\..*"
  # a recording killed after so many seconds must hold so many seconds of movie
  "KilledRecording\\..*"
  # a tone played for a given time must be heard at its level within it
  "HeadlessSession/ToneTest\\..*"
  "AudioCapture\\.MicrophoneToneStampedOnTheMonotonicClock"
  "AudioOnlyRecording\\..*"
  # the overlay's exclusion judged on the frames recorded while it shows and hides
  "CameraOverlay\\.StaysOutOfScreenshotsAndMoviesWhileThePixelsUnderItStayIn"
  "CaptureValidationScenario\\..*"
  "CaptureValidationProgram\\..*"
  "Cores/OverlayLeftShared\\..*"
  # the validator's short recordings, judged on their length and size
  "ProofshotEndToEnd\\.MainCommandPassesEveryCheck"
  # a cancel that must land while an upload runs
  "AccountFlows\\.SignInDownloadUploadWithCancelAndTheSignInKeptForTheNextStart"
  # keys typed into a file dialog at fixed intervals, which a busy machine outruns
  "FilePickers\\.ATypedPathAndEnterAnswerThePath"
)

set(unmatched ${mivor_alone_tests})
foreach(test IN LISTS integration_tests_TESTS)
  foreach(pattern IN LISTS mivor_alone_tests)
    if(test MATCHES "^${pattern}$")
      set_tests_properties("${test}" PROPERTIES LABELS "integration;alone" RUN_SERIAL TRUE)
      list(REMOVE_ITEM unmatched "${pattern}")
      break()
    endif()
  endforeach()
endforeach()
# A renamed test must not quietly lose its place here (only checked once the tests are listed).
if(integration_tests_TESTS AND unmatched)
  message(WARNING "tests/integration/alone.cmake names no integration test: ${unmatched}")
endif()
