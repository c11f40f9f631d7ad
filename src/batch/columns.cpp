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

__extension__ typedef __int128 Wide;  // holds the product of two int64_t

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

int CompareFractions(const Fraction& x, const Fraction& y) {
    const Wide left = static_cast<Wide>(x.numerator) * y.denominator;
    const Wide right = static_cast<Wide>(y.numerator) * x.denominator;
    return left < right ? -1 : left > right ? 1 : 0;
}

}  // namespace kwstats
