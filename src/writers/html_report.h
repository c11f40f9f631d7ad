// The HTML report of kettlewick-stats: one page that needs nothing but itself. Its style
// sheet and script are inline and allowed by a Content-Security-Policy that names their
// SHA-256 (nothing else may load or run); its charts are SVG written here.
//
// Every text that comes from a demo (names, server, mod line, file names, error messages)
// is escaped; colour codes in names become spans of a fixed palette, never markup.

#ifndef KETTLEWICK_WRITERS_HTML_REPORT_H_
#define KETTLEWICK_WRITERS_HTML_REPORT_H_

#include <kettlewick.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "writers/summary_format.h"

namespace kwstats {

// What the page says about one demo named on the command line.
struct DemoSection {
    std::string file;
    bool played = false;
    std::string error;  // the message, when it did not play
    // The section: when it played, or, for one that stopped with an error, its replay up
    // to the error (HtmlFailedReplaySection); empty otherwise.
    std::string html;
};

// Where a section's replay comes from: the replay data carried in the page (ReplayData,
// deflated), or an address on the same site that answers it; or why there is none.
struct ReplaySource {
    std::string data;
    std::string url;
    std::string missing;  // shown in place of the replay when neither of the above is given
};

// The section of the demo at `file` that played to its end (`number` counts the demos
// named from 1 and makes the section's id "demo-N"): the server and mod lines, a
// scoreboard sortable by any column, damage by situation and the accuracy windows of
// each player, and, from the event log, a timeline of kills and deaths and a top-down map
// of where victims died. A match without an event log gets neither of the last two.
// With a replay source, a "Replay" part after the scoreboard: the viewer of
// replay_viewer.js on its data (or the reason there is none); without one, no replay part.
std::string HtmlMatchSection(size_t number, std::string_view file, const kettlewick::Match& match,
                             const ReplaySource& replay = {});

// The section of a demo that stopped with an error: its file, the error and the replay of
// what came before it.
std::string HtmlFailedReplaySection(size_t number, std::string_view file, std::string_view error,
                                    const ReplaySource& replay);

// The whole page: a list of the demos that did not play with their messages, the totals
// per player over every demo when more than one was named, then each section in order.
std::string HtmlPage(const std::vector<DemoSection>& demos, const Summary& totals);

// A whole document around `mainHtml` (the inside of <main>): the head with `policy` as its
// Content-Security-Policy, the title (already HTML), the inline style sheet and script,
// and `extraScript` after it when not empty (the policy must allow it). Every page, the
// report and the site's, is drawn in it so that they look alike.
std::string HtmlDocument(std::string_view titleHtml, std::string_view mainHtml,
                         std::string_view policy, std::string_view extraScript = {});

// Text as HTML character data or attribute value: & < > " ' escaped, control characters
// dropped, bytes that are not UTF-8 replaced by U+FFFD.
std::string HtmlText(std::string_view text);

// A name as sent, its colour codes as elements named `tag` ("span", or "tspan" inside
// SVG text) whose class picks a colour of the palette. The text shown is the name as the
// engine shows it: a caret and the byte after it are a colour code unless that byte is a
// caret, and bytes outside 32..126 are dropped. With `maxChars` above 0, a longer name is
// cut to that many characters and an ellipsis.
std::string ColouredName(std::string_view nameAsSent, const char* tag = "span",
                         size_t maxChars = 0);

// The inline style sheet and script of every page, exactly as written.
std::string_view HtmlStyleSheet();
std::string_view HtmlScript();

// The Content-Security-Policy of every page: nothing may load, only the inline style
// sheet and script above may apply and run.
std::string HtmlContentSecurityPolicy();

}  // namespace kwstats

#endif  // KETTLEWICK_WRITERS_HTML_REPORT_H_
