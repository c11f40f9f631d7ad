#include "batch/columns.h"

#include <cmath>

namespace kwstats {

namespace {

int64_t OperandValue(const Operand& operand, const PlayerTotals& totals) {
    switch (operand.kind) {
        case Operand::Kind::Sum:
            return totals.sums[static_cast<size_t>(operand.value)];
        case Operand::Kind::Demos:
            return totals.demos;
        case Operand::Kind::Constant:
            return operand.value;
        case Operand::Kind::RatingMicros:
            return totals.rating ? std::llround(*totals.rating * 1e6) : 0;
        case Operand::Kind::RatingScale:
            return totals.rating ? 1000000 : 0;
    }
    return 0;
}

struct FloorQuotient {
    int64_t quotient;
    int64_t remainder;  // 0 <= remainder < d
};

// n = quotient d + remainder, for d > 0; nothing overflows (a quotient below the truncated
// one needs d >= 2, so that the truncated one is far from INT64_MIN).
FloorQuotient FloorDivide(int64_t n, int64_t d) {
    FloorQuotient result{n / d, n % d};
    if (result.remainder < 0) {
        --result.quotient;
        result.remainder += d;
    }
    return result;
}

}  // namespace

Fraction ColumnValue(const Column& column, const PlayerTotals& totals) {
    return {OperandValue(column.numerator, totals), OperandValue(column.denominator, totals)};
}

std::optional<size_t> ColumnOfSortWord(std::string_view word) {
    for (size_t i = 0; i < kColumns.size(); ++i)
        if (kColumns[i].sortWord != nullptr && word == kColumns[i].sortWord) return i;
    return std::nullopt;
}

std::string SortWords() {
    std::string words;
    for (const Column& column : kColumns)
        if (column.sortWord != nullptr)
            words += std::string(words.empty() ? "" : ", ") + column.sortWord;
    return words;
}

// The continued fractions of both, term by term: the first term that differs decides, and
// each term after the first compares the other way round (a larger denominator is a smaller
// fraction). The denominators fall as in Euclid's algorithm, so this ends.
int CompareFractions(int64_t aNum, int64_t aDen, int64_t bNum, int64_t bDen) {
    int sign = 1;
    for (;;) {
        const FloorQuotient a = FloorDivide(aNum, aDen);
        const FloorQuotient b = FloorDivide(bNum, bDen);
        if (a.quotient != b.quotient) return a.quotient < b.quotient ? -sign : sign;
        if (a.remainder == 0 || b.remainder == 0) {
            if (a.remainder == b.remainder) return 0;
            return a.remainder == 0 ? -sign : sign;
        }
        // a.remainder / aDen against b.remainder / bDen, both in (0, 1): their reciprocals.
        aNum = aDen;
        aDen = a.remainder;
        bNum = bDen;
        bDen = b.remainder;
        sign = -sign;
    }
}

int CompareFractions(const Fraction& x, const Fraction& y) {
    return CompareFractions(x.numerator, x.denominator, y.numerator, y.denominator);
}

}  // namespace kwstats
