// libFuzzer entry for the writers: plays each input as a demo with the event log, writes
// what kettlewick-stats writes for it (the JSON document; for a demo that played, the CSV
// of its summary and its HTML section; the HTML page of it beside a demo that failed, so
// that the page lists both and shows the totals) and checks each text:
//   - the JSON document parses, and is valid UTF-8;
//   - the summary's JSON reads back into the same summary;
//   - every CSV record has the header's number of cells, quoted as RFC 4180 asks, each
//     line ending in CR LF;
//   - the page holds no markup but the writer's own: every '<' opens a known element with
//     known attributes, every '&' an entity, the style sheet and script are the writer's,
//     and the page is valid UTF-8.
// A failed check prints what broke and aborts: a finding.

#include <kettlewick.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "batch/plan.h"
#include "writers/html_report.h"
#include "writers/match_json.h"
#include "writers/summary_format.h"
#include "writers/track_csv.h"
#include "writers/track_json.h"

namespace {

// A file name that needs escaping itself.
constexpr std::string_view kFileName = "fuzz <input> & \"quotes\" 'x'.dem";

[[noreturn]] void Fail(const char* what, std::string_view text) {
    std::fprintf(stderr, "writers_fuzzer: %s\n--- text (%zu bytes) ---\n%.*s\n---\n", what,
                 text.size(), static_cast<int>(std::min<size_t>(text.size(), 4000)),
                 text.data());
    std::abort();
}

void Check(bool holds, const char* what, std::string_view text) {
    if (!holds) Fail(what, text);
}

bool IsUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        size_t length = 0;
        uint32_t point = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        }
        if (lead >= 0xc2 && lead <= 0xdf) {
            length = 2;
            point = lead & 0x1fu;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            length = 3;
            point = lead & 0x0fu;
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            length = 4;
            point = lead & 0x07u;
        } else {
            return false;
        }
        if (i + length > text.size()) return false;
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xc0u) != 0x80u) return false;
            point = point << 6 | (next & 0x3fu);
        }
        // Overlong forms, surrogates and points past U+10FFFF.
        const uint32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
        if (point < least || (point >= 0xd800 && point <= 0xdfff) || point > 0x10ffff)
            return false;
        i += length;
    }
    return true;
}

void CheckJson(const std::string& text) {
    Check(IsUtf8(text), "JSON is not valid UTF-8", text);
    Check(nlohmann::ordered_json::accept(text), "JSON does not parse", text);
}

// Splits RFC 4180 text into records of cells; aborts on anything the RFC does not allow.
std::vector<std::vector<std::string>> ParseCsv(const std::string& text) {
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> record;
    std::string cell;
    size_t i = 0;
    Check(text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0,
          "CSV does not end in CR LF", text);
    while (i < text.size()) {
        if (text[i] == '"') {
            // A quoted cell: anything, quotes doubled, then a comma or the line end.
            for (++i;; ++i) {
                Check(i < text.size(), "CSV quoted cell never closed", text);
                if (text[i] != '"') {
                    cell += text[i];
                } else if (i + 1 < text.size() && text[i + 1] == '"') {
                    cell += '"';
                    ++i;
                } else {
                    ++i;
                    break;
                }
            }
        } else {
            while (i < text.size() && text[i] != ',' && text[i] != '\r' && text[i] != '\n') {
                Check(text[i] != '"', "CSV quote inside an unquoted cell", text);
                cell += text[i++];
            }
        }
        Check(i < text.size(), "CSV record without its line end", text);
        record.push_back(std::move(cell));
        cell.clear();
        if (text[i] == ',') {
            ++i;
            continue;
        }
        Check(text.compare(i, 2, "\r\n") == 0, "CSV line end other than CR LF", text);
        i += 2;
        records.push_back(std::move(record));
        record.clear();
    }
    return records;
}

// `expected` records, the header included; 0 when any number will do.
void CheckCsv(const std::string& text, size_t expected) {
    const std::vector<std::vector<std::string>> records = ParseCsv(text);
    Check(expected == 0 || records.size() == expected, "CSV has not the records expected", text);
    for (const std::vector<std::string>& record : records)
        Check(record.size() == records.front().size(), "CSV record of another width", text);
}

