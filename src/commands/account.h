// What the front end's account flows need from the native side besides the proxy, the keychain,
// downloads and uploads: where the product's services are.
#pragma once

#include "base/json/value.h"

namespace commands {

// `backend_hosts`: {"backend": origin, "sign_in": origin, "web": origin} of the backend settings
// in force, the web service's origin being the one its download links must start with.
base::json::Value backend_hosts();

}  // namespace commands
