/*
 * Builds the HTML pages of the statistics site as strings. Each page function assembles a body
 * from the rows, totals and heat it is handed, using shared helpers for links, forms, tables and
 * inline SVG charts, and passes it to Document, which adds the heading, the navigation and the
 * content security policy. Links carry the reader's filters along: a Query is percent-encoded into
 * an address first, and Link escapes the finished address for HTML last. Some helpers take plain
 * text and escape it, such as Cell and Heading, while others take ready HTML, such as TextCell,
 * Link's inner text and Document's body, so a name from a demo must pass through HtmlText or
 * ColouredName before it reaches the second kind. Nothing is kept between calls.
 */
#include "writers/site_pages.h"

#include <algorithm>
#include <cmath>
#include <array>
#include <cstdio>
#include <utility>
#include <vector>

#include "writers/archive_format.h"
#include "writers/figures.h"
#include "writers/html_report.h"
#include "writers/map_svg.h"
#include "writers/naming.h"
#include "writers/sha256.h"
#include "writers/site_page_files.h"
#include "writers/summary_format.h"

namespace kwstats {

namespace {

using Query = std::vector<std::pair<std::string, std::string>>;

// "?k=v&k=v" of the pairs with a value, or "" when none has one.
std::string QueryString(const Query& query) {
    // Keys go in as they stand, so they must be plain words that need no encoding; values are
    // encoded. The pairs keep their order: {since: "2024-01-01"}, {map: ""}, {mod: "a b"} gives
    // "?since=2024-01-01&mod=a%20b".
    std::string text;
    for (const auto& [key, value] : query) {
        // Callers rely on this to leave a parameter out by giving it an empty value, as the
        // leaderboard does for "ascending". An address that must carry an empty value has to be
        // written out by hand, as PlayerHref and MapHref do.
        if (value.empty()) continue;
        text += (text.empty() ? "?" : "&") + key + "=" + PercentEncoded(value);
    }
    return text;
}

// The one list of filter parameter names for links. FilterFields writes the same names into the
// forms, so a filter added here needs a field there too, or submitting a form would drop it.
Query FilterQuery(const SiteFilters& filters) {
    return {{"since", filters.since}, {"until", filters.until}, {"map", filters.map},
            {"server", filters.server}, {"mod", filters.mod},   {"with", filters.with}};
}

// The filters a map's pages keep: a map's page is of its own map whatever the filters say.
SiteFilters WithoutMap(SiteFilters filters) {
    // The parameter is a copy, so the caller's filters keep their map. QueryString then skips the
    // emptied value and the link has no map parameter.
    filters.map.clear();
    return filters;
}

// A link target with `query` appended to whatever query it has already.
std::string WithQuery(const std::string& href, const Query& query) {
    const std::string text = QueryString(query);
    if (text.empty()) return href;
    // The text begins with "?", which is cut off when the address already has a query.
    // "/map/?name=" with "?mod=x" becomes "/map/?name=&mod=x", while "/map/abc" becomes
    // "/map/abc?mod=x".
    return href.find('?') == std::string::npos ? href + text : href + "&" + text.substr(1);
}

// A link target with the filters appended to whatever query it has already.
std::string WithFilters(const std::string& href, const SiteFilters& filters) {
    return WithQuery(href, FilterQuery(filters));
}

// The address is escaped here, which turns the "&" between parameters into "&amp;", so callers
// must pass it unescaped. The inner part is inserted as it is and must be HTML already, which lets
// a link hold an SVG thumbnail or a coloured name.
std::string Link(const std::string& href, const std::string& innerHtml) {
    return "<a href=\"" + HtmlText(href) + "\">" + innerHtml + "</a>";
}

// The value has no percent sign, because the headings above these cells ("Acc%", "HeadAcc%") carry
// it.
std::string Percent(const Figure& figure) {
    return FormatFigure(figure, "%.1f", "-");
}

// The title is plain text, escaped once here and used both as the document's title and as its h1;
// the body must be finished HTML. The one flag chooses both the script and the policy that names
// its hash, so the two cannot disagree: a page with the script under the policy without its hash
// would have the script refused by the browser.
std::string Document(const std::string& title, const std::string& body, bool uploadScript = false) {
    const std::string titleHtml = HtmlText(title);
    return HtmlDocument(titleHtml,
                        "<header><h1>" + titleHtml +
                            "</h1><nav class=\"site\"><a href=\"/\">Home</a><a "
                            "href=\"/matches\">Matches</a><a href=\"/players\">Players</a><a "
                            "href=\"/maps\">Maps</a></nav>"
                            "</header>\n" +
                            body,
                        SiteContentSecurityPolicy(uploadScript),
                        uploadScript ? kSiteUploadJs : std::string_view());
}

// Just the value is escaped. Name, label and type go in as markup, so they must be literals like
// those the callers pass.
std::string InputField(const char* name, const char* label, const char* type,
                       const std::string& value) {
    return std::string("<label>") + label + "<input type=\"" + type + "\" name=\"" + name +
           "\" value=\"" + HtmlText(value) + "\"></label>";
}

// A select of (value, label) options with `current` selected, kept as an option of its own
// when it is none of them.
std::string SelectField(const char* name, const char* label,
                        std::vector<std::pair<std::string, std::string>> options,
                        const std::string& current) {
    // Without this a value the list does not know, such as one typed into the address, would leave
    // the browser showing the first option, and the next submit would silently change the choice.
    // The options are taken by value because one may be appended.
    if (std::none_of(options.begin(), options.end(),
                     [&](const auto& option) { return option.first == current; }))
        options.emplace_back(current, current);
    std::string html = std::string("<label>") + label + "<select name=\"" + name + "\">";
    for (const auto& [value, text] : options)
        html += "<option value=\"" + HtmlText(value) + "\"" +
                (value == current ? " selected" : "") + ">" + HtmlText(text) + "</option>";
    return html + "</select></label>";
}

// The fields of the archive's filters; a map's pages have no map field.
std::string FilterFields(const SiteFilters& filters, bool withMap = true) {
    // The values come back filled in, so the form shows the filters the page was made with and a
    // submit changes just what the reader edits.
    std::string html = InputField("since", "Since", "date", filters.since);
    html += InputField("until", "Until", "date", filters.until);
    if (withMap) html += InputField("map", "Map", "text", filters.map);
    html += InputField("server", "Server", "text", filters.server);
    html += InputField("mod", "Mod", "text", filters.mod);
    html += InputField("with", "With player", "text", filters.with);
    return html;
}

// Unlike QueryString this writes pairs with an empty value too. The map page needs that for a map
// without a name, whose field must still be sent.
std::string HiddenFields(const Query& hidden) {
    std::string html;
    for (const auto& [key, value] : hidden)
        html += "<input type=\"hidden\" name=\"" + HtmlText(key) + "\" value=\"" + HtmlText(value) +
                "\">";
    return html;
}

// The GET form of the filters; `hidden` are the other parameters the page keeps.
std::string FilterForm(const std::string& action, const SiteFilters& filters, const Query& hidden,
                       const std::string& extraFields = "", bool withMap = true) {
    // A browser builds the query of a GET form from its fields alone, so whatever the page should
    // keep has to be a field, visible or hidden. The row offset is not among them, so a changed
    // filter starts again at the first row.
    return "<form class=\"filters\" method=\"get\" action=\"" + HtmlText(action) + "\">" +
           FilterFields(filters, withMap) + extraFields + HiddenFields(hidden) +
           "<button type=\"submit\">Filter</button></form>\n";
}

// "Previous" and "next" links around a page of `total` rows; `base` holds the other
// parameters.
std::string Pager(const std::string& path, const Query& base, int64_t total,
                  const kwstore::Page& page) {
    std::string html = "<p class=\"pager\">";
    // Makes the link to the page that starts at the offset. An offset of 0 is left out, so the
    // first page has one address with or without paging. The path may have a query of its own, as
    // VersusHref's can, and then the parameters are joined with "&" in place of "?".
    const auto at = [&](int64_t offset) {
        Query query = base;
        if (offset > 0) query.emplace_back("offset", std::to_string(offset));
        const std::string text = QueryString(query);
        if (text.empty() || path.find('?') == std::string::npos) return path + text;
        return path + "&" + text.substr(1);
    };
    // The offset need not be a multiple of the limit: at offset 30 with a limit of 50 the
    // difference is -20, which is raised to 0. With 120 rows and a limit of 50, offset 50 links to
    // 0 and 100, and offset 100 has no "Next" because 150 is not below 120.
    if (page.offset > 0) html += Link(at(std::max<int64_t>(0, page.offset - page.limit)), "Previous");
    if (page.offset + page.limit < total) html += Link(at(page.offset + page.limit), "Next");
    return html + "</p>\n";
}

// The range appears when the rows shown are some but not all of the total: 50 rows at offset 50 of
// 120 give "Matches: 120 (51-100 shown)". An empty page past the end gives the total alone, since
// a range would run backwards.
std::string Heading(const char* what, int64_t total, size_t shown, const kwstore::Page& page) {
    std::string text = std::string(what) + ": " + std::to_string(total);
    if (static_cast<int64_t>(shown) != total && shown > 0)
        text += " (" + std::to_string(page.offset + 1) + "-" +
                std::to_string(page.offset + static_cast<int64_t>(shown)) + " shown)";
    return "<h2>" + HtmlText(text) + "</h2>\n";
}

// For plain text and numbers, which are escaped here. TextCell below takes finished HTML instead,
// so text given to it must be escaped by the caller, and HTML given to this one would show its
// tags.
std::string Cell(const std::string& text) {
    return "<td>" + HtmlText(text) + "</td>";
}
std::string TextCell(const std::string& innerHtml) {
    return "<td class=\"text\">" + innerHtml + "</td>";
}
// The first textColumns headings get the class "text", the one TextCell puts on its cells. The
// count must therefore equal the number of leading TextCell columns in the rows below, or headings
// and cells would be styled differently.
std::string Head(const std::vector<std::string>& labels, size_t textColumns) {
    std::string html = "<thead><tr>";
    for (size_t i = 0; i < labels.size(); ++i)
        html += std::string(i < textColumns ? "<th scope=\"col\" class=\"text\">" : "<th scope=\"col\">") +
                HtmlText(labels[i]) + "</th>";
    return html + "</tr></thead>";
}

std::string MatchHref(const kwstore::MatchRow& match) {
    return "/match/" + PercentEncoded(match.hash);
}

// Date (linking the match's page when it played), map, server, mod, players, kills.
std::string MatchesTable(const std::vector<kwstore::MatchRow>& rows, bool counts) {
    // The four text headings and the two optional counts must stay in step with the cells written
    // per row below. The page of two players leaves the counts out.
    std::vector<std::string> labels = {"Date", "Map", "Server", "Mod"};
    if (counts) labels.insert(labels.end(), {"Players", "Kills"});
    std::string html = "<div class=\"scroll\"><table>" + Head(labels, 4) + "<tbody>\n";
    for (const kwstore::MatchRow& match : rows) {
        // A demo that did not play gets a bare date without a link, and its error takes the place
        // of the server. The row is kept, so the table has as many rows as the heading above it
        // counts.
        const std::string date = HtmlText(kwstore::IsoTime(match.playedAtMs));
        html += "<tr>" + TextCell(match.played ? Link(MatchHref(match), date) : date) +
                TextCell(HtmlText(match.map)) +
                TextCell(match.played
                             ? HtmlText(match.server)
                             : "<span class=\"error\">did not play: " +
                                   HtmlText(ErrorText(match.error, match.file, Naming::Public)) +
                                   "</span>") +
                TextCell(HtmlText(match.mod));
        if (counts) html += Cell(std::to_string(match.players)) + Cell(std::to_string(match.kills));
        html += "</tr>\n";
    }
    return html + "</tbody></table></div>\n";
}

// The summary's columns and the leaderboard's sort word of each, in the same order.
// The leaderboard; with `view`, each header links to the board sorted by its column (the
// same column again reverses the order).
std::string LeaderTable(const kwstore::Leaderboard& board, const SiteFilters& filters,
                        const LeaderboardView* view) {
    std::string html = "<div class=\"scroll\"><table class=\"summary\"><thead><tr>";
    for (const Column& column : kColumns) {
        // Headings are chosen with the same flag (true) that SummaryTableRow gets for the cells
        // below; a different flag here would shift the headings against their columns.
        if (!InTable(column, true)) continue;
        std::string label = HtmlText(column.label);
        std::string attributes = column.print == Print::Name ? " class=\"text\"" : "";
        // Without a view, as on the front page, or for a column without a sort word, the heading
        // stays plain text.
        if (view != nullptr && column.sortWord != nullptr) {
            const std::string word = column.sortWord;
            const bool current = word == view->sort;
            // Names read best A to Z, numbers largest first; a second click reverses.
            const bool nameSort = word == "name";
            // From the board sorted by rating, largest first, the rating heading links to
            // "ascending=1"; from that board it links without it, which is largest first again.
            // Other columns get the empty value, which QueryString drops, so a newly chosen column
            // starts largest first.
            const bool ascending = current && !nameSort ? !view->ascending : false;
            Query query = {{"sort", word}, {"ascending", ascending ? "1" : ""}};
            // 1 is the value taken as given when the parameter is absent, so it is left out of the
            // address; SitePlayersPage does the same for its paging links, and the two must agree.
            // The row offset is left out as well, so a new order starts at its first row.
            if (view->minDemos != 1) query.emplace_back("min_demos", std::to_string(view->minDemos));
            // The archive sorts names A to Z whatever is asked.
            if (current)
                attributes += std::string(" aria-sort=\"") +
                              (nameSort || view->ascending ? "ascending" : "descending") + "\"";
            label = Link(WithFilters("/players" + QueryString(query), filters), label);
        }
        html += "<th scope=\"col\"" + attributes + ">" + label + "</th>";
    }
    html += "</tr></thead><tbody>\n";
    for (const kwstore::LeaderRow& row : board.rows) {
        const std::vector<std::string> cells = SummaryTableRow(row.name, row.totals, true);
        html += "<tr>" +
                TextCell(Link(WithFilters(PlayerHref(row.name), filters),
                              ColouredName(row.nameAsSent.empty() ? row.name : row.nameAsSent)));
        // Cell 0 is the plain name, which the linked and coloured name above has already replaced.
        for (size_t i = 1; i < cells.size(); ++i) html += Cell(cells[i]);
        html += "</tr>\n";
    }
    return html + "</tbody></table></div>\n";
}

// One figure of a player per week, as a line over the weeks written as SVG. `unit` follows
// each value ("%" for percentages); the scale starts at 0 and ends at the next step of 10
// (percentages) or 1 (ratios) above the largest value.
struct Trend {
    const char* title;
    // Just the first character is looked at: TrendChart takes "%" to mean percentage formats and
    // steps of 10, and an empty string to mean plain numbers and steps of 1.
    const char* unit;
    Figure (*of)(const PlayerTotals&);
};

// SitePlayerPage draws one chart for each entry, in this order, so a new trend needs just an entry
// here. The lambdas capture nothing, which is what lets them be stored as plain function pointers
// in a constant array.
constexpr Trend kTrends[] = {
    {"Accuracy", "%",
     [](const PlayerTotals& t) { return PercentOf(t.window(kOverallWindow).hits, t.window(kOverallWindow).shots); }},
    {"Headshot accuracy", "%",
     [](const PlayerTotals& t) { return PercentOf(t.window(kOverallWindow).headshots, t.window(kOverallWindow).shots); }},
    {"Damage given per received", "",
     [](const PlayerTotals& t) { return RatioOf(t.given(kTotalSituation), t.received(kTotalSituation)); }},
    {"Kills per death", "",
     [](const PlayerTotals& t) { return RatioOf(t.kills(), t.deaths()); }},
    {"Damage per minute", "",
     [](const PlayerTotals& t) {
         // The two sums are looked up by name, so these strings must match the names the sums were
         // registered under.
         return PerMinute(t.sums[SumIndex("timed_damage_given")], t.sums[SumIndex("time_in_play_ms")]);
     }},
};

// Keeps the index of the week with each value, so a week without a figure leaves a gap in the x
// positions and not a false zero; the line then runs straight from the week before to the week
// after. A single value gives a path with no segment, and just its dot is visible.
std::string TrendChart(const std::vector<kwstore::WeekRow>& weeks, const Trend& trend) {
    std::vector<std::pair<size_t, double>> points;
    for (size_t i = 0; i < weeks.size(); ++i) {
        const Figure value = trend.of(weeks[i].totals);
        if (value) points.emplace_back(i, *value);
    }
    const std::string title = "<h4>" + HtmlText(trend.title) + " per week</h4>";
    // This return also covers an empty list of weeks. Past it there is at least one week, which
    // weeks.front(), weeks.back() and the division in x depend on.
    if (points.empty()) return title + "<p class=\"note\">Nothing counted.</p>\n";
    constexpr double kWidth = 720, kHeight = 180, kLeft = 44, kRight = 10, kTop = 10, kBottom = 30;
    const bool percent = trend.unit[0] == '%';
    const double step = percent ? 10 : 1;
    double largest = 0;
    for (const auto& point : points) largest = std::max(largest, point.second);
    // Rounds up to a whole step: a largest value of 34.2 percent gives ceil(3.42) * 10 = 40. When
    // all values are 0 the result is one step, which keeps y from dividing by zero.
    const double top = std::max(step, std::ceil(largest / step) * step);
    // Spreads the weeks evenly from 44 to 710: of four weeks the second is at 44 + 666 / 3 = 266.
    // A single week would divide by zero, so it is put in the middle, at 377.
    const auto x = [&](size_t i) {
        return weeks.size() == 1 ? kLeft + (kWidth - kLeft - kRight) / 2
                                 : kLeft + (kWidth - kLeft - kRight) * static_cast<double>(i) /
                                               static_cast<double>(weeks.size() - 1);
    };
    // SVG counts y downwards, so the value is turned over: 0 lies at 150 and the top of the scale
    // at 10. With a top of 40, a value of 30 lies at 10 + 140 * 0.25 = 45.
    const auto y = [&](double value) { return kTop + (kHeight - kTop - kBottom) * (1 - value / top); };
    const char* valueFormat = percent ? "%.0f%%" : "%.1f";
    char buffer[200];
    std::string svg = "<svg class=\"chart\" viewBox=\"0 0 720 180\" role=\"img\" aria-label=\"" +
                      HtmlText(trend.title) + " per week\">";
    // Three grid lines, at 0, half and the top of the scale. The label is formatted on its own
    // first and then inserted as a string, so its percent sign is not read as part of the outer
    // format.
    for (int line = 0; line <= 2; ++line) {
        const double value = top * line / 2;
        char label[32];
        std::snprintf(label, sizeof label, valueFormat, value);
        std::snprintf(buffer, sizeof buffer,
                      "<line class=\"grid\" x1=\"%.0f\" x2=\"%.0f\" y1=\"%.1f\" y2=\"%.1f\"/>"
                      "<text class=\"label\" x=\"%.0f\" y=\"%.1f\" text-anchor=\"end\">%s</text>",
                      kLeft, kWidth - kRight, y(value), y(value), kLeft - 4, y(value) + 4, label);
        svg += buffer;
    }
    std::string path;
    for (const auto& [i, value] : points) {
        std::snprintf(buffer, sizeof buffer, "%s%.1f,%.1f", path.empty() ? "M" : " L", x(i), y(value));
        path += buffer;
    }
    svg += "<path class=\"trend\" d=\"" + path + "\"/>";
    for (const auto& [i, value] : points) {
        std::snprintf(buffer, sizeof buffer, "<circle class=\"trend-dot\" cx=\"%.1f\" cy=\"%.1f\" r=\"3\">", x(i), y(value));
        svg += buffer;
        // The hover text has one more decimal than the axis, because the axis shows round values
        // and this shows the measured one. The week is added outside the buffer, since its length
        // is not bounded here.
        std::snprintf(buffer, sizeof buffer, percent ? ": %.1f%%" : ": %.2f", value);
        svg += "<title>" + HtmlText(weeks[i].week) + buffer + "</title></circle>";
    }
    // The first and last week under the axis; more labels would crowd a phone's screen.
    std::snprintf(buffer, sizeof buffer, "<text class=\"label\" x=\"%.0f\" y=\"%.0f\">", kLeft, kHeight - 8);
    svg += buffer + HtmlText(weeks.front().week) + "</text>";
    if (weeks.size() > 1) {
        std::snprintf(buffer, sizeof buffer, "<text class=\"label\" x=\"%.0f\" y=\"%.0f\" text-anchor=\"end\">",
                      kWidth - kRight, kHeight - 8);
        svg += buffer + HtmlText(weeks.back().week) + "</text>";
    }
    return title + svg + "</svg>\n";
}


}  // namespace

// Starts from the report's own policy and loosens it just as far as the site needs. The report
// forbids all form targets, but the site's filter forms submit to the site itself, so 'none'
// becomes 'self'; a policy without that exact text is left as it is.
std::string SiteContentSecurityPolicy(bool uploadScript) {
    std::string policy = HtmlContentSecurityPolicy();
    const std::string none = "form-action 'none'";
    const size_t at = policy.find(none);
    if (at != std::string::npos) policy.replace(at, none.size(), "form-action 'self'");
    if (uploadScript) {
        // The upload script beside the page's own, and its requests to this site.
        const std::string scripts = "script-src ";
        // The hash goes directly after the directive's name, before the sources already listed,
        // which stay in force. It is computed from the same constant that Document hands over as
        // the script, and a browser compares exact bytes, so the text must be written into the
        // page unchanged.
        policy.insert(policy.find(scripts) + scripts.size(), CspHashSource(kSiteUploadJs) + " ");
    }
    // The upload script's requests and the replay's data go to this site only.
    policy += "; connect-src 'self'";
    return policy;
}

// Keeps letters, digits and "-._~" and writes every other byte as "%" and two hex digits, so a
// name can be a path segment or a query value without being cut at "/", "?" or "&". It works on
// bytes, not characters: "a/é" in UTF-8 becomes "a%2F%C3%A9".
std::string PercentEncoded(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : text) {
        // A char may be signed, and a byte above 127 would then be negative and its shifted value
        // an index before the start of the table. 0xC3 as unsigned gives 12 and 3, so "C3".
        const auto byte = static_cast<unsigned char>(c);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~') {
            encoded += c;
        } else {
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 15];
        }
    }
    return encoded;
}

