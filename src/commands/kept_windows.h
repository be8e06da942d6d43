// Windows kept once put away: the sheets and pickers the user waits on (the region sheet, the
// display picker, the window picker). Loading a page took seconds on a busy machine, showing a
// loaded one does not: a window put away is hidden, not closed, its page told to start afresh
// ("mivor:sheet:put-away"), the input that reaches it held until the page says it can act again,
// and the next request shows it again. A family left hidden for a while is closed, and its pages'
// memory goes. A family is the windows whose labels start with one prefix ("window-picker-").
// Main thread only.
#pragma once

#include <chrono>
#include <string_view>

#include "platform/shell/shell.h"

namespace commands {

// Sent to a kept page as its window is put away: start afresh for the next showing (null).
inline constexpr std::string_view kSheetPutAwayEvent = "mivor:sheet:put-away";

// How long a family put away is kept: asked for again within it (the next capture of a series, a
// picker once more after a cancel), it shows at once; past it, its windows close.
inline constexpr std::chrono::seconds kKeptFor{20};

// Hides the family's shown windows, holds their input and tells their pages; the family's hidden
// windows close after kKeptFor unless it is shown or put away again before.
void put_away(const platform::shell::App& app, std::string_view family);

// The family is being shown again: a close still pending from an earlier putting away spares it.
void showing_again(const platform::shell::App& app, std::string_view family);

}  // namespace commands
