/*
 * Reduces paths to base names by plain text search. FileName handles one path, while ErrorText
 * goes over a message twice: first for the known path, then for whatever path follows the fixed
 * wordings.
 */
#include "writers/naming.h"

#include <algorithm>

namespace kwstats {

namespace {

std::string_view BaseName(std::string_view path) {
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// What precedes a path in the messages that name one; the path runs to the line's last
// ": " (the reason) or to its end.
constexpr std::string_view kBeforePath[] = {"couldn't open ", "couldn't read "};

}  // namespace

std::string FileName(std::string_view path, Naming naming) {
    return std::string(naming == Naming::Public ? BaseName(path) : path);
}

std::string ErrorText(std::string_view error, std::string_view path, Naming naming) {
    std::string text(error);
    if (naming == Naming::AsGiven) return text;
    if (path.find('/') != std::string_view::npos) {
        const std::string_view base = BaseName(path);
        // The search resumes after the inserted base name, so the loop moves forward and never
        // rescans what it has just written.
        for (size_t at = text.find(path); at != std::string::npos;
             at = text.find(path, at + base.size()))
            text.replace(at, path.size(), base);
    }
    for (const std::string_view before : kBeforePath) {
        for (size_t at = text.find(before); at != std::string::npos;
             at = text.find(before, at + 1)) {
            const size_t start = at + before.size();
            const size_t lineEnd = std::min(text.find('\n', start), text.size());
            const size_t reason = text.rfind(": ", lineEnd);
            // A ": " at or before the path's start belongs to earlier words, so the path then runs
            // to the line's end. With a reason, "couldn't read /srv/a.dm: bad header" becomes
            // "couldn't read a.dm: bad header".
            const size_t end = reason != std::string::npos && reason > start ? reason : lineEnd;
            const std::string base(BaseName(std::string_view(text).substr(start, end - start)));
            text.replace(start, end - start, base);
        }
    }
    return text;
}

}  // namespace kwstats
