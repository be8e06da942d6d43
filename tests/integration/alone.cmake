# Integration tests that need the machine to themselves. ctest reads this file after the list of
# discovered integration tests (integration_tests_TESTS) and gives each test named here the
# labels `integration` and `alone` and RUN_SERIAL: under `ctest -j` it starts only once nothing
# else runs, and nothing else starts until it is done.
#
# Every other integration test runs beside others, each in a headless session of its own. A
# test belongs here only when its verdict depends on the time it gets rather than on what it
# does: frames counted per wall-clock second, a change that must reach the movie within a frame,
# a tone that must arrive within a fixed read, keys typed at fixed intervals. A test that merely
# waits longer on a busy machine does not, nor one that judges a movie against the moments it saw
# itself (start, pause, resume, stop, a window's going) or against the program's own clock:
# those run beside others, and a few of each were run ten times over on a loaded machine.
#
# Entries are regular expressions matched against the whole test name.
set(mivor_alone_tests
  # frames per wall-clock second of a moving picture, a still one that must stay idle, frames
  # counted before a window goes or while the consumer holds them
  "CaptureStream\\.RegionFramesAtItsSizeAndIdleWhileStill"
  "CaptureStream\\.FramesHeldByTheConsumerFillThePoolAndLaterOnesAreDropped"
  "CaptureStream\\.WindowThatGoesAwayStopsTheStreamOnce"
  "RecorderTool\\.RecordsTheDisplayItIsGiven"
  # a page that records for 2 s by its own clock: the recorder tool may not have loaded by then
  # on a busy machine, and the movie then holds one picture
  "DispatchChannel\\.APageRecordsARegionAndCapturesOneAsRawWebp"
  # sound recorded beside a CPU burner on the same processors: how late it comes depends on the
  # rest of the machine too
  "CaptureStreamRecording\\.ComputerAudioStaysWholeUnderLoad"
  # the recording's threads share a processor with a CPU burner: its first picture must still
  # come within the start's 2 s
  "CaptureStreamRecording\\.TheStartAnswersOnceTheMovieHasItsFirstPicture"
  # a recording killed after so many wall-clock seconds must hold all but its last fragment
  "KilledRecording\\..*"
  # the recorder tool of a killed program must be gone within 2 s
  "RecordingFlow\\.AKilledProgramLeavesNoRecordingRunningAndItsMovieEndsAtTheKill"
  # a tone's stamps must lie within two seconds of the wall clock
  "AudioCapture\\.MicrophoneToneStampedOnTheMonotonicClock"
  # the real program's camera overlay must report its stream within 6 s of each show; pinned to one
  # processor it gets a whole one, slow but unshared, which is that run's point. Over all cores it
  # passes beside others (5 runs in a row each, the validation run too, beside an -j8 run of the
  # other integration tests) since the page lets go of the stream before its tracks stop.
  "Cores/OverlayLeftShared\\..*/OneCore( .*)?"
  # a compositing manager's lag and fades are bounded by the time the grabber leaves a marked
  # window's rectangle out after it went, and late painters paint at fixed moments after their map
  "Desktops/ComposedDesktop\\..*"
  # another program's windows painted at fixed moments after their map, and menus 5 to 60 ms
  # after theirs, around a marked window
  "Desktops/OtherProgramAround\\..*"
  # a compositing manager's repaints wake a still capture for 1.5 s after the windows changed; a
  # window painted a moment after its map, and read meanwhile
  "Desktops/DesktopCapture(WithoutManager)?\\..*"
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
