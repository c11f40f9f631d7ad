// `kettlewick-stats html` without a browser: the escaping of demo text, colour codes shown
// exactly as the engine strips them, the hashes the page's policy names, and the command
// line's exit statuses, and every colour of a name readable on the backgrounds it is drawn
// on. The page in a real browser is html_browser_test.cpp.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/text.h"
#include "writers/html_report.h"
#include "writers/sha256.h"
#include "stats_tool/demo_set.h"

namespace kwstats::test {
namespace {

// The text a browser shows for markup without tags and with the five escapes undone.
std::string ShownText(const std::string& html) {
    // Tags are skipped from '<' through '>', the five escapes become their characters again, and
    // other bytes are copied. An entity outside the five adds nothing, so in a comparison it shows
    // up as missing text.
    std::string text;
    for (size_t at = 0; at < html.size();) {
        if (html[at] == '<') {
            at = html.find('>', at) + 1;
            continue;
        }
        if (html[at] == '&') {
            const size_t end = html.find(';', at);
            const std::string entity = html.substr(at, end - at + 1);
            if (entity == "&amp;") text += '&';
            if (entity == "&lt;") text += '<';
            if (entity == "&gt;") text += '>';
            if (entity == "&quot;") text += '"';
            if (entity == "&#39;") text += '\'';
            at = end + 1;
            continue;
        }
        text += html[at++];
    }
    return text;
}

// The engine gets a writable, NUL-terminated copy, so the caller's string stays as it was. The
// result becomes a std::string before the buffer is destroyed. A NUL inside the name would end it
// early for the engine.
std::string EngineStripped(const std::string& sent) {
    std::vector<char> buffer(sent.begin(), sent.end());
    buffer.push_back('\0');
    return kw::Text_StripColors(buffer.data());
}

TEST(HtmlText, MarkupCharactersAreEscapedAndBrokenUtf8Replaced) {
    // Control characters are dropped (tab, newline, 0x7f), while a byte that is not valid UTF-8
    // becomes U+FFFD. Replacement is per byte, not per sequence: the three bytes of the surrogate
    // give three marks and the overlong '<' gives two, so it cannot turn into a real '<'.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
        {"a & b \"c\" 'd'", "a &amp; b &quot;c&quot; &#39;d&#39;"},
        {"&amp;", "&amp;amp;"},
        {"tab\tnew\nline\x7f", "tabnewline"},
        {"Caf\xc3\xa9", "Caf\xc3\xa9"},
        {"Caf\xe9", "Caf\xEF\xBF\xBD"},
        {"\xed\xa0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
        {"\xc0\xbc", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // an overlong '<'
    };
    for (const auto& [text, html] : cases)
        EXPECT_EQ(HtmlText(text), html) << text;
}

TEST(ColouredName, CodesBecomePaletteClassesNeverMarkup) {
    // The class numbers agree with (byte - '0') & 31: 'a' is 97, 49 & 31 is 17, and a double quote
    // is 34, -14 & 31 is 18. A caret before another caret, or at the end, is plain text. A code
    // with no text after it leaves no empty span, as "^1^2two" shows. Unlike HtmlText, a name
    // loses its byte 0xe9 instead of getting a replacement mark.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Plain", "Plain"},
        {"^1Ash^7fall", "<span class=\"k1\">Ash</span><span class=\"k7\">fall</span>"},
        {"^^1x", "^<span class=\"k1\">x</span>"},
        {"end^", "end^"},
        {"^a<b>", "<span class=\"k17\">&lt;b&gt;</span>"},
        {"^1^2two", "<span class=\"k2\">two</span>"},
        {"^1<script>alert(1)</script>",
         "<span class=\"k1\">&lt;script&gt;alert(1)&lt;/script&gt;</span>"},
        {"^\"\" onmouseover=x", "<span class=\"k18\">&quot; onmouseover=x</span>"},
        {"bell\x07\xe9", "bell"},
    };
    for (const auto& [sent, html] : cases)
        EXPECT_EQ(ColouredName(sent), html) << sent;
    // The second argument names the element, since text inside an SVG needs tspan where HTML has
    // span.
    EXPECT_EQ(ColouredName("^1Ash^7fall", "tspan"),
              "<tspan class=\"k1\">Ash</tspan><tspan class=\"k7\">fall</tspan>");
    // The limit counts characters shown, not the bytes of colour codes: "Ash" and "f" make four.
    // The ellipsis (U+2026) follows the closed span, so it takes no colour from the name.
    EXPECT_EQ(ColouredName("^1Ash^7fall", "span", 4),
              "<span class=\"k1\">Ash</span><span class=\"k7\">f</span>\xE2\x80\xA6");
}

TEST(ColouredName, ShowsWhatTheEngineShowsForAnyBytes) {
    // The seed is fixed and the raw generator is used with %, not a library distribution, so each
    // run and each standard library gives the same names.
    std::mt19937 random(12);
    // Four of the nineteen characters are carets, to make codes, doubled carets and trailing
    // carets frequent. There is no NUL, which would cut the name short in EngineStripped.
    const std::string alphabet = "^^^^0179a<>&\"' \x01\x7f\xe9\xc3";
    for (int round = 0; round < 2000; ++round) {
        std::string sent;
        // Lengths run from 0 to 23, so the empty name is covered too.
        const size_t length = random() % 24;
        for (size_t i = 0; i < length; ++i)
            sent += alphabet[random() % alphabet.size()];
        // Both sides come down to plain text: ShownText takes the markup off again, and what is
        // left must be what the engine keeps of the same bytes.
        EXPECT_EQ(ShownText(ColouredName(sent)), EngineStripped(sent)) << sent;
    }
}

// The value `property` has in the first rule for `selector` of the page's style sheet,
// a custom property (var(--x)) replaced by its value in :root; empty when not there.
std::string StyleValue(std::string_view sheet, const std::string& selector,
                       const std::string& property) {
    // Stays npos until a whole selector matches, which tells "no such rule" from a rule with an
    // empty body.
    size_t rule = std::string_view::npos;
    for (size_t at = sheet.find(selector + "{"); at != std::string_view::npos;
         at = sheet.find(selector + "{", at + 1)) {
        // The whole selector, not the end of a longer one.
        if (at == 0 || sheet[at - 1] == '}' || sheet[at - 1] == '\n') {
            // The first character after the opening brace.
            rule = at + selector.size() + 1;
            break;
        }
    }
    if (rule == std::string_view::npos) return "";
    const std::string_view body = sheet.substr(rule, sheet.find('}', rule) - rule);
    for (size_t at = 0; at < body.size();) {
        // The last declaration may have no ';'. The find then gives npos, min cuts it to the end
        // of the body, and the step past it ends the loop.
        const size_t end = std::min(body.find(';', at), body.size());
        const std::string_view declaration = body.substr(at, end - at);
        // The name must start the declaration and be followed at once by ':'. So "color" does not
        // match inside "background-color:", and a sheet with spaces before its property names
        // would not be read.
        if (declaration.substr(0, property.size() + 1) == property + ":") {
            std::string value(declaration.substr(property.size() + 1));
            // For "var(--x)", eight characters long, substr(4, 3) gives "--x". The lookup in :root
            // is the same function, so a variable defined by another variable is followed as well.
            if (value.starts_with("var(") && value.ends_with(")"))
                return StyleValue(sheet, ":root", value.substr(4, value.size() - 5));
            return value;
        }
        at = end + 1;
    }
    return "";
}

// The relative luminance of a colour "#rrggbb" as WCAG defines it.
double RelativeLuminance(const std::string& colour) {
    // A fatal assertion cannot be used in a function that returns a value, so the failure is
    // recorded here and the return below keeps substr and stoi from working on a malformed colour.
    EXPECT_EQ(colour.size(), 7u) << colour;
    if (colour.size() != 7) return 0;
    // Reads two hex digits at the index, scales them to 0..1 and undoes the sRGB gamma. The
    // indexes 1, 3 and 5 step over the '#'. The three weights below add up to 1, so white has
    // luminance 1 and black 0.
    const auto channel = [&](size_t at) {
        const double value = std::stoi(colour.substr(at, 2), nullptr, 16) / 255.0;
        return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(1) + 0.7152 * channel(3) + 0.0722 * channel(5);
}

// The lighter colour goes on top whatever the order of the arguments, so the ratio runs from 1 for
// equal colours to 1.05 / 0.05 = 21 for black and white.
double ContrastRatio(const std::string& a, const std::string& b) {
    const double x = RelativeLuminance(a), y = RelativeLuminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

TEST(HtmlStyleSheet, EveryColourCodeIsReadableOnEveryBackgroundNamesAreDrawnOn) {
    const std::string_view sheet = HtmlStyleSheet();
    // Names are drawn in the demo sections (tables, cards), on a table row under the
    // pointer, and on the timeline's shaded lanes.
    const std::vector<std::pair<std::string, std::string>> backgrounds = {
        {"section", "background"}, {"tbody tr:hover", "background"}, {"svg .lane", "fill"}};
    // Known ratios, as a check of the formula: black on white, and the darkest grey that
    // passes on white.
    EXPECT_NEAR(ContrastRatio("#000000", "#ffffff"), 21.0, 1e-9);
    // The grey has a luminance of about 0.181, and 1.05 / 0.231 is about 4.54.
    EXPECT_NEAR(ContrastRatio("#767676", "#ffffff"), 4.54, 0.005);

    // Many code bytes share a class, so a set keeps the colour checks below to one round per
    // class.
    std::set<std::string> classes;
    // Starts at 1 because a NUL cannot be part of a name the engine reads as a C string.
    for (int byte = 1; byte < 256; ++byte) {
        // A caret after a caret does not make a colour code, as "^^1x" shows above, so there is no
        // class to find for it.
        if (byte == '^') continue;
        const std::string html = ColouredName(std::string("^") + static_cast<char>(byte) + "x");
        const size_t start = html.find("class=\"");
        // Stops here when no class was written, since the position is used to cut out the name
        // below.
        ASSERT_NE(start, std::string::npos) << "code byte " << byte << ": " << html;
        // Seven is the length of the searched text up to and including the opening quote; the
        // class name runs to the next quote.
        classes.insert(html.substr(start + 7, html.find('"', start + 7) - start - 7));
    }
    // Guards the loop below, which would pass without checking anything if no classes had been
    // collected.
    EXPECT_GE(classes.size(), 10u) << "^0..^9 at least";
    for (const std::string& name : classes) {
        for (const char* property : {"color", "fill"}) {  // fill in the timeline's SVG text
            const std::string colour = StyleValue(sheet, "." + name, property);
            ASSERT_FALSE(colour.empty()) << name << " has no " << property;
            for (const auto& [selector, backgroundProperty] : backgrounds) {
                const std::string background = StyleValue(sheet, selector, backgroundProperty);
                ASSERT_FALSE(background.empty()) << selector << " has no " << backgroundProperty;
                // 4.5 is the WCAG AA minimum for text of normal size.
                EXPECT_GE(ContrastRatio(colour, background), 4.5)
                    << name << " " << property << " " << colour << " on " << selector << " "
                    << background;
            }
        }
    }
}

TEST(Sha256, KnownDigestsAcrossBlockBoundariesAndBase64) {
    // Lengths 55/56 and 119/120 move the length field into one more block.
    const std::vector<std::pair<std::string, std::string>> digests = {
        {"", "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU="},
        {"abc", "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0="},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "JI1qYdIGOLjlwCaTDD5gOaM85Flk/yFn9uzt1BnbBsE="},
        {std::string(55, 'x'), "1eKFaDzU78AtAhpcYgFGlJWJAQBdb3HongmJ+sd+QHI="},
        {std::string(63, 'x'), "dSILRyGCeOZW8gE7uPDEVaJerwHobGSSTp1I2Jd21vI="},
        {std::string(64, 'x'), "fOEAlx9k5wAej+WlGXPs3+HO1Cvv5+6NX9YhlQa1OTw="},
        {std::string(119, 'x'), "AAtI1O3w+nvuPGI27NJ4W6pdtO64u1Q0GwKeDZ+l+ww="},
        {std::string(120, 'x'), "E/BaC1lHh/Xs0xXtyWFBvTJDID0bfU8INvNzCLJ2upg="},
        {std::string(1000000, 'a'), "zcduXJkU+5KBocfihNc+Z/GAmkiklyAOBG05zMcRLNA="},
    };
    // A policy wants the source in single quotes with the algorithm in front, so the quotes are
    // part of the expected value.
    for (const auto& [text, base64] : digests)
        EXPECT_EQ(CspHashSource(text), "'sha256-" + base64 + "'") << text.size() << " bytes";
    // One byte left over after groups of three gives "==", two give "=", none gives no padding.
    // The bytes 0xff 0xfe catch a sign-extended char and reach '/', the last character of the
    // alphabet.
    const std::vector<std::pair<std::string, std::string>> base64 = {
        {"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
        {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xff\xfe", "//4="},
    };
    for (const auto& [bytes, text] : base64)
        EXPECT_EQ(Base64(bytes), text) << bytes;
}

// The cells of each scoreboard row: the name shown, then each figure as printed.
std::multiset<std::vector<std::string>> ScoreboardRows(const std::string& section) {
    // A multiset, because the page and the text report may list players in a different order, and
    // two players may have equal rows.
    std::multiset<std::vector<std::string>> rows;
    const size_t body = section.find("<tbody>", section.find("class=\"scoreboard"));
    const size_t bodyEnd = section.find("</tbody>", body);
    // The search runs on past this table, so bodyEnd ends the loop; npos, when no row follows,
    // ends it too.
    for (size_t row = section.find("<tr>", body); row < bodyEnd;
         row = section.find("<tr>", row + 1)) {
        const size_t rowEnd = section.find("</tr>", row);
        std::vector<std::string> cells;
        // Without the '>' so that cells with attributes are found; the text then starts after the
        // tag's own '>'.
        for (size_t cell = section.find("<td", row); cell < rowEnd;
             cell = section.find("<td", cell + 1)) {
            const size_t start = section.find('>', cell) + 1;
            cells.push_back(ShownText(section.substr(start, section.find("</td>", start) - start)));
        }
        // Eight cells remain, in the order ReportRows builds them.
        cells.erase(cells.begin() + 1);  // the team, which the report does not print
        rows.insert(cells);
    }
    return rows;
}

// The same cells from the text report: name, kills, deaths, selfkills, total damage given
// and received, accuracy and headshot accuracy of the overall window ("-" without shots).
std::multiset<std::vector<std::string>> ReportRows(const std::string& report) {
    std::multiset<std::vector<std::string>> rows;
    std::vector<std::string> row;
    // Index 0 is the label before the first tab. A line that is too short gives "-", the same mark
    // the scoreboard must show for a player without shots.
    const auto field = [](const std::string& line, size_t index) {
        std::vector<std::string> fields;
        std::stringstream stream(line);
        for (std::string part; std::getline(stream, part, '\t');)
            fields.push_back(part);
        return index < fields.size() ? fields[index] : std::string("-");
    };
    for (const std::string& line : Lines(report)) {
        if (line.rfind("--- id:", 0) == 0) {
            // The search starts at 7, just past "--- id:", and finds the space after the number.
            // Searching the end backwards keeps a " -" inside a name: "--- id:3 Ash - x ---" gives
            // "Ash - x".
            const size_t name = line.find(' ', 7) + 1;
            // Assigning starts a new row, so nothing of the previous player is carried over.
            row = {line.substr(name, line.rfind(" -") - name)};
            while (!row[0].empty() && row[0].back() == ' ')
                row[0].pop_back();
        } else if (line.rfind("total damage: ", 0) == 0) {
            row.push_back(field(line, 1));
            row.push_back(field(line, 2));
        } else if (line.rfind("overall acc.: ", 0) == 0) {
            std::string accuracy = field(line, 1), headshots = field(line, 2);
            // Both figures lose their last character together; with "-" there is no percent sign
            // to remove.
            if (accuracy != "-") accuracy.pop_back(), headshots.pop_back();  // the '%'
            row.push_back(accuracy);
            row.push_back(headshots);
        } else if (line.rfind("Kills: ", 0) == 0) {
            // Kills, deaths and selfkills go in at fixed places right after the name, whereas
            // damage and accuracy are appended. The row comes out right even if those lines stand
            // earlier in the report, as long as these three keep their own order.
            row.insert(row.begin() + 1, line.substr(7));
        } else if (line.rfind("Deaths: ", 0) == 0) {
            row.insert(row.begin() + 2, line.substr(8));
        } else if (line.rfind("Selfkills: ", 0) == 0) {
            row.insert(row.begin() + 3, line.substr(11));
            // The selfkills line completes a player, so the damage and accuracy lines have to come
            // before it.
            rows.insert(row);
        }
    }
    return rows;
}

TEST(HtmlScoreboard, FiguresAreTheDigitsOfTheTextReport) {
    for (const std::string& demo : TheDemoSet().played) {
        SCOPED_TRACE(demo);
        const kettlewick::Outcome outcome = kettlewick::PlayFile(demo);
        ASSERT_TRUE(outcome.ok());
        const auto expected = ReportRows(kettlewick::FormatReport(outcome.match));
        // Checks the parsing itself against the engine's player count, since two empty sets would
        // compare equal below.
        ASSERT_EQ(expected.size(), outcome.match.players.size());
        // Cells are compared as strings, so rounding and the number of decimals must agree, not
        // just the values.
        EXPECT_EQ(ScoreboardRows(HtmlMatchSection(1, demo, outcome.match)), expected);
    }
}

// The section's header line names the map like the server, escaped, and shows no empty
// label for a server that names none.
TEST(HtmlSection, HeaderNamesTheMapEscaped) {
    // Filled by hand with no players, hence "0 players" in each expected line. Only the map
    // changes between the cases.
    kettlewick::Match match;
    match.server = "Host";
    match.gamename = "etpro";
    match.modVersion = "3.2.6";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"oasis", "Server: Host \xC2\xB7 Mod: etpro 3.2.6 \xC2\xB7 Map: oasis \xC2\xB7 0 players"},
        {"<b>&",
         "Server: Host \xC2\xB7 Mod: etpro 3.2.6 \xC2\xB7 Map: &lt;b&gt;&amp; \xC2\xB7 0 players"},
        {"", "Server: Host \xC2\xB7 Mod: etpro 3.2.6 \xC2\xB7 0 players"},
    };
    // The search includes the paragraph's tags, so anything extra in the line fails the test. With
    // an empty map the separator has to go along with the label.
    for (const auto& [map, line] : cases) {
        match.map = map;
        EXPECT_NE(HtmlMatchSection(1, "demo.dem", match).find("<p class=\"meta\">" + line + "</p>"),
                  std::string::npos)
            << map;
    }
}

// Binary, so that the bytes compare equal to what the program wrote. A file that cannot be opened
// reads as empty.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Beside the directory of the demos, not in it, so the pages stay apart from the demo files.
std::string OutputPath(const std::string& name) {
    return TheDemoSet().root + "/../" + name;
}

TEST(HtmlCommand, PageNamesItsPolicyHashesAndLoadsNothing) {
    const std::string page = OutputPath("policy.html");
    const kw::test::RunResult result = RunStats({"html", TheDemoSet().played[0], "-o", page});
    ASSERT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(result.output, "");
    const std::string html = ReadFile(page);
    // The hashes are worked out here from the same style sheet and script the writer embeds, so a
    // change to either needs no new constant in this test.
    EXPECT_NE(html.find("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src "
                        "'none'; style-src " +
                        CspHashSource(HtmlStyleSheet()) + "; script-src " +
                        CspHashSource(HtmlScript()) + ";"),
              std::string::npos);
    // A browser hashes exactly the bytes between the tags. A single added newline would make it
    // refuse the style or the script, so both are searched for with their tags directly around
    // them.
    EXPECT_NE(html.find("<style>" + std::string(HtmlStyleSheet()) + "</style>"), std::string::npos);
    EXPECT_NE(html.find("<script>" + std::string(HtmlScript()) + "</script>"), std::string::npos);
    // Ways in which a page could refer to something outside itself. Links within the page, with
    // href="#...", are still allowed.
    for (const char* reference : {"http:", "https:", "src=", "href=\"/", "@import", "url("})
        EXPECT_EQ(html.find(reference), std::string::npos) << reference;
    EXPECT_EQ(html.find("unsafe-inline"), std::string::npos);
}

TEST(HtmlCommand, FailedDemosAreListedOnThePageAndExitWithOne) {
    const DemoSet& set = TheDemoSet();
    const std::string page = OutputPath("failed.html");
    // One demo that plays stands before the two that fail: the page must still be written, and the
    // status is 1.
    const kw::test::RunResult result =
        RunStats({"html", set.played[0], set.damaged, set.unsupported, "-o", page});
    EXPECT_EQ(result.status, 1);
    const std::string html = ReadFile(page);
    for (const std::string& demo : {set.damaged, set.unsupported}) {
        // The expected message comes from playing the demo in this process, so the engine's
        // wording is not repeated here.
        const kettlewick::Outcome outcome = kettlewick::PlayFile(demo);
        ASSERT_FALSE(outcome.ok());
        std::string message = outcome.error;
        // The expected lines add their own ending, so the line ends of the message are taken off
        // first.
        while (!message.empty() && message.back() == '\n')
            message.pop_back();
        EXPECT_NE(result.errors.find("kettlewick-stats: " + demo + ": " + message + "\n"),
                  std::string::npos);
        // The page has the path and message escaped, while the line on standard error above has
        // them as they are.
        EXPECT_NE(html.find("<li><span class=\"file\">" + HtmlText(demo) +
                            "</span>: <span class=\"error\">" + HtmlText(message) + "</span></li>"),
                  std::string::npos)
            << demo;
    }
}

// Status 2 means that no page could be written or the arguments were incomplete, as opposed to 1
// for a page that lists failed demos.
TEST(HtmlCommand, UnwritableOutputAndUsageErrorsExitWithTwo) {
    const std::string demo = TheDemoSet().played[0];
    const kw::test::RunResult unwritable =
        RunStats({"html", demo, "-o", TheDemoSet().root + "/no/such/dir/page.html"});
    EXPECT_EQ(unwritable.status, 2);
    EXPECT_NE(unwritable.errors.find("kettlewick-stats: cannot write " + TheDemoSet().root +
                                     "/no/such/dir/page.html: No such file or directory"),
              std::string::npos)
        << unwritable.errors;
    // An existing directory as the output fails in another way than a missing one, so only the
    // start of the message is checked.
    const kw::test::RunResult directory = RunStats({"html", demo, "-o", TheDemoSet().root});
    EXPECT_EQ(directory.status, 2);
    EXPECT_NE(directory.errors.find("cannot write"), std::string::npos) << directory.errors;
    const kw::test::RunResult noOutput = RunStats({"html", demo});
    EXPECT_EQ(noOutput.status, 2);
    const kw::test::RunResult noDemo = RunStats({"html", "-o", OutputPath("none.html")});
    EXPECT_EQ(noDemo.status, 2);
}

TEST(HtmlCommand, DashWritesTheSamePageToStandardOutput) {
    const std::string demo = TheDemoSet().played[0];
    const std::string page = OutputPath("same.html");
    // Must succeed first, because the file is what the second run is compared with.
    ASSERT_EQ(RunStats({"html", demo, "-o", page}).status, 0);
    // This run also passes -j 1 where the first left it out, so the page must be the same byte for
    // byte with that option too.
    const kw::test::RunResult result = RunStats({"html", demo, "-o", "-", "-j", "1"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, ReadFile(page));
}

}  // namespace
}  // namespace kwstats::test
