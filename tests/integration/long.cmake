# The longest integration tests start first. ctest orders a parallel run by the times it kept from
# earlier runs; a fresh build has none and would go by test number, so a test of a few minutes
# drawn last would run on after everything else had ended. A COST here stands in for that
# history (ctest's own figures win once it has them). Read after the list of discovered tests.
set(mivor_long_tests
  # typed into the real program's inspector, one key at a time
  "HostilePage\\..*=180"
  # restarts of the real program and its library, settings and tray
  "LibraryView\\..*=40"
  "MainWindowDefaults\\..*=40"
  "RecordingFlow\\..*=25"
  "Desktops/OnDesktops\\..*=25"
  "TrayPage\\..*=25"
  "AccountFlows\\..*=25"
  "ProofshotEndToEnd\\..*=20"
)

foreach(test IN LISTS integration_tests_TESTS)
  foreach(entry IN LISTS mivor_long_tests)
    string(REGEX MATCH "^(.*)=([0-9]+)$" parts "${entry}")
    set(pattern "${CMAKE_MATCH_1}")
    set(cost "${CMAKE_MATCH_2}")
    if(test MATCHES "^${pattern}$")
      set_tests_properties("${test}" PROPERTIES COST ${cost})
      break()
    endif()
  endforeach()
endforeach()