namespace {
// A browser resolves "." and ".." in a path (even as %2E) and proxies merge "//": such a
// name cannot be a segment of its own.
bool FitsAPath(const std::string& name) {
    return !name.empty() && name != "." && name != "..";
}
}  // namespace

// A name that cannot be a segment moves into the query: ".." gives "/player/?name=..", and an
// empty name gives "/player/?name=". Callers that add parameters must use WithQuery or
// WithFilters, because the address may have its "?" already.
std::string PlayerHref(const std::string& name) {
    return FitsAPath(name) ? "/player/" + PercentEncoded(name)
                           : "/player/?name=" + PercentEncoded(name);
}

std::string VersusHref(const std::string& a, const std::string& b) {
    // One unfit name moves both into the query, so a page of two has either both names in the path
    // or neither. The order matters: the first name is the player the page speaks of first.
    return FitsAPath(a) && FitsAPath(b)
               ? "/versus/" + PercentEncoded(a) + "/" + PercentEncoded(b)
               : "/versus/?a=" + PercentEncoded(a) + "&b=" + PercentEncoded(b);
}

std::string MapHref(const std::string& name) {
    return FitsAPath(name) ? "/map/" + PercentEncoded(name) : "/map/?name=" + PercentEncoded(name);
}

namespace {

// A map's name as a link's text: a map may have none.
std::string MapNameHtml(const std::string& name) {
    // The fallback gives the link something to click; an empty name would leave a link without
    // visible text.
    return name.empty() ? std::string("(no name)") : HtmlText(name);
}

}  // namespace

