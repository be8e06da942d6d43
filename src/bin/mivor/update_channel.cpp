#include "update_channel.h"

namespace mivor_program {

// The built-in hosts and key, over the real https transport.
UpdateChannel update_channel() { return {.settings = {}, .agent = platform::http::make_curl_agent()}; }

}  // namespace mivor_program
