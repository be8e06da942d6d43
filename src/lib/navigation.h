// Where the program's windows may navigate besides their own app-content origin (which the shell
// always lets through). A frame inside a page may hold the command channel, the asset protocol and
// the one framed web host of the product; the top frame of a window holds the app-content origin
// alone, so no frame and no file can replace the program's own page. The local development server
// passes both only in development builds.
#pragma once

#include <string>
#include <string_view>

#include "platform/shell/shell.h"

namespace lib {

struct NavigationRules {
    // Host name only ("www.mivor.example"), as the framed pages' URLs carry it.
    std::string framed_host;
    bool development = false;
};

bool navigation_allowed(const NavigationRules& rules, std::string_view scheme, std::string_view host);
bool top_frame_allowed(const NavigationRules& rules, std::string_view scheme, std::string_view host);
platform::shell::NavigationPolicy navigation_policy(NavigationRules rules);

}  // namespace lib