std::string SiteFrontPage(const kwstore::MatchList& latest, const kwstore::Leaderboard& top,
                          bool uploads) {
    std::string body;
    // The form is written hidden and the note visible, so a reader without JavaScript gets the
    // note and not a form that cannot work. The same flag goes to Document below, which adds the
    // script and allows it in the policy.
    if (uploads)
        body += "<section><h2>Upload demos</h2>\n"
                "<p class=\"note\" id=\"upload-needs-script\">Uploading sends the token as a "
                "header, which needs JavaScript: turn it on for this site, or send each demo "
                "with <span class=\"file\">POST /api/demos?name=FILE</span>.</p>\n"
                "<form id=\"upload\" class=\"filters\" hidden>"
                "<label>Token<input type=\"password\" name=\"token\" autocomplete=\"off\" "
                "required></label>"
                "<label>Demos<input type=\"file\" name=\"files\" multiple required></label>"
                "<button type=\"submit\">Upload</button></form>\n"
                "<ul id=\"upload-states\"></ul></section>\n";
    body += "<section><h2>Latest matches</h2>\n" + MatchesTable(latest.rows, true) +
                       "<p>" + Link("/matches", "Every match (" + std::to_string(latest.total) + ")") +
                       "</p></section>\n";
    // No filters and no view: the players' links carry no parameters and the headings are not
    // sortable here. The link below asks for the same order on the full board.
    body += "<section><h2>Best rated</h2>\n" + LeaderTable(top, {}, nullptr) + "<p>" +
            Link("/players?sort=rating", "Every player (" + std::to_string(top.total) + ")") +
            "</p></section>\n";
    return Document("Kettlewick", body, uploads);
}