// What the writer itself puts in a page; text of a demo never adds to it.
const std::set<std::string, std::less<>> kElements = {
    "a",    "article", "body",    "button", "circle", "code",  "div",   "g",     "h1",
    "h2",   "h3",      "h4",      "head",   "header", "html",  "li",    "line",  "main",
    "meta", "nav",     "ol",      "p",      "path",   "rect",  "script", "section", "span",
    "style", "svg",    "table",   "tbody",  "td",     "text",  "th",    "thead", "title",
    "tr",   "tspan",   "ul"};
const std::set<std::string, std::less<>> kAttributes = {
    "aria-label", "charset", "class", "content", "cx",      "cy",    "d",     "data-means",
    "data-v",     "data-weapon", "height", "href", "http-equiv", "id", "lang", "name",
    "r",          "role",    "scope", "text-anchor", "title", "type", "viewBox", "width",
    "x",          "x1",      "x2",    "y",          "y1",   "y2"};

bool IsNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '-' || c == ':';
}

// An entity at `at` ('&'): a named one, or a decimal or hexadecimal number; its length.
size_t EntityLength(std::string_view page, size_t at) {
    size_t i = at + 1;
    if (i < page.size() && page[i] == '#') {
        ++i;
        const bool hex = i < page.size() && (page[i] == 'x' || page[i] == 'X');
        if (hex) ++i;
        const size_t digits = i;
        while (i < page.size() &&
               (std::isdigit(static_cast<unsigned char>(page[i])) != 0 ||
                (hex && std::isxdigit(static_cast<unsigned char>(page[i])) != 0)))
            ++i;
        if (i == digits) return 0;
    } else {
        const size_t letters = i;
        while (i < page.size() && std::isalnum(static_cast<unsigned char>(page[i])) != 0)
            ++i;
        if (i == letters) return 0;
    }
    return i < page.size() && page[i] == ';' ? i + 1 - at : 0;
}

// Reads the tag at `at` ('<'); returns the index after it.
size_t CheckTag(std::string_view page, size_t at, std::string_view& element, bool& closing) {
    size_t i = at + 1;
    closing = i < page.size() && page[i] == '/';
    if (closing) ++i;
    const size_t nameStart = i;
    while (i < page.size() && IsNameChar(page[i]))
        ++i;
    element = page.substr(nameStart, i - nameStart);
    Check(kElements.count(element) == 1, "HTML element the writer never writes", page.substr(at, 200));
    for (;;) {
        while (i < page.size() && (page[i] == ' ' || page[i] == '\n'))
            ++i;
        Check(i < page.size(), "HTML tag never closed", page.substr(at, 200));
        if (page[i] == '>') return i + 1;
        if (page.compare(i, 2, "/>") == 0) return i + 2;
        Check(!closing, "HTML closing tag with attributes", page.substr(at, 200));
        const size_t attributeStart = i;
        while (i < page.size() && IsNameChar(page[i]))
            ++i;
        const std::string_view attribute = page.substr(attributeStart, i - attributeStart);
        Check(kAttributes.count(attribute) == 1, "HTML attribute the writer never writes",
              page.substr(at, 200));
        if (page.compare(i, 2, "=\"") != 0) continue;  // an attribute without a value
        for (i += 2; i < page.size() && page[i] != '"'; ++i) {
            Check(page[i] != '<', "'<' inside an attribute value", page.substr(at, 200));
            if (page[i] == '&')
                Check(EntityLength(page, i) != 0, "'&' that starts no entity in an attribute",
                      page.substr(at, 200));
        }
        Check(i < page.size(), "attribute value never closed", page.substr(at, 200));
        ++i;
    }
}

