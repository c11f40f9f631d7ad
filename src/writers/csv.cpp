/*
 * Turns text into single CSV cells, with CsvTextCell handing its result to CsvQuoted for the
 * quoting.
 */
#include "writers/csv.h"

namespace kwstats {

std::string CsvQuoted(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

std::string CsvTextCell(std::string_view text) {
    const bool formula =
        !text.empty() && (text.front() == '=' || text.front() == '+' || text.front() == '-' ||
                          text.front() == '@' || text.front() == '\t' || text.front() == '\r');
    // The apostrophe goes in before quoting and so lands inside the quotes: =A,B becomes "'=A,B".
    return CsvQuoted(formula ? "'" + std::string(text) : std::string(text));
}

}  // namespace kwstats