std::string SiteMatchPage(const kwstore::StoredMatch& stored, const std::string& downloadHref,
                          const ReplaySource& replay, const kwstore::RatedMatch* rated) {
    const std::string file = FileName(stored.file, Naming::Public);
    // A null pointer stands for a demo that did not play, and the rest of the function branches on
    // it. It points into the stored match, so nothing is copied.
    const kettlewick::Match* match = stored.outcome.ok() ? &stored.outcome.match : nullptr;
    std::string body;
    if (!downloadHref.empty())
        body += "<p>" + Link(downloadHref, "Download the demo") + "</p>\n";
    if (match != nullptr) {
        // The report draws no links; the site adds one to each player's page.
        std::vector<std::pair<std::string, std::string>> names;  // as shown, as sent
        for (const kettlewick::Player& player : match->players) names.emplace_back(player.name, player.nameAsSent);
        // Sorting puts equal shown names next to each other, so the loop below can link each name
        // once by comparing it with the one before. Of players who share a shown name, the first
        // by the name as sent gives the colours.
        std::sort(names.begin(), names.end());
        body += "<p class=\"map\">Map: " + Link(MapHref(stored.map), MapNameHtml(stored.map)) +
                " (its plan, and where players killed and died)</p>\n";
        body += "<p class=\"players\">Players:";
        for (size_t i = 0; i < names.size(); ++i)
            if (i == 0 || names[i].first != names[i - 1].first)
                body += " " + Link(PlayerHref(names[i].first), ColouredName(names[i].second));
        body += "</p>\n";
        if (rated != nullptr) {
            // What the match did to each rated player's mu - 3 sigma, by place.
            body += "<p class=\"ratings\">Rating changes:";
            for (const kwstore::RatedPlayer& player : rated->players) {
                const double change = kwstats::Ordinal(player.after) - kwstats::Ordinal(player.before);
                std::array<char, 32> text{};
                // The plus flag prints a sign for gains as well, so a change reads "+1.3" or
                // "-0.8".
                std::snprintf(text.data(), text.size(), "%+.1f", change);
                // The dot is left out after the last player, who is recognised by address. That
                // works because the loop variable is a reference into the vector and not a copy.
                body += " " + Link(PlayerHref(player.name), HtmlText(player.name)) + " " +
                        std::string(text.data()) + (&player != &rated->players.back() ? " \xC2\xB7" : "");
            }
            body += "</p>\n";
        }
        body += HtmlMatchSection(1, file, *match, replay);
    } else {
        const std::string error =
            ErrorText(ErrorMessage(stored.outcome), stored.file, Naming::Public);
        // A demo that failed may still have a replay to show; with no replay address just the
        // error is printed. Both paths use the same error text, made with the same public naming
        // as the file name.
        if (!replay.url.empty()) {
            body += HtmlFailedReplaySection(1, file, error, replay);
        } else {
            body += "<section><h2 class=\"file\">" + HtmlText(file) +
                    "</h2><p class=\"error\">did not play: " + HtmlText(error) + "</p></section>\n";
        }
    }
    std::string title = "Match " + kwstore::IsoTime(stored.playedAtMs);
    // Parts without a value are skipped along with their separator, so a match without a map or
    // server does not end in a stray dot.
    for (const std::string& part : {stored.map, stored.server})
        if (!part.empty()) title += " \xC2\xB7 " + part;
    return Document(title, body);
}

