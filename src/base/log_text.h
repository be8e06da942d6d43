// Foreign text on its way into a log line. A log line is one line: a newline or a terminal escape
// carried in a deep link, an error text or a file name must not start a line of its own or
// restyle the reader's terminal. URLs may carry credentials and tokens; a log keeps only where
// they lead.
#pragma once

#include <string>
#include <string_view>

namespace base {

// The text with ill-formed bytes replaced and every control character (C0, DEL, C1, and the
// Unicode line and paragraph separators) written as an escape: "\n", "\r", "\t", or "\x1b",
// "\u2028" and the like.
std::string log_escaped(std::string_view text);

// A URL as a log shows it: the userinfo dropped, a query and a fragment each replaced by "?…" /
// "#…", every path segment of 16 or more characters (the shape of a token) replaced by "…", at
// most 512 scalars, escaped as log_escaped does.
std::string log_url(std::string_view url);

}  // namespace base
