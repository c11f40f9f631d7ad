// Small building blocks shared by the parsing, registry and report tests.

#ifndef KETTLEWICK_TESTS_SUPPORT_MATCH_FIXTURES_H_
#define KETTLEWICK_TESTS_SUPPORT_MATCH_FIXTURES_H_

#include <cstdint>

#include "msg/entity_state.h"
#include "support/demo_writer.h"

namespace kw::test {

// Server info string of an etpro server; the report opens with ReportHead(kEtproHost,
// "etpro", kEtproVersion).
inline constexpr const char* kEtproInfo =
    "\\sv_hostname\\Arena\\gamename\\etpro\\mod_version\\3.2.6";
inline constexpr const char* kEtproHost = "Arena";
inline constexpr const char* kEtproVersion = "3.2.6";

// A reader counts the byte after the last bit it read as read, so a message whose last bit
// closes a byte reads as running past its end. Like a real server's message, a padded
// one holds a spare byte in that case.
inline MessageBuilder Padded(MessageBuilder& message) {
    if (message.writer().bitCount() % 8 == 0) message.writer().RawBit(0);
    return message;
}

// The end opcode, then the padding above.
inline MessageBuilder Ended(MessageBuilder& message) {
    return Padded(message.End());
}

// An etpro obituary event entity: `attacker` killed `victim` (client numbers).
inline EntityState EtproObituary(int32_t number, int32_t attacker, int32_t victim) {
    EntityState e{};
    e.number = number;
    e.eType = 61 + 70;
    e.time = victim;
    e.time2 = attacker;
    e.eFlags = 1;  // means of death
    return e;
}

}  // namespace kw::test

#endif  // KETTLEWICK_TESTS_SUPPORT_MATCH_FIXTURES_H_
