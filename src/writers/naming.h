// How the writers name a demo's file. The command line names it as it was given: its user
// chose the path. The site names it publicly, so that no page and no answer tells where
// files live on the server: a file by its base name (the part after the last '/'), and a
// path inside an error text cut to its base name.

#ifndef KETTLEWICK_WRITERS_NAMING_H_
#define KETTLEWICK_WRITERS_NAMING_H_

#include <string>
#include <string_view>

namespace kwstats {

enum class Naming {
    AsGiven,  // the command line
    Public,   // the site
};

// `path` as `naming` shows it.
std::string FileName(std::string_view path, Naming naming);

// An error text of the demo at `path` as `naming` shows it. Publicly, `path` is cut to its
// base name wherever it stands, and so is the path of every "couldn't open PATH" and
// "couldn't read PATH: REASON" (the engine's and the indexer's words), which may name
// another path of the same bytes.
std::string ErrorText(std::string_view error, std::string_view path, Naming naming);

}  // namespace kwstats

#endif  // KETTLEWICK_WRITERS_NAMING_H_
