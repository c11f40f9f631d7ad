// A validator for the part of JSON Schema that docs/kettlewick-stats.schema.json uses:
// $ref to "#/$defs/NAME", type (one or a list), properties, required,
// additionalProperties false, items, enum, const, oneOf, minimum, and the annotations
// $schema, $id, title and description. A schema using any other keyword is rejected, so
// the schema file cannot grow a rule that the tests silently skip.

#ifndef KETTLEWICK_TESTS_STATS_TOOL_SCHEMA_CHECK_H_
#define KETTLEWICK_TESTS_STATS_TOOL_SCHEMA_CHECK_H_

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace kwstats::test {

// Every violation of `schema` (whose $defs `root` holds) by `value`, each naming where
// it is; empty when the value is valid.
std::vector<std::string> SchemaViolations(const nlohmann::json& root, const nlohmann::json& schema,
                                          const nlohmann::json& value);

// The schema file of the program.
nlohmann::json LoadProgramSchema();

}  // namespace kwstats::test

#endif  // KETTLEWICK_TESTS_STATS_TOOL_SCHEMA_CHECK_H_
