// A map's plan and heatmap as the writers draw them: the SVG (well-formed whatever the map's
// name, the plan's floors exactly, the heat's colours in order, bounded for huge plans),
// the text and JSON of a heat, and the site's pages of maps.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "batch/plan.h"
#include "store/archive.h"
#include "writers/archive_format.h"
#include "writers/map_svg.h"
#include "writers/match_json.h"
#include "writers/site_pages.h"
#include "writers/utf8.h"

namespace kwstats::test {
namespace {

using json = nlohmann::ordered_json;

// ---- fixtures ---------------------------------------------------------------------------------

// A plan of pictures drawn north first, one per floor ('#' is floor), from cell
// (originX, originY); floor i takes bands 6i to 6i + 3.
Plan DrawnPlan(const std::vector<std::vector<std::string>>& pictures, int32_t originX = 0,
               int32_t originY = 0) {
    Plan plan;
    plan.originX = originX;
    plan.originY = originY;
    // The first picture sets the size of the whole plan, and its first row sets the width. Each
    // further floor must be at least that large in both directions, because the loop below indexes
    // it unchecked, while an empty list of pictures or an empty first picture throws here.
    plan.height = static_cast<int32_t>(pictures.at(0).size());
    plan.width = static_cast<int32_t>(pictures.at(0).at(0).size());
    for (size_t i = 0; i < pictures.size(); ++i) {
        PlanFloor floor;
        // The captions and JSON expected further down show what these bands come to: bands 0 to 3
        // read "z 0 to 128" and bands 6 to 9 read "z 192 to 320", so a band is 32 units high and
        // the high band is included. Bands 6i + 4 and 6i + 5 stay empty between floors.
        floor.bandLow = static_cast<int32_t>(6 * i);
        floor.bandHigh = static_cast<int32_t>(6 * i + 3);
        floor.cells.assign(static_cast<size_t>(plan.width) * static_cast<size_t>(plan.height), 0);
        // Plan rows are stored south first, so the picture is turned over: its row 0 lands in the
        // highest y. In a picture three rows high and five wide, the bottom row fills cells 0 to 4
        // and the top row cells 10 to 14.
        for (int32_t row = 0; row < plan.height; ++row)
            for (int32_t x = 0; x < plan.width; ++x)
                floor.cells[static_cast<size_t>((plan.height - 1 - row) * plan.width + x)] =
                    pictures[i][static_cast<size_t>(row)][static_cast<size_t>(x)] == '#';
        plan.floors.push_back(std::move(floor));
    }
    return plan;
}

// A heat cell is written {floor, x, y, count}, with the floor counted from 0. The match figures
// are fixed, and the tests rely on them: 5 matches of which 4 are drawn give "1 not drawn", and 2
// counts have no position. Total and peak are worked out from the cells, so a test states only the
// cells themselves.
kwstore::MapHeat MakeHeat(Plan plan, std::vector<kwstore::HeatCell> cells,
                          const std::string& map = "harbour",
                          kwstore::HeatKind kind = kwstore::HeatKind::Kills) {
    kwstore::MapHeat heat;
    heat.map = map;
    heat.kind = kind;
    heat.plan = std::move(plan);
    heat.matches = 5;
    heat.drawn = 4;
    heat.unplaced = 2;
    // Ordered by floor, then y, then x, whatever order the test gives. The JSON test compares its
    // list of cells in exactly this order, so changing the key changes what it must expect.
    std::sort(cells.begin(), cells.end(), [](const auto& a, const auto& b) {
        return std::tie(a.floor, a.y, a.x) < std::tie(b.floor, b.y, b.x);
    });
    for (const kwstore::HeatCell& cell : cells) {
        heat.total += cell.count;
        heat.peak = std::max(heat.peak, cell.count);
    }
    heat.cells = std::move(cells);
    return heat;
}

// ---- reading the SVG back ---------------------------------------------------------------------

// The first reason `text` is not well-formed XML (characters XML allows, one root element,
// tags that close in order, attributes quoted and given once, known entities), or "".
std::string XmlProblem(std::string_view text) {
    // A first pass over characters alone, before any markup is looked at: valid UTF-8 throughout,
    // no control character but tab, line feed and carriage return, and neither U+FFFE nor U+FFFF.
    // The second pass can then go byte by byte, since every byte it compares with is ASCII.
    for (size_t at = 0; at < text.size();) {
        const Utf8Char c = Utf8Decode(text, at);
        if (c.length == 0) return "bytes that are not UTF-8 at " + std::to_string(at);
        if ((c.code < 0x20 && c.code != '\t' && c.code != '\n' && c.code != '\r') ||
            c.code == 0xFFFE || c.code == 0xFFFF)
            return "character " + std::to_string(c.code) + " at " + std::to_string(at);
        at += c.length;
    }
    // Only the five entities XML itself defines, and numeric references. An HTML name such as
    // &nbsp; is refused, because an SVG read as XML has no declaration for it.
    static const std::regex kEntity("&(amp|lt|gt|quot|apos|#[0-9]+|#x[0-9A-Fa-f]+);");
    static const std::regex kName("[A-Za-z_:][-A-Za-z0-9_.:]*");
    // Every ampersand must begin an entity. The match is held to the ampersand's own position;
    // without match_continuous a bare "&" would pass whenever a proper entity followed somewhere
    // later in the same part.
    const auto entitiesIn = [&](std::string_view part) {
        for (size_t amp = part.find('&'); amp != std::string_view::npos;
             amp = part.find('&', amp + 1)) {
            std::match_results<std::string_view::const_iterator> found;
            if (!std::regex_search(part.begin() + static_cast<std::ptrdiff_t>(amp), part.end(),
                                   found, kEntity, std::regex_constants::match_continuous))
                return false;
        }
        return true;
    };
    // Moves `at` past the name and returns it. When no name starts there, it returns an empty
    // string and leaves `at` alone, so the callers' messages point at the offending byte.
    const auto nameAt = [&](size_t& at) {
        std::match_results<std::string_view::const_iterator> found;
        if (!std::regex_search(text.begin() + static_cast<std::ptrdiff_t>(at), text.end(), found,
                               kName, std::regex_constants::match_continuous))
            return std::string();
        at += static_cast<size_t>(found.length(0));
        return found.str(0);
    };
    // Skips white space and says whether there was any. The attribute loop needs that answer,
    // since a space is required before an attribute but optional before ">" and "/>".
    const auto space = [&](size_t& at) {
        const size_t from = at;
        while (at < text.size() &&
               std::string_view(" \t\r\n").find(text[at]) != std::string_view::npos)
            ++at;
        return at > from;
    };
    // The names of the elements still open, innermost last. An empty stack together with `root`
    // set means that the one root element has been closed, and from there only white space and
    // comments may follow.
    std::vector<std::string> open;
    bool root = false;
    for (size_t at = 0; at < text.size();) {
        if (text[at] != '<') {
            // Character data runs to the next tag, or to the end of the text when there is none.
            // Outside the root only white space is accepted, which lets a drawing end in a line
            // feed.
            const size_t end = std::min(text.find('<', at), text.size());
            const std::string_view part = text.substr(at, end - at);
            if (open.empty() && part.find_first_not_of(" \t\r\n") != std::string_view::npos)
                return "text outside the root at " + std::to_string(at);
            if (!entitiesIn(part) || part.find("]]>") != std::string_view::npos)
                return "bad character data at " + std::to_string(at);
            at = end;
            continue;
        }
        if (text.substr(at, 4) == "<!--") {
            const size_t end = text.find("-->", at);
            if (end == std::string_view::npos) return "unclosed comment";
            at = end + 3;
            continue;
        }
        if (text.substr(at, 2) == "</") {
            at += 2;
            const std::string name = nameAt(at);
            space(at);
            // A missing name needs no check of its own: the names on the stack are never empty, so
            // "</>" differs from whatever is open. In "<a><b></a></b>" the stack ends in b when
            // the end tag a arrives, and that is reported.
            if (at >= text.size() || text[at] != '>' || open.empty() || open.back() != name)
                return "end tag " + name + " does not close the open one at " + std::to_string(at);
            open.pop_back();
            ++at;
            continue;
        }
        ++at;
        const std::string name = nameAt(at);
        if (name.empty()) return "no element name at " + std::to_string(at);
        // Tested before `root` is set, so the first element passes. For "<a/><b/>" the stack is
        // empty again at b while `root` is already true.
        if (open.empty() && root) return "a second root element " + name;
        root = true;
        std::set<std::string> attributes;
        for (;;) {
            const bool spaced = space(at);
            // An element that closes itself is never pushed, so no end tag is expected for it.
            // This has to be looked for before an attribute name, as "/" cannot start one.
            if (text.substr(at, 2) == "/>") {
                at += 2;
                break;
            }
            if (at < text.size() && text[at] == '>') {
                open.push_back(name);
                ++at;
                break;
            }
            const std::string attribute = nameAt(at);
            // Three faults share one message: no space before the attribute, no name at all, and a
            // name already given in this tag, for which the insertion into the set reports false.
            if (!spaced || attribute.empty() || !attributes.insert(attribute).second)
                return "bad attribute in " + name + " at " + std::to_string(at);
            space(at);
            if (at >= text.size() || text[at] != '=') return "attribute without a value in " + name;
            ++at;
            space(at);
            if (at >= text.size() || (text[at] != '"' && text[at] != '\''))
                return "unquoted value in " + name;
            // The value ends at the same kind of quote that opened it, so the other kind may stand
            // inside unescaped.
            const size_t end = text.find(text[at], at + 1);
            if (end == std::string_view::npos) return "unclosed value in " + name;
            const std::string_view value = text.substr(at + 1, end - at - 1);
            if (value.find('<') != std::string_view::npos || !entitiesIn(value))
                return "bad value of " + attribute + " in " + name;
            at = end + 1;
        }
    }
    // Reaching the end with elements open is an error, and so is a text with no element in it,
    // including an empty one.
    if (!open.empty()) return "unclosed " + open.back();
    return root ? "" : "no root element";
}

// An axis-parallel rectangle from (x0, y0) to (x1, y1). The corners are edges rather than cells: a
// single cell at (2, 3) is {2, 3, 3, 4}.
struct Box {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The rectangles a path of "M/m x,y h v z" subpaths draws, in its own coordinates.
std::vector<Box> PathBoxes(const std::string& d) {
    // The box grows with each point the pen reaches and is stored when the subpath closes.
    // "M2,3h4v1h-4z" starts as {2, 3, 2, 3}, is widened to x1 = 6 and y1 = 4, and is stored as {2,
    // 3, 6, 4}.
    std::vector<Box> boxes;
    double x = 0, y = 0, startX = 0, startY = 0;
    Box box;
    const std::regex command("([MmhvHVz])([-0-9.]*)(?:,([-0-9.]+))?");
    for (auto it = std::sregex_iterator(d.begin(), d.end(), command); it != std::sregex_iterator();
         ++it) {
        const char c = (*it)[1].str()[0];
        const double a = (*it)[2].length() ? std::stod((*it)[2]) : 0;
        const double b = (*it)[3].length() ? std::stod((*it)[3]) : 0;
        if (c == 'M' || c == 'm') {
            x = c == 'M' ? a : x + a;
            y = c == 'M' ? b : y + b;
            startX = x, startY = y;
            box = {x, y, x, y};
            continue;
        }
        if (c == 'z') {
            boxes.push_back(box);
            // Closing a subpath puts the pen back at its start, and the next relative "m" counts
            // from there. After "M2,3h4v1h-4z", an "m0,2" therefore begins at (2, 5).
            x = startX, y = startY;
            continue;
        }
        if (c == 'h') x += a;
        if (c == 'v') y += a;
        box = {std::min(box.x0, x), std::min(box.y0, y), std::max(box.x1, x), std::max(box.y1, y)};
    }
    return boxes;
}

// The cells (x, y) the boxes cover, each as often as covered.
std::map<std::pair<int64_t, int64_t>, int> Covered(const std::vector<Box>& boxes, double cell = 1) {
    // The far edges are left out, so boxes that touch share no cell. With `cell` 2 the coordinates
    // are counted in squares of two: the box {0, 0, 4, 2} covers (0, 0) and (1, 0). A count above
    // 1 means that boxes overlap.
    std::map<std::pair<int64_t, int64_t>, int> cells;
    for (const Box& box : boxes)
        for (auto y = static_cast<int64_t>(box.y0 / cell); y < static_cast<int64_t>(box.y1 / cell);
             ++y)
            for (auto x = static_cast<int64_t>(box.x0 / cell);
                 x < static_cast<int64_t>(box.x1 / cell); ++x)
                ++cells[{x, y}];
    return cells;
}

// The cells moved so that the lowest x and the lowest y are 0: the shape they make.
template <typename Value>
std::map<std::pair<int64_t, int64_t>, Value> Shape(
    const std::map<std::pair<int64_t, int64_t>, Value>& cells) {
    // Lets a test compare what was drawn with what was asked for without knowing the origin the
    // drawing uses. The values move along unchanged, so counts of overlaps survive the comparison.
    // An empty map stays empty, as neither loop runs.
    int64_t x0 = INT64_MAX, y0 = INT64_MAX;
    for (const auto& [cell, value] : cells)
        x0 = std::min(x0, cell.first), y0 = std::min(y0, cell.second);
    std::map<std::pair<int64_t, int64_t>, Value> moved;
    for (const auto& [cell, value] : cells)
        moved[{cell.first - x0, cell.second - y0}] = value;
    return moved;
}

// One colour of the heat as drawn: its fill, the rectangles filled with it and the hover text that
// states its range of counts.
struct HeatPath {
    std::string colour;
    std::vector<Box> boxes;
    std::string title;  // "3–5 kills"
};

// Reads the paths in document order, which the tests take to be the order of rising counts. The
// pattern expects `fill` as the first attribute and a title directly inside; a plan's path starts
// with its class instead and is passed over.
std::vector<HeatPath> HeatPaths(const std::string& svg) {
    std::vector<HeatPath> paths;
    const std::regex path("<path fill=\"(#[0-9a-f]{6})\" d=\"([^\"]*)\"><title>([^<]*)</title>");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), path); it != std::sregex_iterator();
         ++it)
        paths.push_back({(*it)[1], PathBoxes((*it)[2]), (*it)[3]});
    return paths;
}