std::string SiteErrorPage(int status, const std::string& reason) {
    return Document("HTTP " + std::to_string(status),
                    "<section><p class=\"error\">" + HtmlText(reason) + "</p><p>" +
                        Link("/", "Back to the front page") + "</p></section>\n");
}

std::string SiteMatchesPage(const kwstore::MatchList& list, const kwstore::Page& page,
                            const SiteFilters& filters) {
    std::string body = "<section>" + FilterForm("/matches", filters, {}) +
                       Heading("Matches", list.total, list.rows.size(), page) +
                       MatchesTable(list.rows, true) +
                       Pager("/matches", FilterQuery(filters), list.total, page) + "</section>\n";
    return Document("Matches", body);
}

std::string SitePlayersPage(const kwstore::Leaderboard& board, const kwstore::Page& page,
                            const SiteFilters& filters, const LeaderboardView& view) {
    // The minimum is a visible field of the form, so it is not among the hidden ones below;
    // otherwise it would be sent twice, with the old and the new value.
    const std::string minDemos =
        "<label>Min. demos<input type=\"number\" min=\"0\" name=\"min_demos\" value=\"" +
        std::to_string(view.minDemos) + "\"></label>";
    // The order has no field of its own in the form, so it travels as hidden fields; without them
    // a new filter would reset the sorting. The paging links need the same pairs, together with
    // the filters and the minimum.
    Query kept = {{"sort", view.sort}};
    if (view.ascending) kept.emplace_back("ascending", "1");
    Query paging = FilterQuery(filters);
    paging.insert(paging.end(), kept.begin(), kept.end());
    if (view.minDemos != 1) paging.emplace_back("min_demos", std::to_string(view.minDemos));
    std::string body = "<section>" + FilterForm("/players", filters, kept, minDemos) +
                       Heading("Players", board.total, board.rows.size(), page) +
                       LeaderTable(board, filters, &view) +
                       Pager("/players", paging, board.total, page) + "</section>\n";
    return Document("Players", body);
}

