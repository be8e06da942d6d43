/*
 * Answers the backend, sign-in and web origins from the environment's hosts, joining the web
 * scheme and host with "://".
 */
#include "commands/account.h"

#include "backend/environment.h"

namespace commands {

base::json::Value backend_hosts() {
    const auto hosts = backend::environment().hosts;
    return base::json::Object{
        {"backend", hosts.backend}, {"sign_in", hosts.sign_in}, {"web", hosts.web_scheme + "://" + hosts.web}};
}

}  // namespace commands