// The path data of each plan path found. A drawn floor has one such path, so the tests also use
// the length of this list as the number of floors drawn.
std::vector<std::string> PlanPaths(const std::string& svg) {
    std::vector<std::string> paths;
    const std::regex path("<path class=\"plan\"[^>]* d=\"([^\"]*)\"");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), path); it != std::sregex_iterator();
         ++it)
        paths.push_back((*it)[1]);
    return paths;
}

// The relative luminance of "#rrggbb".
double Luminance(const std::string& colour) {
    // Each channel is scaled to 0 to 1, its gamma curve is undone, and the three are added with
    // the eye's weights for red, green and blue. Black gives 0, white 1, and the grey #808080 only
    // about 0.22, though its channels are half way up.
    double sum = 0;
    const double weights[] = {0.2126, 0.7152, 0.0722};
    for (int i = 0; i < 3; ++i) {
        const double c =
            std::stoi(colour.substr(1 + 2 * static_cast<size_t>(i), 2), nullptr, 16) / 255.0;
        sum += weights[i] * (c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
    }
    return sum;
}

// "3–5 kills" or "7 kills": the counts of a colour.
std::pair<int64_t, int64_t> RangeOf(const std::string& title) {
    // The bytes E2 80 93 are the en dash in UTF-8. "3–5 kills" gives {3, 5}, and "7 kills" gives
    // {7, 7}, because the second group did not take part. On any other title the expectation fails
    // first, then std::stoll throws on the empty group.
    std::smatch found;
    EXPECT_TRUE(std::regex_search(title, found, std::regex("^([0-9]+)(?:\xE2\x80\x93([0-9]+))? ")))
        << title;
    const int64_t low = std::stoll(found[1]);
    return {low, found[2].length() ? std::stoll(found[2]) : low};
}

size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    // The search goes on one byte after each find, so overlapping finds are counted as well.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// Each piece strains a different rule: a tag, text that already looks like an entity, both quotes,
// two control characters, a byte that is never UTF-8, the encoded U+FFFE, the end of a CDATA
// section and the start of a comment.
const std::string kHostileName = "<b>&amp;\"'\x01\x7f\xff\xEF\xBF\xBE]]><!--";

// ---- the SVG ----------------------------------------------------------------------------------

TEST(XmlProblem, FindsWhatAParserRefuses) {
    // The other tests trust an empty answer from XmlProblem, so it has to be shown to refuse
    // things. This text uses all it should accept, down to the line feed after the root; each text
    // below breaks one rule.
    EXPECT_EQ(XmlProblem("<a x=\"&amp;&#39;\"><b/>t &lt; <!-- c --></a>\n"), "");
    for (const char* bad : {"<a><b></a></b>", "<a x=1/>", "<a>&nbsp;</a>", "<a/><b/>",
                            "<a x=\"1\" x=\"2\"/>", "<a>\x01</a>", "<a>\xff</a>", "<a>]]></a>",
                            "<a x=\"<\"/>", "<a>", "t<a/>", "<a>\xEF\xBF\xBE</a>"})
        EXPECT_NE(XmlProblem(bad), "") << bad;
}

TEST(MapSvg, WellFormedSelfContainedAndEscapedForEveryShapeOfHeat) {
    // Heat cells are twice the size of plan cells. With its origin at (10, 20), five cells wide
    // and three high, this plan spans heat columns 5 to 7 and heat rows 10 and 11, so both cells
    // of the first case lie on it.
    const Plan twoFloors =
        DrawnPlan({{"####.", "#..##", "#####"}, {"..###", "..#..", "..###"}}, 10, 20);
    const Plan none;
    struct Case {
        const char* what;
        kwstore::MapHeat heat;
        std::vector<std::string> says;  // in the drawing
    };
    // The sums follow from the cells: 3 + 9 = 12 for two floors, 1 + 5 = 6 without a plan. In the
    // last case (2, 8) is off the plan but near enough to be drawn, while the cell at x 4000 and
    // the one on floor index 5, which the plan does not have, are left out: 7 + 2 = 9.
    const std::vector<Case> cases = {
        {"two floors",
         MakeHeat(twoFloors, {{0, 5, 10, 3}, {1, 6, 11, 9}}),
         {"Floor 1 \xC2\xB7 z 0 to 128", "Floor 2 \xC2\xB7 z 192 to 320", "12 kills in all",
          "1 not drawn: their demo files are gone", "2 kills without a known position",
          " units</text>"}},
        {"no plan, heat alone",
         MakeHeat(none, {{0, -3, 4, 1}, {0, 2, -1, 5}}),
         {"No plan yet: the heat is drawn alone", "6 kills in all"}},
        {"no plan, nothing counted",
         MakeHeat(none, {}),
         {"No plan yet", "Nothing counted", "0 kills in all"}},
        {"plan, nothing counted", MakeHeat(twoFloors, {}), {"Nothing counted", "0 kills in all"}},
        {"a single cell",
         MakeHeat(DrawnPlan({{"#"}}), {{0, 0, 0, 1}}, "x", kwstore::HeatKind::Presence),
         {"1 samples of living players in all"}},
        {"cells near and far beyond the plan",
         MakeHeat(twoFloors, {{0, 2, 8, 4}, {0, 4000, 10, 7}, {5, 6, 11, 2}}),
         {"9 kills in cells beyond the plan, not drawn"}},
    };
    // Taken by value because the map's name is overwritten; the names given in the table, such as
    // "x", do not reach the drawing.
    for (Case test : cases) {
        test.heat.map = kHostileName;
        const std::string svg = MapSvg(test.heat);
        EXPECT_EQ(XmlProblem(svg), "") << test.what << "\n" << svg;
        // Drawing the same heat again must give the same bytes.
        EXPECT_EQ(svg, MapSvg(test.heat)) << test.what;
        EXPECT_EQ(svg.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\"", 0), 0u) << test.what;
        EXPECT_NE(svg.find(" viewBox=\"0 0 "), std::string::npos) << test.what;
        EXPECT_NE(svg.find(" aria-label=\""), std::string::npos) << test.what;
        // Nothing runs, nothing is fetched.
        for (const char* part : {"<script", "href", "url(", "<image", "<foreignObject"})
            EXPECT_EQ(svg.find(part), std::string::npos) << test.what << ": " << part;
        // White space, then a name beginning with "on" and an equals sign, is how an event handler
        // would appear in a tag.
        EXPECT_FALSE(std::regex_search(svg, std::regex("\\son[a-z]+="))) << test.what;
        // The name shown escaped, its broken bytes replaced; never as markup.
        EXPECT_NE(svg.find("&lt;b&gt;&amp;amp;&quot;&#39;\xEF\xBF\xBD\xEF\xBF\xBD]]&gt;&lt;!--"),
                  std::string::npos)
            << test.what;
        for (const std::string& part : test.says)
            EXPECT_NE(svg.find(part), std::string::npos) << test.what << ": " << part << "\n"
                                                         << svg;
    }
}