// His rating after each match that rated him: mu as a line in a band of mu - sigma to
// mu + sigma, the scale from the lowest to the highest of the band.
std::string RatingChart(const std::vector<kwstore::RatingPoint>& points) {
    const std::string title = "<h4>Rating per match: mu, and mu - sigma to mu + sigma</h4>";
    if (points.empty())
        return title + "<p class=\"note\">No match rated him (at least 2 minutes and half the "
                       "match in play, among 4 such players).</p>\n";
    constexpr double kWidth = 720, kHeight = 180, kLeft = 44, kRight = 10, kTop = 10, kBottom = 30;
    // Starting both ends at the first mu gives the loop a real value to widen from; starting at 0
    // would force 0 into the scale and flatten the line.
    double low = points.front().rating.mu, high = low;
    for (const kwstore::RatingPoint& point : points) {
        low = std::min(low, point.rating.mu - point.rating.sigma);
        high = std::max(high, point.rating.mu + point.rating.sigma);
    }
    // Widens the scale to multiples of 5, and to at least 5 in all so that y does not divide by
    // zero. A single rating of mu 25 and sigma 8 spans 17 to 33, so the scale runs from 15 to 35
    // and mu lies in the middle, at y = 80.
    low = std::floor(low / 5) * 5;
    high = std::max(low + 5, std::ceil(high / 5) * 5);
    const auto x = [&](size_t i) {
        return points.size() == 1 ? kLeft + (kWidth - kLeft - kRight) / 2
                                  : kLeft + (kWidth - kLeft - kRight) * static_cast<double>(i) /
                                                static_cast<double>(points.size() - 1);
    };
    const auto y = [&](double value) {
        return kTop + (kHeight - kTop - kBottom) * (1 - (value - low) / (high - low));
    };
    char buffer[200];
    std::string svg = "<svg class=\"chart\" viewBox=\"0 0 720 180\" role=\"img\" "
                      "aria-label=\"rating per match\">";
    for (const double value : {low, (low + high) / 2, high}) {
        std::snprintf(buffer, sizeof buffer,
                      "<line class=\"grid\" x1=\"%.0f\" x2=\"%.0f\" y1=\"%.1f\" y2=\"%.1f\"/>"
                      "<text class=\"label\" x=\"%.0f\" y=\"%.1f\" text-anchor=\"end\">%.1f</text>",
                      kLeft, kWidth - kRight, y(value), y(value), kLeft - 4, y(value) + 4, value);
        svg += buffer;
    }
    // The band is one closed outline: this loop writes its upper edge from left to right and,
    // beside it, the line of mu.
    std::string band, line;
    for (size_t i = 0; i < points.size(); ++i) {
        std::snprintf(buffer, sizeof buffer, "%s%.1f,%.1f", i == 0 ? "M" : " L", x(i),
                      y(points[i].rating.mu + points[i].rating.sigma));
        band += buffer;
        std::snprintf(buffer, sizeof buffer, "%s%.1f,%.1f", i == 0 ? "M" : " L", x(i), y(points[i].rating.mu));
        line += buffer;
    }
    // Goes back from the last match to the first along the lower edge, so that closing the path
    // encloses the band. Going forwards here would make the outline cross itself. The test comes
    // before the decrement takes effect in the body, so the unsigned index ends after 0 without
    // wrapping.
    for (size_t i = points.size(); i-- > 0;) {
        std::snprintf(buffer, sizeof buffer, " L%.1f,%.1f", x(i), y(points[i].rating.mu - points[i].rating.sigma));
        band += buffer;
    }
    svg += "<path class=\"band\" d=\"" + band + " Z\"/><path class=\"trend\" d=\"" + line + "\"/>";
    std::snprintf(buffer, sizeof buffer, "<text class=\"label\" x=\"%.0f\" y=\"%.0f\">", kLeft, kHeight - 8);
    // The first 10 characters of the ISO time are the date, which is enough for the ends of an
    // axis.
    svg += buffer + HtmlText(kwstore::IsoTime(points.front().playedAtMs).substr(0, 10)) + "</text>";
    if (points.size() > 1) {
        std::snprintf(buffer, sizeof buffer,
                      "<text class=\"label\" x=\"%.0f\" y=\"%.0f\" text-anchor=\"end\">",
                      kWidth - kRight, kHeight - 8);
        svg += buffer + HtmlText(kwstore::IsoTime(points.back().playedAtMs).substr(0, 10)) + "</text>";
    }
    return title + svg + "</svg>\n";
}

std::string SitePlayerPage(const kwstore::Profile& profile, const SiteFilters& filters) {
    char buffer[160];
    std::string body = "<section><h2>" + ColouredName(profile.nameAsSent.empty() ? profile.name : profile.nameAsSent) +
                       "</h2>\n";
    if (profile.rating) {
        std::snprintf(buffer, sizeof buffer, "%.2f (mu %.2f, sigma %.2f) after %zu rated matches",
                      kwstats::Ordinal(*profile.rating), profile.rating->mu, profile.rating->sigma,
                      profile.ratings.size());
        body += "<p class=\"rating\">Rating " + std::string(buffer) + "</p>\n";
    }
    {
        const std::vector<std::string> labels = SummaryTableHeader(true);
        const std::vector<std::string> cells = SummaryTableRow(profile.name, profile.totals, true);
        // The first column is the name, which the page's heading shows already. It is dropped from
        // the labels here and from the cells by starting at 1, and both must be done together to
        // keep the columns in line.
        body += "<div class=\"scroll\"><table class=\"summary\">" +
                Head(std::vector<std::string>(labels.begin() + 1, labels.end()), 0) + "<tbody><tr>";
        for (size_t i = 1; i < cells.size(); ++i) body += Cell(cells[i]);
        body += "</tr></tbody></table></div>\n";
    }
    body += "<h3>Weapons</h3><div class=\"scroll\"><table class=\"weapons\">" +
            Head({"Weapon", "Shots", "Hits", "Heads", "Acc%", "HeadAcc%", "Damage", "Kills", "Firing s"}, 1) +
            "<tbody>\n";
    for (const auto& [weapon, sums] : profile.totals.weapons) {
        // Weapons and means of death are numbered separately, so kills are matched through the key
        // both names share. Several means may carry one weapon's key, and their kills are added
        // up.
        const kettlewick::NumberName name = kettlewick::WeaponName(weapon);
        // Kills of the means of death that share the weapon's key, as the weapon table counts.
        int64_t kills = 0;
        for (const auto& [means, meansSums] : profile.totals.meansOfDeath)
            if (kettlewick::MeansOfDeathName(means).key == name.key) kills += meansSums.kills;
        body += "<tr>" + TextCell(HtmlText(name.label)) + Cell(std::to_string(sums.shots)) +
                Cell(std::to_string(sums.hits)) + Cell(std::to_string(sums.headshots)) +
                Cell(Percent(PercentOf(sums.hits, sums.shots))) +
                Cell(Percent(PercentOf(sums.headshots, sums.shots))) +
                Cell(std::to_string(sums.damage)) + Cell(std::to_string(kills)) +
                Cell(FormatFigure(RatioOf(sums.firingTimeMs, 1000), "%.1f", "-")) + "</tr>\n";
    }
    body += "</tbody></table></div>\n";

    // Serves maps and weeks alike: it needs rows with totals, and the key function supplies the
    // first column. The labels after that column come from the same pair of functions as the
    // cells, so both tables follow when those change.
    const auto trendTable = [](const char* first, const auto& rows, const auto& key) {
        std::vector<std::string> labels = {first};
        labels.insert(labels.end(), ProfileTrendLabels().begin(), ProfileTrendLabels().end());
        std::string html = "<div class=\"scroll\"><table>" + Head(labels, 1) + "<tbody>\n";
        for (const auto& row : rows) {
            html += "<tr>" + TextCell(HtmlText(key(row)));
            for (const std::string& cell : ProfileTrendCells(row.totals)) html += Cell(cell);
            html += "</tr>\n";
        }
        return html + "</tbody></table></div>\n";
    };
    body += "<h3>Maps</h3>" +
            trendTable("Map", profile.maps, [](const kwstore::MapRow& row) { return row.map; });
    // His most played map (the first by name of equals), drawn with his kills or deaths.
    const kwstore::MapRow* mostPlayed = nullptr;
    // Compares every map, so the result does not depend on the order of the rows. With 12 demos
    // each on "b" and "a", "a" wins by name. A profile without maps leaves the pointer null and
    // the links are skipped.
    for (const kwstore::MapRow& row : profile.maps)
        if (mostPlayed == nullptr || row.totals.demos > mostPlayed->totals.demos ||
            (row.totals.demos == mostPlayed->totals.demos && row.map < mostPlayed->map))
            mostPlayed = &row;
    if (mostPlayed != nullptr) {
        const auto heatHref = [&](const char* heat) {
            Query query = {{"heat", heat}, {"player", profile.name}};
            // A map filter is dropped because the link already names its map; the other filters
            // stay, so the heat is drawn from the same selection of matches as this page.
            const Query kept = FilterQuery(WithoutMap(filters));
            query.insert(query.end(), kept.begin(), kept.end());
            return WithQuery(MapHref(mostPlayed->map), query);
        };
        body += "<p class=\"heat-links\">Where he " + Link(heatHref("kills"), "kills") + " / " +
                Link(heatHref("deaths"), "dies") + " on " +
                Link(WithFilters(MapHref(mostPlayed->map), WithoutMap(filters)),
                     MapNameHtml(mostPlayed->map)) +
                "</p>\n";
    }
    body += "<h3>Rating</h3>" + RatingChart(profile.ratings);
    body += "<h3>Per week</h3><div class=\"trends\">";
    // An empty list of weeks is fine here: each chart then says that nothing was counted.
    for (const Trend& trend : kTrends) body += "<div>" + TrendChart(profile.weeks, trend) + "</div>";
    body += "</div>\n" + trendTable("Week", profile.weeks, [](const kwstore::WeekRow& row) { return row.week; });

    body += "<h3>Matches</h3><div class=\"scroll\"><table>" +
            Head({"Date", "Map", "Server", "Team", "Kills", "Deaths", "Given", "Rcvd"}, 3) +
            "<tbody>\n";
    for (const kwstore::PlayedRow& row : profile.matches) {
        const std::string date = HtmlText(kwstore::IsoTime(row.match.playedAtMs));
        body += "<tr>" + TextCell(row.match.played ? Link(MatchHref(row.match), date) : date) +
                TextCell(HtmlText(row.match.map)) + TextCell(HtmlText(row.match.server)) +
                Cell(std::to_string(row.team)) + Cell(std::to_string(row.totals.kills())) +
                Cell(std::to_string(row.totals.deaths())) +
                Cell(std::to_string(row.totals.given(kTotalSituation))) +
                Cell(std::to_string(row.totals.received(kTotalSituation))) + "</tr>\n";
    }
    body += "</tbody></table></div>\n";

    // Used for both lists of opponents. The link puts this player first in either case, so both
    // lists lead to the same page for the same opponent.
    const auto opponents = [&](const char* heading, const std::vector<kwstore::OpponentRow>& rows) {
        std::string html = std::string("<h3>") + heading + "</h3><div class=\"scroll\"><table>" +
                           Head({"Player", "Kills"}, 1) + "<tbody>\n";
        for (const kwstore::OpponentRow& row : rows) {
            // The page of the two, this player first.
            const std::string href = VersusHref(profile.name, row.name);
            html += "<tr>" + TextCell(Link(WithFilters(href, filters), HtmlText(row.name))) +
                    Cell(std::to_string(row.kills)) + "</tr>\n";
        }
        return html + "</tbody></table></div>\n";
    };
    body += opponents("Killed most", profile.killed);
    body += opponents("Killed by most", profile.killedBy);
    return Document("Player " + profile.name, body + "</section>\n");
}

