// The site's pages, drawn on the server from the archive's answers: the latest matches and
// the best players, the match list, the leaderboard, a player's profile, two players
// against each other, the maps and a map's heatmap. They look like the report page (its
// style sheet and script) but need no script: sorting and paging are links, filters a GET
// form.
//
// Every text is escaped; every name in a URL is percent-encoded, and a name that a browser
// or proxy would change in a path ("", ".", "..") goes in the query instead. Files are named
// publicly (writers/naming.h): a page never shows a folder of the server.

#ifndef KETTLEWICK_WRITERS_SITE_PAGES_H_
#define KETTLEWICK_WRITERS_SITE_PAGES_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <kettlewick.h>

#include "store/archive.h"
#include "writers/html_report.h"

namespace kwstats {

// The filters as the request gave them: they fill the form and are kept in links.
struct SiteFilters {
    std::string since{}, until{}, map{}, server{}, mod{}, with{};
};

// What the leaderboard page was asked for, kept in its links.
struct LeaderboardView {
    std::string sort = "name";
    bool ascending = false;
    int64_t minDemos = 1;
};

// Rows of a list page.
inline constexpr int64_t kSitePageRows = 50;
// Rows of each list on the front page.
inline constexpr int64_t kSiteFrontRows = 10;

// The policy of the site's pages: the report page's, except that a form may be sent to the
// site itself (the filters); with `uploadScript`, the front page's upload script may run
// too and send requests to the site (to no other origin).
std::string SiteContentSecurityPolicy(bool uploadScript = false);

// Every byte but A-Z a-z 0-9 - . _ ~ as %XX.
std::string PercentEncoded(std::string_view text);
// The address of a player's page, of two players' page and of a map's page.
std::string PlayerHref(const std::string& name);
std::string VersusHref(const std::string& a, const std::string& b);
std::string MapHref(const std::string& name);

// The latest matches and the best rated players (docs/ratings.md); with `uploads`, the upload form
// first (shown by its script; without script the page says how else to upload).
std::string SiteFrontPage(const kwstore::MatchList& latest, const kwstore::Leaderboard& top,
                          bool uploads);
// A match's page, titled by its date, map and server: what the report page draws for its
// demo, or, when it did not play, the engine's error; a link to `downloadHref` unless it
// is empty; its replay as `replay` says (after the error too, when it names an address).
// `rated`: the match's place in the ratings (null when it rated nobody), whose changes
// the page lists.
std::string SiteMatchPage(const kwstore::StoredMatch& stored, const std::string& downloadHref,
                          const ReplaySource& replay = {},
                          const kwstore::RatedMatch* rated = nullptr);
// A page that says why the request cannot be answered (its `status`).
std::string SiteErrorPage(int status, const std::string& reason);
std::string SiteMatchesPage(const kwstore::MatchList& list, const kwstore::Page& page,
                            const SiteFilters& filters);
std::string SitePlayersPage(const kwstore::Leaderboard& board, const kwstore::Page& page,
                            const SiteFilters& filters, const LeaderboardView& view);
std::string SitePlayerPage(const kwstore::Profile& profile, const SiteFilters& filters);
std::string SiteVersusPage(const kwstore::Versus& versus, const kwstore::Page& page,
                           const SiteFilters& filters);

// The maps, each with a thumbnail of its plan (`planOf` gives a map's), its matches and how
// many of them are drawn. The filters' map is not one of this page's.
std::string SiteMapsPage(const std::vector<kwstore::ArchiveMap>& maps,
                         const std::function<const Plan&(const std::string& map)>& planOf,
                         const SiteFilters& filters);
// A map's plan and heatmap (writers/map_svg.h) under the form of the heat's filters and the
// archive's, with the matches drawn and not, and links to the other kinds of heat and to
// the same heat as JSON (/api/map/...). `heatQuery`: the request's parameters named in
// kwstore::kHeatFilterNames, as given (the first of a name counts); its floor, when the
// plan has it, is the floor drawn.
std::string SiteMapPage(const kwstore::MapHeat& heat, const SiteFilters& filters,
                        const std::vector<std::pair<std::string, std::string>>& heatQuery);

}  // namespace kwstats

#endif  // KETTLEWICK_WRITERS_SITE_PAGES_H_