// The heat's colours: each a range of counts, the ranges following each other from 1 to the
// peak, lighter with more; every cell drawn once, in the colour of its count.
TEST(MapSvg, HeatColoursGrowLighterWithCountsAndEachCellIsDrawnOnce) {
    // At most seven colours are allowed, so the peaks lie below, at and far above seven. With a
    // peak of 1, 2 or 5 there are fewer counts than colours, and no range may be empty or start
    // past the peak.
    for (const int64_t peak : {1, 2, 5, 7, 40, 100000}) {
        std::vector<kwstore::HeatCell> cells;
        // Every count up to 50, and counts spread evenly in ratio up to the peak.
        std::vector<int64_t> counts;
        for (int64_t c = 1; c <= std::min<int64_t>(peak, 50); ++c)
            counts.push_back(c);
        // For a peak of 100000 the steps go from 1 at k = 0 through 316 at k = 20 to the peak
        // itself at k = 40. That last step matters: MakeHeat takes the peak from the cells, so
        // without it the heat would end lower than the loop assumes.
        for (int k = 0; k <= 40; ++k)
            counts.push_back(std::llround(std::pow(static_cast<double>(peak), k / 40.0)));
        for (size_t i = 0; i < counts.size(); ++i)  // one heat cell per pair of plan rows
            cells.push_back({0, static_cast<int32_t>(i % 3), static_cast<int32_t>(i), counts[i]});
        // Six plan columns hold the three heat columns that i % 3 uses, and two plan rows go to
        // each count, so every cell lies on the plan.
        const Plan plan = DrawnPlan({std::vector<std::string>(2 * counts.size(), "######")});
        const std::string svg = MapSvg(MakeHeat(plan, cells));
        const std::vector<HeatPath> paths = HeatPaths(svg);
        ASSERT_FALSE(paths.empty()) << peak;
        EXPECT_LE(paths.size(), 7u) << peak;
        // The lowest count not yet covered. Each range must begin exactly there, which rules out
        // gaps and overlaps together.
        int64_t next = 1;
        for (size_t i = 0; i < paths.size(); ++i) {
            const auto [low, high] = RangeOf(paths[i].title);
            EXPECT_EQ(low, next) << peak << ": " << paths[i].title;
            next = high + 1;
            if (i > 0) {
                EXPECT_GT(Luminance(paths[i].colour), Luminance(paths[i - 1].colour)) << peak;
            }
        }
        EXPECT_EQ(next, peak + 1) << "the last colour ends at the peak";
        // The legend's swatches are the same colours in the same order.
        std::vector<std::string> swatches;
        const std::regex swatch("<rect class=\"swatch\"[^>]* fill=\"(#[0-9a-f]{6})\"");
        for (auto it = std::sregex_iterator(svg.begin(), svg.end(), swatch);
             it != std::sregex_iterator(); ++it)
            swatches.push_back((*it)[1]);
        std::vector<std::string> colours;
        for (const HeatPath& path : paths)
            colours.push_back(path.colour);
        EXPECT_EQ(swatches, colours) << peak;
        // Each cell in the colour of its count, once; heat cells are two plan cells square.
        std::map<std::pair<int64_t, int64_t>, std::pair<int, size_t>> drawn;  // cell: times, colour
        // Times are added up over all colours, so a cell drawn in two of them would show 2. The
        // index kept is that of the last colour that covered it.
        for (size_t i = 0; i < paths.size(); ++i)
            for (const auto& [cell, times] : Covered(paths[i].boxes, 2))
                drawn[cell] = {drawn[cell].first + times, i};
        // The first heat cell is (0, 0), so after this shift the keys are the cells' own x and y.
        drawn = Shape(drawn);
        // An assertion, since the lookups below would insert any missing cell and then read colour
        // 0 for it.
        ASSERT_EQ(drawn.size(), cells.size()) << peak;
        for (const kwstore::HeatCell& cell : cells) {
            const auto& [times, colour] = drawn[{cell.x, cell.y}];
            EXPECT_EQ(times, 1);
            const auto [low, high] = RangeOf(paths[colour].title);
            EXPECT_TRUE(low <= cell.count && cell.count <= high)
                << cell.count << " in " << paths[colour].title;
        }
    }
}

