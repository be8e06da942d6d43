// The update channel of the test builds of the desktop program (mivor-test-release-<version>):
// the same main and library as the shipped program, with the update service on loopback and a
// throw-away signing key, both named by the test that starts it:
//   MIVOR_TEST_UPDATE_ORIGIN  the service as an https origin ("https://127.0.0.1:<port>"), which
//                             the loopback agent reaches over plain http
//   MIVOR_TEST_UPDATE_KEY     the Base64 text of the minisign public key file
// The build's version is MIVOR_TEST_RELEASE_VERSION, which takes the place of the library's.
#include <cstdlib>
#include <memory>

#include "app_context/app_context.h"
#include "support/loopback_agent.h"
#include "update_channel.h"

namespace app_context {

extern const char kVersion[] = MIVOR_TEST_RELEASE_VERSION;

}  // namespace app_context

namespace mivor_program {

UpdateChannel update_channel() {
    UpdateChannel channel{.agent = std::make_shared<testing_http::LoopbackAgent>(platform::http::make_curl_agent())};
    if (const char* origin = std::getenv("MIVOR_TEST_UPDATE_ORIGIN")) channel.settings.hosts.backend = origin;
    if (const char* key = std::getenv("MIVOR_TEST_UPDATE_KEY")) channel.settings.updater_public_key = key;
    return channel;
}

}  // namespace mivor_program