void CheckPage(std::string_view page) {
    Check(IsUtf8(page), "HTML page is not valid UTF-8", page);
    const std::string_view doctype = "<!DOCTYPE html>\n";
    Check(page.compare(0, doctype.size(), doctype) == 0, "HTML page without its doctype", page);
    for (size_t i = doctype.size(); i < page.size();) {
        if (page[i] == '&') {
            const size_t length = EntityLength(page, i);
            Check(length != 0, "'&' that starts no entity in the text", page.substr(i, 200));
            i += length;
        } else if (page[i] == '<') {
            std::string_view element;
            bool closing = false;
            i = CheckTag(page, i, element, closing);
            if (closing || (element != "style" && element != "script")) continue;
            // Raw text up to the end tag: exactly the writer's own style sheet or script.
            const std::string_view own = element == "style" ? kwstats::HtmlStyleSheet()
                                                            : kwstats::HtmlScript();
            const std::string_view rest = page.substr(i);
            Check(rest.size() >= own.size() + element.size() + 3 &&
                      rest.substr(0, own.size()) == own &&
                      rest.substr(own.size(), 2) == "</" &&
                      rest.substr(own.size() + 2, element.size()) == element &&
                      rest[own.size() + 2 + element.size()] == '>',
                  "style sheet or script that is not the writer's", rest.substr(0, 200));
            i += own.size();
        } else {
            ++i;
        }
    }
}

}  // namespace

// A few thousand bytes can log a hundred thousand hits, whose texts take seconds under
// the sanitizers and add no new kind of text: the writers get the first events only.
constexpr size_t kMaxLoggedEvents = 2000;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kettlewick::Options options;
    options.eventLog = true;
    options.track = true;
    options.occupancy = true;
    kettlewick::Outcome outcome = kettlewick::PlayMemory(data, size, kFileName, options);
    // The occupancy is that of the track (when the track holds every snapshot), survives
    // the archive's form, and draws a plan whatever the positions.
    if (outcome.ok()) {
        const kwstats::Occupancy& occupancy = outcome.match.occupancy;
        if (outcome.match.track.complete && occupancy != kwstats::OccupancyOfTrack(outcome.match.track))
            Fail("the occupancy is not that of the track", "");
        kwstats::OccupancySum sum;
        if (!kwstats::DecodeOccupancy(kwstats::EncodeOccupancy(occupancy), sum) ||
            sum.Sorted() != occupancy)
            Fail("the occupancy does not survive its stored form", "");
        (void)kwstats::PlanOf(occupancy);
    }
    // The track's documents are JSON and CSV whatever the floats (NaN, infinities) are.
    CheckJson(kwstats::TrackJson(kFileName, outcome, kwstats::Naming::AsGiven));
    CheckCsv(kwstats::TrackCsv(outcome.match.track), outcome.match.track.size() + 1);
    kettlewick::Match& match = outcome.match;
    if (match.hits.size() > kMaxLoggedEvents) match.hits.resize(kMaxLoggedEvents);
    if (match.obituaries.size() > kMaxLoggedEvents) match.obituaries.resize(kMaxLoggedEvents);

    CheckJson(kwstats::DumpJson(kwstats::MatchDocument(kFileName, outcome, true)));

    kwstats::Summary summary;
    kwstats::DemoSection section;
    section.file = kFileName;
    section.played = outcome.ok();
    if (outcome.ok()) {
        kwstats::AddMatch(summary, match);
        section.html = kwstats::HtmlMatchSection(1, kFileName, match);
        CheckCsv(kwstats::FormatCsv(summary), summary.players.size() + 1);
        CheckCsv(kwstats::FormatWeaponCsv(summary), 0);
    } else {
        section.error = kwstats::ErrorMessage(outcome);
        kwstats::AddFailure(summary, kwstats::Failure{std::string(kFileName), section.error});
    }
    const std::string summaryJson = kwstats::DumpJson(kwstats::SummaryJson(summary), 2);
    CheckJson(summaryJson);
    Check(kwstats::DumpJson(kwstats::SummaryJson(kwstats::SummaryFromJson(
                                nlohmann::ordered_json::parse(summaryJson))),
                            2) == summaryJson,
          "summary JSON does not read back into the same summary", summaryJson);

    // The page of this demo beside one that failed with the server's name as its message:
    // the list of demos and of failures, the totals at the top, then the section.
    const kettlewick::Outcome other = [&] {
        kettlewick::Outcome failed;
        failed.error = match.server.empty() ? "failed" : match.server;
        return failed;
    }();
    kwstats::DemoSection failedSection;
    failedSection.file = kFileName;
    failedSection.error = kwstats::ErrorMessage(other);
    kwstats::AddFailure(summary, kwstats::Failure{std::string(kFileName), failedSection.error});
    CheckPage(kwstats::HtmlPage({section, failedSection}, summary));
    return 0;
}
