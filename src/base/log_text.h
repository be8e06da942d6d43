// Foreign text on its way into a log line. A log line is one line: a newline or a terminal escape
// carried in a deep link, an error text or a file name must not start a line of its own or
// restyle the reader's terminal. URLs may carry credentials and tokens; a log keeps only where
// they lead.
#pragma once

#include <ostream>
#include <sstream>
#include <string>
#include <string_view>

namespace base {

// The text with ill-formed bytes replaced and every control character (C0, DEL, C1, and the
// Unicode line and paragraph separators) written as an escape: "\n", "\r", "\t", or "\x1b",
// "\u2028" and the like.
std::string log_escaped(std::string_view text);

// A URL as a log shows it: the userinfo dropped, a query and a fragment each replaced by "?…" /
// "#…", every path segment that may be a secret replaced by "…" (one of 16 or more characters,
// the shape of a token, or one with a digit, a capital letter or a '%': an id or a code; lowercase
// words stay), at most 512 scalars, escaped as log_escaped does. The
// authority loses what comes before its '@', and its host is judged as a path segment is.
std::string log_url(std::string_view url);

// The one way a log line is written: the parts joined, the whole escaped as log_escaped does, and
// a newline, in one write. The program's own words hold no control characters, so escaping the
// whole line changes only what came from outside: a newline in an error text, a title, a path or
// a URL cannot start a line of its own.
void write_log_line(std::ostream& out, std::string_view line);
// To standard error (stderr.log once the program has redirected it), in one write(2).
void write_log_line(std::string_view line);

template <class... Parts>
std::string joined_log_parts(const Parts&... parts) {
    std::ostringstream line;
    (line << ... << parts);
    return std::move(line).str();
}

template <class... Parts>
void log_line_to(std::ostream& out, const Parts&... parts) {
    write_log_line(out, joined_log_parts(parts...));
}

template <class... Parts>
void log_line(const Parts&... parts) {
    write_log_line(joined_log_parts(parts...));
}

}  // namespace base