// North is up: a cell further north is drawn higher, on the plan and in the heat.
TEST(MapSvg, NorthIsUp) {
    const Plan plan = DrawnPlan({{"#...", "....", "....", "...#"}});  // north-west, south-east
    // In heat cells, the busy one (count 5) lies at x 0, y 1 over the north-west corner and the
    // quiet one at x 1, y 0 over the south-east.
    const std::string svg = MapSvg(MakeHeat(plan, {{0, 0, 1, 5}, {0, 1, 0, 1}}));
    std::smatch found;
    ASSERT_TRUE(std::regex_search(
        svg, found,
        std::regex("transform=\"matrix\\(([-0-9.]+) 0 0 ([-0-9.]+) ([-0-9.]+) ([-0-9.]+)\\)")));
    const double sx = std::stod(found[1]), sy = std::stod(found[2]), ex = std::stod(found[3]),
                 ey = std::stod(found[4]);
    // Path coordinates grow northwards and screen coordinates downwards, so the box's y1 becomes
    // the upper edge. With sy = -2 and ey = 10, the southern cell from 0 to 1 lands at 8 to 10 and
    // the northern one from 3 to 4 at 2 to 4.
    const auto screen = [&](const Box& box) {
        return Box{sx * box.x0 + ex, sy * box.y1 + ey, sx * box.x1 + ex, sy * box.y0 + ey};
    };
    const std::vector<std::string> plans = PlanPaths(svg);
    ASSERT_EQ(plans.size(), 1u);
    const std::vector<Box> floor = PathBoxes(plans[0]);
    ASSERT_EQ(floor.size(), 2u);
    // The plan's path starts with the lowest y, hence south first.
    const Box south = screen(floor[0]), north = screen(floor[1]);
    EXPECT_LT(north.y1, south.y0) << "north above south";
    EXPECT_LT(north.x1, south.x0) << "west left of east";
    const std::vector<HeatPath> heat = HeatPaths(svg);
    ASSERT_EQ(heat.size(), 2u);
    // Equality is allowed here because the two heat cells meet at a corner; the floor cells above
    // have a gap between them and must be strictly apart.
    EXPECT_LE(screen(heat[1].boxes.at(0)).y1, screen(heat[0].boxes.at(0)).y0)
        << "the busier cell lies north";
    EXPECT_LE(screen(heat[1].boxes.at(0)).x1, screen(heat[0].boxes.at(0)).x0) << "and west";
}