std::string SiteVersusPage(const kwstore::Versus& versus, const kwstore::Page& page,
                           const SiteFilters& filters) {
    const auto player = [&](const std::string& name) {
        return Link(WithFilters(PlayerHref(name), filters), HtmlText(name));
    };
    std::string body = "<section><p>" + player(versus.a) + " killed " + player(versus.b) + " " +
                       std::to_string(versus.aKilledB) + " times; " + player(versus.b) +
                       " killed " + player(versus.a) + " " + std::to_string(versus.bKilledA) +
                       " times.</p>\n";
    body += "<h3>Means of death</h3><div class=\"scroll\"><table>" +
            Head({"Killer", "Victim", "Means of death", "Kills"}, 3) + "<tbody>\n";
    for (const kwstore::VersusMeans& row : versus.means) {
        // A row names just its killer, and the victim is the other of the two.
        const std::string& victim = row.killer == versus.a ? versus.b : versus.a;
        body += "<tr>" + TextCell(HtmlText(row.killer)) + TextCell(HtmlText(victim)) +
                TextCell(HtmlText(kettlewick::MeansOfDeathName(row.meansOfDeath).label)) +
                Cell(std::to_string(row.kills)) + "</tr>\n";
    }
    body += "</tbody></table></div>\n";
    body += Heading("Matches together", versus.matches.total, versus.matches.rows.size(), page) +
            MatchesTable(versus.matches.rows, false) +
            Pager(VersusHref(versus.a, versus.b), FilterQuery(filters), versus.matches.total, page) +
            "</section>\n";
    return Document(versus.a + " against " + versus.b, body);
}

std::string SiteMapsPage(const std::vector<kwstore::ArchiveMap>& maps,
                         const std::function<const Plan&(const std::string& map)>& planOf,
                         const SiteFilters& filters) {
    // The list is of all maps, so a map filter is removed from the form and from the links. The
    // form is told to leave the map field out as well.
    const SiteFilters kept = WithoutMap(filters);
    std::string body = "<section>" + FilterForm("/maps", kept, {}, "", false) + "<h2>" +
                       HtmlText("Maps: " + std::to_string(maps.size())) + "</h2>\n";
    body += "<div class=\"scroll\"><table class=\"maps\">" +
            Head({"Plan", "Map", "Matches", "Drawn", "Latest"}, 2) + "<tbody>\n";
    for (const kwstore::ArchiveMap& map : maps) {
        const std::string href = WithFilters(MapHref(map.map), kept);
        // The plan is used before the next one is asked for, so the reference planOf returns need
        // not stay valid beyond this row.
        body += "<tr>" + TextCell(Link(href, PlanThumbnailSvg(planOf(map.map), 64))) +
                TextCell(Link(href, MapNameHtml(map.map))) + Cell(std::to_string(map.matches)) +
                Cell(std::to_string(map.drawn)) +
                Cell(kwstore::IsoTime(map.latestAtMs).substr(0, 10)) + "</tr>\n";
    }
    body += "</tbody></table></div>\n";
    body +=
        "<p class=\"note\">A map is drawn from where players stood in its matches; a match "
        "indexed before the archive kept that, whose demo file is gone, is not drawn.</p>\n";
    return Document("Maps", body + "</section>\n");
}

