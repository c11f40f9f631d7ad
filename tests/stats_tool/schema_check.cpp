/*
 * Walks a JSON value and a schema side by side and collects a message for each mismatch. A fault
 * in the schema itself throws std::invalid_argument, while a fault in the value is only appended
 * to the list, so one run can report several. The recursion passes the root schema along
 * unchanged, because references are looked up there, and all levels share one output list except
 * the trial runs for oneOf.
 */
#include "stats_tool/schema_check.h"

#include <fstream>
#include <set>
#include <stdexcept>

namespace kwstats::test {

namespace {

using nlohmann::json;

const std::set<std::string> kAnnotations = {"$schema", "$id", "title", "description", "$defs"};
const std::set<std::string> kKeywords = {
    "$ref",  "type", "properties", "required", "additionalProperties",
    "items", "enum", "const",      "oneOf",    "minimum"};

// "integer" goes by how the number was parsed: 3 passes but 3.0 does not, while "number" takes
// both.
bool HasType(const json& value, const std::string& type) {
    if (type == "null") return value.is_null();
    if (type == "boolean") return value.is_boolean();
    if (type == "integer") return value.is_number_integer();
    if (type == "number") return value.is_number();
    if (type == "string") return value.is_string();
    if (type == "array") return value.is_array();
    if (type == "object") return value.is_object();
    throw std::invalid_argument("unknown type in schema: " + type);
}

// `where` grows with the descent from "$": member rows, then element 0, then member name gives
// "$.rows[0].name".
void Check(const json& root, const json& schema, const json& value, const std::string& where,
           std::vector<std::string>& out) {
    if (!schema.is_object()) throw std::invalid_argument(where + ": schema is not an object");
    for (const auto& [keyword, argument] : schema.items()) {
        if (kAnnotations.count(keyword) == 0 && kKeywords.count(keyword) == 0)
            throw std::invalid_argument(where + ": unsupported schema keyword " + keyword);
    }
    // Keywords beside a $ref still apply, since the checks below run after the referenced schema
    // has added its violations.
    if (schema.contains("$ref")) {
        const std::string ref = schema["$ref"];
        const std::string prefix = "#/$defs/";
        // rfind from position 0 is a starts-with test; "#/$defs/row" then leaves "row" as the key
        // to look up.
        if (ref.rfind(prefix, 0) != 0 || !root["$defs"].contains(ref.substr(prefix.size())))
            throw std::invalid_argument(where + ": unresolved $ref " + ref);
        Check(root, root["$defs"][ref.substr(prefix.size())], value, where, out);
    }
    if (schema.contains("type")) {
        const json& type = schema["type"];
        bool matches = false;
        if (type.is_string()) {
            matches = HasType(value, type);
        } else {
            for (const json& one : type)
                matches = matches || HasType(value, one);
        }
        if (!matches) {
            out.push_back(where + ": expected type " + type.dump() + ", got " + value.dump());
            // A value of the wrong type gets this one message from here, without follow-ups from
            // enum, minimum or oneOf.
            return;
        }
    }
    if (schema.contains("const") && value != schema["const"])
        out.push_back(where + ": expected " + schema["const"].dump() + ", got " + value.dump());
    if (schema.contains("enum")) {
        bool listed = false;
        for (const json& allowed : schema["enum"])
            listed = listed || value == allowed;
        if (!listed) out.push_back(where + ": " + value.dump() + " is not one of the enum");
    }
    // The bound is inclusive: with minimum 0, 0 passes and -1 is reported. Values that are not
    // numbers skip the test.
    if (schema.contains("minimum") && value.is_number() &&
        value.get<double>() < schema["minimum"].get<double>())
        out.push_back(where + ": " + value.dump() + " is below the minimum");
    if (value.is_object()) {
        const json properties = schema.value("properties", json::object());
        for (const json& key : schema.value("required", json::array())) {
            if (!value.contains(key.get<std::string>()))
                out.push_back(where + ": required property " + key.dump() + " is missing");
        }
        // A member that properties does not list is reported only under additionalProperties
        // false; otherwise it passes unchecked.
        for (const auto& [key, member] : value.items()) {
            if (properties.contains(key)) {
                Check(root, properties[key], member, where + "." + key, out);
            } else if (schema.contains("additionalProperties") &&
                       schema["additionalProperties"] == false) {
                out.push_back(where + ": property \"" + key + "\" is not in the schema");
            }
        }
    }
    if (value.is_array() && schema.contains("items")) {
        for (size_t i = 0; i < value.size(); ++i)
            Check(root, schema["items"], value[i], where + "[" + std::to_string(i) + "]", out);
    }
    if (schema.contains("oneOf")) {
        size_t matching = 0;
        std::string reasons;
        for (const json& alternative : schema["oneOf"]) {
            // Each alternative gets its own list, so the failures of those that do not match stay
            // out of `out`.
            std::vector<std::string> violations;
            Check(root, alternative, value, where, violations);
            if (violations.empty()) {
                ++matching;
            } else {
                // Only the first violation of each failed alternative is kept, to explain the
                // message below.
                reasons += " [" + violations.front() + "]";
            }
        }
        // Two matches fail as none does: 5 against the alternatives integer and number counts 2
        // and is reported.
        if (matching != 1)
            out.push_back(where + ": matches " + std::to_string(matching) +
                          " alternatives of oneOf instead of one:" + reasons);
    }
}

}  // namespace

std::vector<std::string> SchemaViolations(const json& root, const json& schema, const json& value) {
    std::vector<std::string> violations;
    Check(root, schema, value, "$", violations);
    return violations;
}

json LoadProgramSchema() {
    std::ifstream in(KW_SOURCE_DIR "/docs/kettlewick-stats.schema.json");
    if (!in) throw std::runtime_error("cannot open the schema file");
    // Malformed JSON makes parse throw, so a caller never gets a partial schema.
    return json::parse(in);
}

}  // namespace kwstats::test
