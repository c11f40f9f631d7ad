// CSV cells (RFC 4180), shared by every writer of CSV. No dependency beyond the standard
// library: the 32-bit build's track printer compiles it too.

#ifndef KETTLEWICK_WRITERS_CSV_H_
#define KETTLEWICK_WRITERS_CSV_H_

#include <string>
#include <string_view>

namespace kwstats {

// The text quoted where it holds a comma, a quote or a line end.
std::string CsvQuoted(std::string_view text);

// A CSV cell: the text quoted per RFC 4180 where needed, with a leading apostrophe when it
// begins with a character that makes spreadsheets read it as a formula.
std::string CsvTextCell(std::string_view text);

}  // namespace kwstats

#endif  // KETTLEWICK_WRITERS_CSV_H_