std::string SiteMapPage(const kwstore::MapHeat& heat, const SiteFilters& filters,
                        const std::vector<std::pair<std::string, std::string>>& heatQuery) {
    const SiteFilters kept = WithoutMap(filters);
    const kwstats::Plan& plan = heat.plan;
    // Looks up a parameter as the reader gave it; the first of several with the same name counts,
    // and a missing one reads as empty, which the fields show as no choice.
    const auto given = [&](const char* name) {
        for (const auto& [key, value] : heatQuery)
            if (key == name) return value;
        return std::string();
    };
    // The heat's parameters as given, the kind as drawn.
    Query heatParameters;
    // Goes through the archive's own list of names, so a new heat parameter is carried in the
    // links without a change here. The kind is taken from the heat itself, so the links name what
    // is on the page even when the parameter was missing.
    for (const char* name : kwstore::kHeatFilterNames)
        heatParameters.emplace_back(name, std::string_view(name) == "heat"
                                              ? std::string(kwstore::HeatKindName(heat.kind))
                                              : given(name));
    const auto query = [&](const Query& heatPart) {
        Query all = heatPart;
        const Query archive = FilterQuery(kept);
        all.insert(all.end(), archive.begin(), archive.end());
        return all;
    };
    const std::string href = MapHref(heat.map);

    // The form: a map whose name cannot be a path gets it as a field.
    constexpr kwstore::HeatKind kKinds[] = {kwstore::HeatKind::Kills, kwstore::HeatKind::Deaths,
                                            kwstore::HeatKind::Presence};
    std::vector<std::pair<std::string, std::string>> kinds;
    for (const kwstore::HeatKind kind : kKinds)
        kinds.emplace_back(kwstore::HeatKindName(kind), HeatKindTitle(kind));
    std::string fields = SelectField("heat", "Heat", kinds, kwstore::HeatKindName(heat.kind));
    fields += InputField("player", "Player", "text", given("player"));
    fields += InputField("against", "Against", "text", given("against"));
    fields += SelectField("team", "Team", {{"", "Any"}, {"1", "1"}, {"2", "2"}}, given("team"));
    {
        std::vector<std::pair<std::string, std::string>> means = {{"", "Any"}};
        std::string current = given("means");
        for (int32_t number = 0; number <= 64; ++number) {
            const kettlewick::NumberName name = kettlewick::MeansOfDeathName(number);
            // The parameter may be a number, but the options use keys. Turning the number into its
            // key selects the proper option; otherwise SelectField would add the number as an
            // option of its own. An unknown word is still kept that way.
            if (current == std::to_string(number)) current = name.key;
            means.emplace_back(name.key, name.label);
        }
        fields += SelectField("means", "Means of death", std::move(means), current);
    }
    fields +=
        "<label>Minutes (A-B)<input type=\"text\" name=\"minutes\" placeholder=\"0-5\" "
        "value=\"" +
        HtmlText(given("minutes")) + "\"></label>";
    {
        std::vector<std::pair<std::string, std::string>> floors = {{"", "All floors"}};
        // Floors count from 1 in the address and from 0 in the plan, so the first floor has the
        // value "1". The empty value stands for all of them.
        for (size_t i = 0; i < plan.floors.size(); ++i)
            floors.emplace_back(std::to_string(i + 1), FloorCaption(plan, i));
        fields += SelectField("floor", "Floor", std::move(floors), given("floor"));
    }
    fields += FilterFields(kept, false);
    // A GET form discards the query of its action, so it is cut off here and the name is sent as a
    // hidden field instead. For a map without a name the action is "/map/" with an empty name
    // field; when the address has no "?", substr keeps all of it.
    const std::string action = href.substr(0, href.find('?'));
    std::string body =
        "<section><form class=\"filters\" method=\"get\" action=\"" + HtmlText(action) + "\">" +
        fields +
        HiddenFields(href.find('?') == std::string::npos ? Query{} : Query{{"name", heat.map}}) +
        "<button type=\"submit\">Draw</button></form>\n";
    if (heat.kind == kwstore::HeatKind::Presence)
        body +=
            "<p class=\"note\">Presence counts every sample of a living player: player, "
            "against, team, means of death and minutes choose kills and deaths only.</p>\n";

    // The other kinds of heat, the rest kept.
    body += "<p class=\"heat-kinds\">";
    for (const kwstore::HeatKind kind : kKinds) {
        const std::string label = HeatKindTitle(kind);
        if (kind != kKinds[0]) body += " \xC2\xB7 ";
        if (kind == heat.kind) {
            body += "<strong>" + label + "</strong>";
            continue;
        }
        // A copy for each link, with just the kind exchanged, so player, floor and the other
        // choices survive the switch. The kind on display is plain text, not a link to itself.
        Query other = heatParameters;
        for (auto& [key, value] : other)
            if (key == "heat") value = kwstore::HeatKindName(kind);
        body += Link(WithQuery(href, query(other)), label);
    }
    body += "</p>\n";

    std::string drawn =
        std::to_string(heat.matches) + " matches, " + std::to_string(heat.drawn) + " drawn";
    if (heat.matches > heat.drawn)
        drawn += "; " + std::to_string(heat.matches - heat.drawn) +
                 " not drawn: their demo files are gone";
    body += "<p class=\"drawn\">" + HtmlText(drawn + ".") + "</p>\n";

    MapSvgOptions options;
    const std::string floor = given("floor");
    // Checked before the conversion: one or two digits cannot make std::stoi throw or overflow.
    // "2" on a plan of three floors selects index 1; "0", "9" or "x" there leave the option at its
    // default, and the page is still drawn.
    if (!floor.empty() && floor.size() <= 2 &&
        floor.find_first_not_of("0123456789") == std::string::npos) {
        const int32_t number = std::stoi(floor);
        if (number >= 1 && static_cast<size_t>(number) <= plan.floors.size())
            options.floor = number - 1;
    }
    body += "<div class=\"heatmap-box\">" + MapSvg(heat, options) + "</div>\n";
    // The JSON address is the page's own behind "/api", with the same parameters and filters, so
    // it describes the heat shown here.
    body += "<p>" + Link(WithQuery("/api" + href, query(heatParameters)), "This heatmap as JSON") +
            " \xC2\xB7 " + Link(WithFilters("/maps", kept), "Every map") + "</p>\n";
    return Document("Map " + heat.map, body + "</section>\n");
}

}  // namespace kwstats