// The plan's floors are drawn exactly, rows merged into rectangles, however fragmented; a
// huge or shattered plan stays a drawing of a bounded size.
TEST(MapSvg, PlanIsDrawnExactlyAndStaysSmallWhenHuge) {
    // A fixed seed, and remainders instead of a standard distribution, give the same rooms with
    // every standard library: the generator's numbers are laid down by the standard, a
    // distribution's are not.
    std::mt19937 random(7);
    std::vector<std::string> rooms(40, std::string(60, '.'));
    for (int room = 0; room < 25; ++room) {
        const int x = static_cast<int>(random() % 50), y = static_cast<int>(random() % 32);
        // The largest room still fits: 49 + 11 = 60 columns and 31 + 9 = 40 rows. Rooms may
        // overlap, which makes the shapes irregular.
        const int w = 2 + static_cast<int>(random() % 10), h = 2 + static_cast<int>(random() % 8);
        for (int r = y; r < std::min(40, y + h); ++r)
            for (int c = x; c < std::min(60, x + w); ++c)
                rooms[static_cast<size_t>(r)][static_cast<size_t>(c)] = '#';
    }
    const Plan plan = DrawnPlan({rooms}, -7, 3);
    const std::vector<std::string> paths = PlanPaths(MapSvg(MakeHeat(plan, {})));
    ASSERT_EQ(paths.size(), 1u);
    std::map<std::pair<int64_t, int64_t>, int> expected;
    for (int32_t y = 0; y < plan.height; ++y)
        for (int32_t x = 0; x < plan.width; ++x)
            if (plan.floors[0].cells[static_cast<size_t>(y * plan.width + x)] != 0)
                expected[{x, y}] = 1;
    // The expected value is 1 everywhere, so this also demands that no two rectangles overlap. The
    // plan's origin of (-7, 3) drops out through Shape.
    EXPECT_EQ(Shape(Covered(PathBoxes(paths[0]))), Shape(expected));

    // A square plan centred on the map's origin, with the same floor twice, so the limits below
    // hold for two floors together.
    const auto huge = [](int32_t side, auto cellOf) {
        Plan big;
        big.width = big.height = side;
        big.originX = big.originY = -side / 2;
        PlanFloor floor;
        floor.cells.resize(static_cast<size_t>(side) * static_cast<size_t>(side));
        for (int32_t y = 0; y < side; ++y)
            for (int32_t x = 0; x < side; ++x)
                floor.cells[static_cast<size_t>(y) * static_cast<size_t>(side) +
                            static_cast<size_t>(x)] = cellOf(x, y);
        big.floors.push_back(floor);
        big.floors.push_back(std::move(floor));
        return big;
    };
    struct Case {
        const char* what;
        Plan plan;
        size_t maxBytes;
    };
    // The checkerboard has over two million separate cells on each floor, far more than 150'000
    // bytes could list one by one, so it can only pass if detail is given up. The noise comes from
    // a formula and is the same on every run.
    const std::vector<Case> cases = {
        {"full, 4096 a side", huge(4096, [](int32_t, int32_t) { return uint8_t{1}; }), 20'000},
        {"rooms on a grid, 4096 a side",
         huge(4096, [](int32_t x, int32_t y) { return uint8_t{x % 64 < 48 && y % 64 < 40}; }),
         150'000},
        {"a checkerboard, 2048 a side",
         huge(2048, [](int32_t x, int32_t y) { return uint8_t{(x + y) % 2 == 0}; }), 150'000},
        {"noise, 1024 a side",
         huge(1024, [](int32_t x, int32_t y) { return uint8_t{(x * 7919 + y * 104729) % 13 < 5}; }),
         150'000},
    };
    for (const Case& test : cases) {
        std::vector<kwstore::HeatCell> cells;
        // Cells alternate between the floors, with x from -700 to 797 and y from -500 to 498. The
        // plans of 4096 contain them all; the smaller ones leave some outside, so both situations
        // are measured.
        for (int32_t i = 0; i < 500; ++i)
            cells.push_back({i % 2, i * 3 - 700, i * 2 - 500, 1 + i % 50});
        const std::string svg = MapSvg(MakeHeat(test.plan, cells));
        EXPECT_LT(svg.size(), test.maxBytes) << test.what;
        EXPECT_EQ(XmlProblem(svg), "") << test.what;
        const std::string thumbnail = PlanThumbnailSvg(test.plan, 64);
        EXPECT_LT(thumbnail.size(), 40'000u) << test.what;
        EXPECT_EQ(XmlProblem(thumbnail), "") << test.what;
    }
}

TEST(MapSvg, AFloorAloneWhenAsked) {
    const Plan plan = DrawnPlan({{"##"}, {"##"}, {"##"}});
    const kwstore::MapHeat heat = MakeHeat(plan, {{1, 0, 0, 4}});
    const std::string all = MapSvg(heat);
    EXPECT_EQ(PlanPaths(all).size(), 3u);
    // The option counts floors from 0, whereas captions, JSON and the site's `floor` parameter
    // count from 1. Only index 1 holds a heat cell, so the other two drawings show a plan without
    // heat.
    for (const int32_t floor : {0, 1, 2}) {
        const std::string one = MapSvg(heat, {.floor = floor});
        EXPECT_EQ(PlanPaths(one).size(), 1u);
        EXPECT_NE(one.find(FloorCaption(plan, static_cast<size_t>(floor))), std::string::npos);
        EXPECT_EQ(HeatPaths(one).size(), floor == 1 ? 1u : 0u) << floor;
    }
    EXPECT_EQ(MapSvg(heat, {.floor = 3}), all) << "no such floor: every floor";
}

TEST(PlanThumbnailSvg, FitsItsSizeAndSaysWhenThereIsNoPlan) {
    // The floors have 1, 4 and 2 cells. The fullest is in the middle, so taking simply the first
    // or the last would be noticed.
    const Plan plan = DrawnPlan({{"#.", ".."}, {"##", "##"}, {"#.", "#."}});
    const std::string thumbnail = PlanThumbnailSvg(plan, 48);
    EXPECT_EQ(XmlProblem(thumbnail), "");
    EXPECT_NE(thumbnail.find(" width=\"48\" height=\"48\""), std::string::npos);
    EXPECT_EQ(thumbnail.find(" id="), std::string::npos) << "a page holds many";
    // The floor with the most cells.
    const std::regex path(" d=\"([^\"]*)\"");
    std::smatch found;
    ASSERT_TRUE(std::regex_search(thumbnail, found, path));
    EXPECT_EQ(Covered(PathBoxes(found[1])).size(), 4u);

    const std::string empty = PlanThumbnailSvg(Plan{}, 48);
    EXPECT_EQ(XmlProblem(empty), "");
    EXPECT_NE(empty.find("no plan yet"), std::string::npos);
    EXPECT_LT(empty.size(), 600u);
}

// ---- text and JSON ------------------------------------------------------------------------------

TEST(MapHeatJson, FloorsAndCellsInMapUnitsAddingUpToTheTotal) {
    // Plan cells are 32 units and heat cells 64: the origin (-4, 6) becomes (-128, 192), and the
    // heat cell (5, -1) becomes (320, -64). Width and height stay in plan cells. Both heat cells
    // of the second floor lie off the plan and must be listed all the same.
    const Plan plan = DrawnPlan({{"###", "###"}, {"#..", "#.."}}, -4, 6);
    kwstore::MapHeat heat = MakeHeat(plan, {{0, -2, 3, 4}, {1, 1, 3, 2}, {1, 5, -1, 7}},
                                     kHostileName, kwstore::HeatKind::Deaths);
    const json document = MapHeatJson(heat);
    EXPECT_EQ(document["heat"], "deaths");
    EXPECT_EQ(document["cellUnits"], 64);
    EXPECT_EQ(document["matches"], 5);
    EXPECT_EQ(document["drawn"], 4);
    EXPECT_EQ(document["notDrawn"], 1);
    EXPECT_EQ(document["unplaced"], 2);
    EXPECT_EQ(document["peak"], 7);
    EXPECT_EQ(
        document["floors"],
        json::parse(
            R"([{"floor":1,"zLow":0,"zHigh":128,"originX":-128,"originY":192,"width":3,"height":2},
                              {"floor":2,"zLow":192,"zHigh":320,"originX":-128,"originY":192,"width":3,"height":2}])"));
    EXPECT_EQ(document["cells"], json::parse(R"([{"floor":1,"x":-128,"y":192,"count":4},
                                                 {"floor":2,"x":320,"y":-64,"count":7},
                                                 {"floor":2,"x":64,"y":192,"count":2}])"));
    int64_t sum = 0;
    for (const json& cell : document["cells"])
        sum += cell["count"].get<int64_t>();
    // 4 + 2 + 7 = 13: no cell is dropped for lying beyond the plan, unlike in the drawing.
    EXPECT_EQ(sum, document["total"]);
    // The name as given; its broken bytes become U+FFFD when dumped.
    EXPECT_EQ(document["map"], kHostileName);
    EXPECT_NO_THROW(json::parse(DumpJson(document)));

    heat.plan = Plan{};
    EXPECT_EQ(MapHeatJson(heat)["floors"], json::array());
    EXPECT_TRUE(MapHeatJson(heat)["cells"][0]["floor"].is_null()) << "no floor to name";
}

TEST(FormatMapHeat, SaysWhatIsNotDrawnAndTheBusiestCells) {
    std::vector<kwstore::HeatCell> cells;
    // 37 and 14 have no common factor, so the remainders all differ and the counts are 87 to 100,
    // each once. Without ties the order of the table is settled. Cell 0 has the peak of 100, cell
    // 1 has 100 - 9 = 91.
    for (int32_t i = 0; i < 14; ++i)
        cells.push_back({0, i, -i, 100 - (i * 37) % 14});
    kwstore::MapHeat heat = MakeHeat(DrawnPlan({{"##"}}, 0, 0), cells);
    std::string text = FormatMapHeat(heat);
    EXPECT_NE(text.find("Map harbour: kills"), std::string::npos) << text;
    EXPECT_NE(text.find("1 not drawn: their demo files are gone"), std::string::npos) << text;
    EXPECT_NE(text.find("1: z 0 to 128"), std::string::npos) << text;
    EXPECT_NE(text.find("Total: " + std::to_string(heat.total) + " kills in 14 cells"),
              std::string::npos)
        << text;
    // Ten rows, the busiest first, by their lower corner in map units.
    const std::string table = text.substr(text.find("Busiest cells"));
    std::vector<int64_t> counts;
    // Floor, x, y and count. Since cell i lies at (i, -i), x / 64 gives i back and with it the
    // count the row must show: "1 64 -64 91" for i = 1.
    const std::regex row("\n +1 +(-?[0-9]+) +(-?[0-9]+) +([0-9]+)");
    for (auto it = std::sregex_iterator(table.begin(), table.end(), row);
         it != std::sregex_iterator(); ++it) {
        const int64_t x = std::stoll((*it)[1]);
        EXPECT_EQ(std::stoll((*it)[2]), -x) << "the cell's own corner";
        EXPECT_EQ(std::stoll((*it)[3]), 100 - ((x / 64) * 37) % 14);
        counts.push_back(std::stoll((*it)[3]));
    }
    EXPECT_EQ(counts.size(), 10u) << table;
    EXPECT_TRUE(std::is_sorted(counts.rbegin(), counts.rend())) << table;
    EXPECT_EQ(counts.front(), heat.peak);

    heat.drawn = heat.matches;
    EXPECT_EQ(FormatMapHeat(heat).find("not drawn"), std::string::npos);
}

TEST(MapsJson, EveryMapWithItsMatchesDrawnAndNot) {
    // Name, matches, drawn matches and the latest time in milliseconds since 1970. A map with an
    // empty name is listed like any other, and 7 - 5 gives the 2 not drawn.
    const std::vector<kwstore::ArchiveMap> maps = {{"harbour", 7, 5, 1772397224000}, {"", 1, 1, 0}};
    EXPECT_EQ(MapsJson(maps), json::parse(R"({"total":2,"maps":[
        {"map":"harbour","matches":7,"drawn":5,"notDrawn":2,"latestPlayedAt":"2026-03-01T20:33:44Z"},
        {"map":"","matches":1,"drawn":1,"notDrawn":0,"latestPlayedAt":"1970-01-01T00:00:00Z"}]})"));
    const std::string table = FormatMapsTable(maps);
    EXPECT_NE(table.find("Maps: 2"), std::string::npos) << table;
    EXPECT_TRUE(std::regex_search(table, std::regex("harbour +7 +5 +2026-03-01"))) << table;
}

// ---- the site's pages ---------------------------------------------------------------------------

TEST(MapHref, NamesThatCannotBeAPathGoInTheQuery) {
    // A slash, space, question mark or ampersand can be percent-encoded within a path. Nothing
    // helps "." and "..", which browsers resolve as steps in the path, so that "/map/.." would
    // lead to "/"; an empty name would leave no segment at all.
    for (const auto& [name, href] :
         std::vector<std::pair<std::string, std::string>>{{"harbour", "/map/harbour"},
                                                          {"a/b c?&", "/map/a%2Fb%20c%3F%26"},
                                                          {"", "/map/?name="},
                                                          {".", "/map/?name=."},
                                                          {"..", "/map/?name=.."}})
        EXPECT_EQ(MapHref(name), href) << name;
}

TEST(SiteMapPage, FormKeepsTheRequestAndLinksKeepTheFilters) {
    const Plan plan = DrawnPlan({{"##"}, {"##"}});
    // The only heat cell is on floor index 1, which the request below calls floor 2.
    const kwstore::MapHeat heat = MakeHeat(plan, {{1, 0, 0, 3}}, "..", kwstore::HeatKind::Deaths);
    const SiteFilters filters{.since = "2026-03-01", .map = "elsewhere", .with = "A&B"};
    const std::string page = SiteMapPage(heat, filters,
                                         {{"heat", "deaths"},
                                          {"player", "<Eve>"},
                                          {"team", "2"},
                                          {"means", "1"},
                                          {"minutes", "2-5"},
                                          {"floor", "2"}});
    // A name that cannot be a path: the form sends it as a field.
    EXPECT_NE(page.find("action=\"/map/\""), std::string::npos);
    EXPECT_NE(page.find("<input type=\"hidden\" name=\"name\" value=\"..\">"), std::string::npos);
    // The same value is escaped by where it stands: the player is "&lt;Eve&gt;" in a field but
    // "%3CEve%3E" in a link, and "A&B" is "A&amp;B" or "A%26B". The separators between parameters
    // become "&amp;" since the links are attributes.
    for (const std::string& part :
         {std::string("<option value=\"deaths\" selected>"),
          std::string("<option value=\"2\" selected>Floor 2"), std::string("value=\"&lt;Eve&gt;\""),
          std::string("value=\"2-5\""),
          "<option value=\"" + kettlewick::MeansOfDeathName(1).key + "\" selected>",
          std::string("value=\"A&amp;B\""), std::string("href=\"/maps\">Maps</a>"),
          std::string("1 not drawn: their demo files are gone"), std::string("<svg "),
          // The same heat as JSON, and the other kinds, with every parameter but the map filter.
          std::string("href=\"/api/map/"
                      "?name=..&amp;heat=deaths&amp;player=%3CEve%3E&amp;team=2&amp;means=1&amp;"
                      "minutes=2-5&amp;floor=2&amp;since=2026-03-01&amp;with=A%26B\""),
          std::string("href=\"/map/?name=..&amp;heat=kills&amp;player=%3CEve%3E"),
          std::string("href=\"/map/?name=..&amp;heat=presence&amp;")})
        EXPECT_NE(page.find(part), std::string::npos) << part;
    EXPECT_EQ(page.find("name=\"map\""), std::string::npos) << "a map's page has no map filter";
    EXPECT_EQ(page.find("elsewhere"), std::string::npos);
    // Floor 2 alone is drawn.
    EXPECT_EQ(PlanPaths(page).size(), 1u);
}

TEST(SiteMapsPage, EachMapLinkedWithItsPlan) {
    const Plan drawn = DrawnPlan({{"#"}});
    // Named and kept outside the lambda, which returns a reference: both plans have to outlive the
    // call that builds the page.
    const Plan none;
    const std::vector<kwstore::ArchiveMap> maps = {{"harbour", 3, 2, 0}, {"<x>", 1, 0, 0}};
    const std::string page = SiteMapsPage(
        maps,
        [&](const std::string& map) -> const Plan& { return map == "harbour" ? drawn : none; },
        SiteFilters{.map = "harbour", .server = "eu"});
    // The closing quote is part of the search, so the server filter must be the only one carried
    // over; the map filter is dropped from the links.
    EXPECT_EQ(Count(page, "href=\"/map/harbour?server=eu\""), 2u) << "the plan and the name";
    EXPECT_EQ(Count(page, "href=\"/map/%3Cx%3E?server=eu\""), 2u);
    EXPECT_NE(page.find("&lt;x&gt;</a>"), std::string::npos);
    // A map without a plan gets its thumbnail too, with the notice in place of a drawing.
    EXPECT_EQ(Count(page, "class=\"plan-thumb\""), 2u);
    EXPECT_NE(page.find("no plan yet"), std::string::npos);
    EXPECT_EQ(page.find("name=\"map\""), std::string::npos);
}

TEST(SitePlayerPage, LinksWhereHeKillsAndDiesOnHisMostPlayedMap) {
    kwstore::Profile profile;
    profile.name = "Eve&Co";
    // "zeta" and "beta" tie at 4 demos. The links must go to "beta", so the name decides a tie and
    // not the order of the rows, and the filter on "alpha" neither picks the map nor shows up in
    // the links.
    for (const auto& [map, demos] :
         std::vector<std::pair<std::string, int64_t>>{{"zeta", 4}, {"beta", 4}, {"alpha", 2}}) {
        kwstore::MapRow row;
        row.map = map;
        row.totals.demos = demos;
        profile.maps.push_back(row);
    }
    const std::string page =
        SitePlayerPage(profile, SiteFilters{.until = "2026-04-01", .map = "alpha"});
    EXPECT_NE(
        page.find(
            "Where he <a "
            "href=\"/map/beta?heat=kills&amp;player=Eve%26Co&amp;until=2026-04-01\">kills</a>"
            " / <a "
            "href=\"/map/beta?heat=deaths&amp;player=Eve%26Co&amp;until=2026-04-01\">dies</a> on "
            "<a href=\"/map/beta?until=2026-04-01\">beta</a>"),
        std::string::npos);
    // A player without maps has no most played one, so the whole sentence is left out.
    profile.maps.clear();
    EXPECT_EQ(SitePlayerPage(profile, {}).find("Where he"), std::string::npos);
}

TEST(SiteMatchPage, LinksTheMapsPage) {
    kwstore::StoredMatch stored;
    // The space is encoded in the link and left as it is in the visible text.
    stored.map = "a b";
    EXPECT_NE(SiteMatchPage(stored, "").find("<a href=\"/map/a%20b\">a b</a>"), std::string::npos);
}

}  // namespace
}  // namespace kwstats::test
