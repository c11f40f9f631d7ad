// What the C++20 code of the project uses and the libc++ of Debian's Emscripten (13)
// lacks, included before every source of the WebAssembly build: std::bit_cast, and
// std::to_chars of a float in its shortest form.
#pragma once

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#if !defined(__cpp_lib_bit_cast)
namespace std {
template <class To, class From>
    requires(sizeof(To) == sizeof(From))
constexpr To bit_cast(const From& from) noexcept {
    return __builtin_bit_cast(To, from);
}
}  // namespace std
#endif

#if _LIBCPP_VERSION < 14000
namespace std {
// The shortest decimal that reads back as `value` (of those, the nearest to it), written
// in fixed or scientific notation, whichever is shorter, as the standard's to_chars does.
inline to_chars_result to_chars(char* first, char* last, float value) {
    std::string text;
    if (!std::isfinite(value) || value == 0.0f) {
        text = std::isnan(value) ? "nan" : std::isinf(value) ? "inf" : "0";
        if (std::signbit(value)) text.insert(0, "-");
    } else {
        std::string digits;
        int exponent = 0;  // of the first digit
        for (int count = 1; count <= 9 && digits.empty(); ++count) {
            char rounded[32];
            std::snprintf(rounded, sizeof rounded, "%.*e", count - 1, static_cast<double>(std::fabs(value)));
            char* mark = std::strchr(rounded, 'e');
            const int roundedExponent = std::atoi(mark + 1);
            std::string mantissa(rounded, mark);
            mantissa.erase(std::remove(mantissa.begin(), mantissa.end(), '.'), mantissa.end());
            const long long middle = std::atoll(mantissa.c_str());
            double nearest = 0.0;
            for (long long candidate = middle - 1; candidate <= middle + 1; ++candidate) {
                if (candidate <= 0) continue;
                const std::string written = std::to_string(candidate) + "e" +
                                            std::to_string(roundedExponent - (count - 1));
                if (std::strtof(written.c_str(), nullptr) != std::fabs(value)) continue;
                const double distance = std::fabs(std::strtod(written.c_str(), nullptr) -
                                                  static_cast<double>(std::fabs(value)));
                if (!digits.empty() && distance >= nearest) continue;
                nearest = distance;
                digits = std::to_string(candidate);
                exponent = roundedExponent - (count - 1) + static_cast<int>(digits.size()) - 1;
            }
        }
        while (digits.size() > 1 && digits.back() == '0')
            digits.pop_back();
        std::string scientific = digits.substr(0, 1);
        if (digits.size() > 1) scientific += "." + digits.substr(1);
        char power[16];
        std::snprintf(power, sizeof power, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
        scientific += power;
        const int length = static_cast<int>(digits.size());
        std::string fixed;
        if (exponent >= length - 1) {
            fixed = digits + std::string(static_cast<size_t>(exponent - length + 1), '0');
        } else if (exponent >= 0) {
            fixed = digits.substr(0, static_cast<size_t>(exponent) + 1) + "." +
                    digits.substr(static_cast<size_t>(exponent) + 1);
        } else {
            fixed = "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
        }
        text = fixed.size() <= scientific.size() ? fixed : scientific;
        if (value < 0.0f) text.insert(0, "-");
    }
    if (static_cast<size_t>(last - first) < text.size()) return {last, errc::value_too_large};
    std::memcpy(first, text.data(), text.size());
    return {first + text.size(), errc{}};
}
}  // namespace std
#endif
