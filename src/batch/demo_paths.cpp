/*
 * Turns command-line arguments into one sorted list of demo paths. An argument that is a directory
 * is walked recursively, with names tested before files are accepted; other arguments go straight
 * into the list unchecked. The walk adds to one shared result, where unreadable directories become
 * failures without stopping the rest.
 */
#include "batch/demo_paths.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "batch/run.h"

namespace kwstats {

namespace {

namespace fs = std::filesystem;

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The length check keeps the subtraction below from wrapping around when the text is shorter than
// the suffix.
bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) return false;
    const std::string_view tail = text.substr(text.size() - suffix.size());
    return std::equal(tail.begin(), tail.end(), suffix.begin(),
                      [](char a, char b) { return Lower(a) == Lower(b); });
}

void SearchDirectory(const fs::path& directory, DemoPaths& found) {
    std::error_code error;
    fs::directory_iterator entries(directory, error);
    if (error) {
        found.failures.push_back(Failure{directory.string(), error.message()});
        return;
    }
    std::vector<fs::path> subdirectories;
    for (; entries != fs::directory_iterator(); entries.increment(error)) {
        if (error) break;
        const fs::directory_entry& entry = *entries;
        std::error_code statusError;
        // is_directory follows links, so links are ruled out first; otherwise a link to a parent
        // could make the recursion loop.
        if (entry.is_symlink(statusError) == false && entry.is_directory(statusError)) {
            subdirectories.push_back(entry.path());
        } else if (IsDemoFileName(entry.path().filename().string()) &&
                   entry.is_regular_file(statusError)) {
            found.demos.push_back(entry.path().string());
        }
    }
    // A failed increment also ends the loop; demos found before it stay in the list.
    if (error) found.failures.push_back(Failure{directory.string(), error.message()});
    for (const fs::path& subdirectory : subdirectories)
        SearchDirectory(subdirectory, found);
}

}  // namespace

bool IsDemoFileName(std::string_view fileName) {
    if (EndsWithNoCase(fileName, ".dem")) return fileName.size() > 4;
    // For "match.dm_84" this gives 11 - 9 = 2. An all-digit name finds npos, and npos + 1 wraps to
    // 0, so every character counts.
    const size_t digits =
        fileName.size() - std::min(fileName.size(), fileName.find_last_not_of("0123456789") + 1);
    if (digits == 0 || fileName.size() <= digits + 4) return false;
    return EndsWithNoCase(fileName.substr(0, fileName.size() - digits), ".dm_");
}

DemoPaths CollectDemoPaths(const std::vector<std::string>& arguments) {
    DemoPaths found;
    for (const std::string& argument : arguments) {
        std::error_code error;
        // "-" is standard input, even where a directory of that name exists (./- names it).
        if (argument != kStandardInput && fs::is_directory(argument, error)) {
            SearchDirectory(argument, found);
        } else {
            found.demos.push_back(argument);
        }
    }
    std::sort(found.demos.begin(), found.demos.end());
    // unique drops only adjacent equals, hence the sort first. Paths compare as text, so "a.dem"
    // and "./a.dem" both stay.
    found.demos.erase(std::unique(found.demos.begin(), found.demos.end()), found.demos.end());
    return found;
}

}  // namespace kwstats
