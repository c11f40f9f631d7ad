// Expected output texts, written out by hand from the report's fixed layout so that tests
// can compare whole runs byte for byte without going through the code they check.

#ifndef KETTLEWICK_TESTS_SUPPORT_REPORT_TEXT_H_
#define KETTLEWICK_TESTS_SUPPORT_REPORT_TEXT_H_

#include <string>
#include <string_view>

namespace kw::test {

// What `error` prints for a message (which may carry its own newline).
inline std::string ErrorText(std::string_view message) {
    return "ERROR: " + std::string(message) + "\n";
}

// The server and modification lines that open the report.
inline std::string ReportHead(std::string_view host, std::string_view gamename,
                              std::string_view modVersion) {
    return "\nServer: " + std::string(host) + "\nMod:    " + std::string(gamename) + " " +
           std::string(modVersion) + "\n";
}

// The block header line without its surrounding empty lines. A negative client number
// stands for a player who has left. Lines shorter than 79 characters are filled with
// dashes up to 79.
inline std::string BlockHeaderLine(int slot, int clientNum, std::string_view name) {
    std::string line = "--- id:" + std::to_string(slot);
    if (clientNum >= 0) line += "-" + std::to_string(clientNum);
    line += " " + std::string(name) + " ";
    line += std::string(clientNum >= 0 ? 17 : 20, '-');
    if (line.size() < 79) line.append(79 - line.size(), '-');
    return line;
}

// A whole player block for a player who dealt and took no damage and fired no shot.
inline std::string NoDamageBlock(int slot, int clientNum, std::string_view name, int kills = 0,
                                 int deaths = 0, int selfkills = 0) {
    const std::string zeroRow = "\t0\t0\t\t\t\n";
    std::string text = "\n" + BlockHeaderLine(slot, clientNum, name) + "\n\n";
    text += "TYPE          \tGIVEN\tRCVD\tGV/RCV\t% TOT.\tSKILL FACTOR\n";
    text += "1on1:         " + zeroRow;
    text += "back/side:    " + zeroRow;
    text += "crossfire:    " + zeroRow;
    text += "  2vs1:       " + zeroRow;
    text += "  1vs2:       " + zeroRow;
    text += "\ntotal damage: " + zeroRow;
    text += "under fire:   " + zeroRow;
    text += "\n";
    text += "              \tacc\theadacc\thits/hs\tHP/sec\tseconds\tshoots\thits\theads\n";
    text += "overall acc.: \n";
    text += "1on1 acc.:    \n";
    text += "underfire acc:\n";
    text += "\nKills: " + std::to_string(kills) + "\n";
    text += "Deaths: " + std::to_string(deaths) + "\n";
    text += "Selfkills: " + std::to_string(selfkills) + "\n";
    return text;
}

}  // namespace kw::test

#endif  // KETTLEWICK_TESTS_SUPPORT_REPORT_TEXT_H_
