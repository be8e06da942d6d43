// Foreign text in log lines: one line per line, and URLs without their secrets.
#include <gtest/gtest.h>

#include <string>

#include "base/log_text.h"

namespace {

TEST(LogText, ControlCharactersAreEscaped) {
    struct Case { const char* name; std::string in; std::string out; };
    const Case cases[] = {
        {"plain text kept", "[deeplink] caf\xC3\xA9 \xE2\x82\xAC", "[deeplink] caf\xC3\xA9 \xE2\x82\xAC"},
        {"forged line", "a\n[1] v0.0.673 panic at x", "a\\n[1] v0.0.673 panic at x"},
        {"return, tab, NUL", std::string("a\rb\tc\0d", 7), "a\\rb\\tc\\x00d"},
        {"terminal escape and DEL", "\x1b[2Jx\x7f", "\\x1b[2Jx\\x7f"},
        {"C1 next line", "a\xC2\x85" "b", "a\\u0085b"},
        {"non-control after C2 kept", "\xC2\xA0", "\xC2\xA0"},
        {"line and paragraph separators", "a\xE2\x80\xA8" "b\xE2\x80\xA9", "a\\u2028b\\u2029"},
        {"other U+20xx kept", "\xE2\x80\xA6", "\xE2\x80\xA6"},
        {"ill-formed bytes replaced", "a\xFF", "a\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) EXPECT_EQ(base::log_escaped(c.in), c.out) << c.name;
}

TEST(LogText, UrlsKeepOnlyWhereTheyLead) {
    struct Case { const char* name; const char* in; const char* out; };
    const Case cases[] = {
        {"plain link", "mivor://open", "mivor://open"},
        {"query and fragment", "mivor://open?id=1&token=secret#frag", "mivor://open?…"},
        {"fragment only", "mivor://x#a", "mivor://x#…"},
        {"userinfo dropped", "https://user:password@example.com/a?b", "https://example.com/a?…"},
        {"@ in the path is no userinfo", "mivor://host/a@b", "mivor://host/a@b"},
        {"token-shaped path segment", "mivor://auth/callback/eyJhbGciOiJIUzI1NiJ9", "mivor://auth/callback/…"},
        {"short token", "mivor://auth/tok-SECRET15chr", "mivor://auth/…"},
        {"short id and code", "mivor://share/abc123/edit/123456", "mivor://share/…/edit/…"},
        {"capitals", "mivor://mivo/AbCdEfG", "mivor://mivo/…"},
        {"escaped bytes", "mivor://mivo/%73ecret", "mivor://mivo/…"},
        {"lowercase words kept", "mivor://settings/shortcuts", "mivor://settings/shortcuts"},
        {"hyphenated words kept", "mivor://auth/sign-in/callback", "mivor://auth/sign-in/callback"},
        {"token as the host", "mivor://eyJhbGciOiJIUzI1NiJ9/open", "mivor://…/open"},
        {"code as the host", "mivor://abc123", "mivor://…"},
        {"capitals in the host", "mivor://Secret/callback", "mivor://…/callback"},
        {"token host behind userinfo", "mivor://me@tok-SECRET15chr/x", "mivor://…/x"},
        {"no authority", "mivor:open", "mivor:open"},
        {"forged line in the path", "mivor://open/x\n[deeplink] dispatching url=mivor://y", "mivor://open/…//y"},
        {"control characters escaped", "mivor://open/a\nb", "mivor://open/a\\nb"},
        {"not a URL", "no scheme here", "no scheme here"},
    };
    for (const auto& c : cases) EXPECT_EQ(base::log_url(c.in), c.out) << c.name;
    // Whatever its length, a link gives a bounded line.
    const std::string host(5000, 'h');
    EXPECT_LE(base::log_url("mivor://" + host).size(), 520u);
}

}  // namespace
