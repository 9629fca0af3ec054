/*
 * Turns typed text into the nearest float by exact integer arithmetic, so that rounding happens
 * once, at the very end. parse_size_text takes off the sign and tries the special words; otherwise
 * read_decimal splits the text into digits and a power of ten. decimal_value settles zero and
 * values far out of range, and writes the rest as a fraction of two BigUint numbers, which
 * round_quotient divides and rounds.
 */
#include "controller_ui/widgets/size_text.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace skyloom {
namespace {

// An unsigned integer of any size, 32 bits a limb, least significant first,
// without leading zero limbs: all the exact arithmetic the rounding needs.
class BigUint {
  public:
    // Sets this to this * factor + add. The 64-bit step cannot overflow, as (2^32 - 1)^2 + (2^32 -
    // 1) is below 2^64. Zero has no limbs, so only the carry is stored: adding 7 gives one limb,
    // adding 0 none. A factor of 0 would leave zero limbs behind; the callers pass 1 or 10.
    void multiply_add(std::uint32_t factor, std::uint32_t add) {
        std::uint64_t carry = add;
        for (std::uint32_t& limb : limbs_) {
            const std::uint64_t v = std::uint64_t{limb} * factor + carry;
            limb = static_cast<std::uint32_t>(v);
            carry = v >> 32;
        }
        if (carry != 0) {
            limbs_.push_back(static_cast<std::uint32_t>(carry));
        }
    }
    // `bits` must not be negative. A shift by 35 moves the bits by 3 and then inserts one zero
    // limb at the low end; on a zero value that limb would break the rule against leading zeros.
    void shift_left(int bits) {
        const auto words = static_cast<std::size_t>(bits / 32);
        const int rest = bits % 32;
        // With rest 0 the loop would shift a 32-bit limb by 32, which is undefined.
        if (rest != 0) {
            std::uint32_t carry = 0;
            for (std::uint32_t& limb : limbs_) {
                const std::uint32_t next = limb >> (32 - rest);
                limb = (limb << rest) | carry;
                carry = next;
            }
            if (carry != 0) {
                limbs_.push_back(carry);
            }
        }
        limbs_.insert(limbs_.begin(), words, 0);
    }
    int bit_length() const {
        if (limbs_.empty()) {
            return 0;
        }
        return static_cast<int>(limbs_.size() - 1) * 32 +
               static_cast<int>(std::bit_width(limbs_.back()));
    }
    bool is_zero() const { return limbs_.empty(); }

    // Returns -1, 0 or 1. The limb count may decide alone only because there are no leading zero
    // limbs.
    friend int compare(const BigUint& a, const BigUint& b) {
        if (a.limbs_.size() != b.limbs_.size()) {
            return a.limbs_.size() < b.limbs_.size() ? -1 : 1;
        }
        for (std::size_t i = a.limbs_.size(); i-- > 0;) {
            if (a.limbs_[i] != b.limbs_[i]) {
                return a.limbs_[i] < b.limbs_[i] ? -1 : 1;
            }
        }
        return 0;
    }
    /// this -= b, where b <= this.
    void subtract(const BigUint& b) {
        std::int64_t borrow = 0;
        for (std::size_t i = 0; i < limbs_.size(); ++i) {
            // The lowest possible value is 0 - 1 - (2^32 - 1) = -2^32, so adding 2^32 once brings
            // the limb back into range.
            std::int64_t v = std::int64_t{limbs_[i]} - borrow -
                             (i < b.limbs_.size() ? std::int64_t{b.limbs_[i]} : 0);
            borrow = v < 0 ? 1 : 0;
            limbs_[i] = static_cast<std::uint32_t>(v + (borrow << 32));
        }
        // Drops the limbs that became zero, as compare, bit_length and is_zero rely on the top
        // limb being non-zero.
        while (!limbs_.empty() && limbs_.back() == 0) {
            limbs_.pop_back();
        }
    }

  private:
    std::vector<std::uint32_t> limbs_;
};

BigUint shifted(BigUint v, int bits) {
    v.shift_left(bits);
    return v;
}

// num / den correctly rounded to f32 (ties to even), both positive.
float round_quotient(BigUint num, BigUint den) {
    // floor(log2(num / den)).
    int log2 = num.bit_length() - den.bit_length();
    // The bit lengths give the logarithm exactly or one too high. For 4/3 they give 3 - 2 = 1, but
    // 4 is less than 3 * 2, so it becomes 0.
    if (compare(log2 >= 0 ? num : shifted(num, -log2), log2 >= 0 ? shifted(den, log2) : den) < 0) {
        --log2;
    }
    // 24 significant bits, or the subnormals' fixed quantum 2^-149.
    const int scale = std::min(23 - log2, 149);
    // Scales the fraction by 2^scale so that its integer part is the significand. A negative
    // scale, for values from 2^24 up, goes to the denominator instead. For 1/10 log2 is -4 and
    // scale 27, which gives the integer part 13421772.
    if (scale >= 0) {
        num.shift_left(scale);
    } else {
        den.shift_left(-scale);
    }
    // Long division: the quotient has at most 25 bits.
    std::uint32_t quotient = 0;
    // Whatever is left in `num` afterwards is the remainder, smaller than `den`, and decides the
    // rounding.
    for (int bit = 25; bit >= 0; --bit) {
        const BigUint part = shifted(den, bit);
        if (compare(num, part) >= 0) {
            num.subtract(part);
            quotient |= std::uint32_t{1} << bit;
        }
    }
    // Twice the remainder against the divisor tells which side of the middle it lies on. 1/10
    // leaves 8, and 16 > 10 rounds up to 13421773. 16777217 is a tie with the even quotient
    // 8388608, so it stays and gives 16777216.
    const int half = compare(shifted(num, 1), den);
    if (half > 0 || (half == 0 && (quotient & 1U) != 0)) {
        ++quotient;
    }
    // Exact: the quotient has at most 25 bits; past the largest float this is infinity.
    return std::ldexp(static_cast<float>(quotient), -scale);
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

std::optional<float> special_word(std::string_view word) {
    std::string lower(word);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    if (lower == "inf" || lower == "infinity") {
        return std::numeric_limits<float>::infinity();
    }
    if (lower == "nan") {
        return std::numeric_limits<float>::quiet_NaN();
    }
    return std::nullopt;
}

// The number's decimal digits and the power of ten they are scaled by; the
// exponent saturates, which rounds the same way.
struct Decimal {
    std::string digits;
    long exponent = 0;
};

// Digits from both sides of the point go into one string, and each one after the point lowers the
// exponent: "12.50e3" becomes "1250" with exponent -2 + 3 = 1.
std::optional<Decimal> read_decimal(std::string_view text) {
    Decimal d;
    std::size_t i = 0;
    std::size_t mantissa_digits = 0;
    for (; i < text.size() && is_digit(text[i]); ++i, ++mantissa_digits) {
        d.digits.push_back(text[i]);
    }
    if (i < text.size() && text[i] == '.') {
        for (++i; i < text.size() && is_digit(text[i]); ++i, ++mantissa_digits) {
            d.digits.push_back(text[i]);
            --d.exponent;
        }
    }
    // Refuses "", "." and "e5", which have no digit before the exponent.
    if (mantissa_digits == 0) {
        return std::nullopt;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool negative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            negative = text[i] == '-';
            ++i;
        }
        // Catches "1e" and "1e+". In "1ex" the digit loop reads nothing and the leftover "x" fails
        // the final length check.
        if (i == text.size()) {
            return std::nullopt;
        }
        long exponent = 0;
        for (; i < text.size() && is_digit(text[i]); ++i) {
            // The cap keeps the product at 1,000,000,009 or less, which fits even a 32-bit long.
            exponent = std::min(exponent * 10 + (text[i] - '0'), 100'000'000L);
        }
        d.exponent += negative ? -exponent : exponent;
    }
    if (i != text.size()) {
        return std::nullopt;
    }
    return d;
}

float decimal_value(const Decimal& d) {
    // Leading zeros would inflate the digit count used for the magnitude. All zeros means zero
    // whatever the exponent, and has to leave here because round_quotient needs a positive
    // numerator.
    const std::size_t first = d.digits.find_first_not_of('0');
    if (first == std::string::npos) {
        return 0.0F;
    }
    const std::string_view digits = std::string_view(d.digits).substr(first);
    // The value lies in [10^(magnitude-1), 10^magnitude).
    const long magnitude = static_cast<long>(digits.size()) + d.exponent;
    // For "0.05" the digits are "5" and the exponent -2, so the magnitude is -1. Both exits also
    // spare the loops below from running up to 100,000,000 times for a short text with a huge
    // exponent.
    if (magnitude > 39) {  // above 10^38, past the largest float (3.4e38)
        return std::numeric_limits<float>::infinity();
    }
    if (magnitude < -45) {  // below 10^-46, under half the smallest subnormal
        return 0.0F;
    }
    BigUint num;
    for (const char c : digits) {
        num.multiply_add(10, static_cast<std::uint32_t>(c - '0'));
    }
    BigUint den;
    // A new BigUint is zero; this makes it 1. At most one of the two loops then runs: "2.5" ends
    // as 25 / 10.
    den.multiply_add(1, 1);
    for (long e = d.exponent; e > 0; --e) {
        num.multiply_add(10, 0);
    }
    for (long e = d.exponent; e < 0; ++e) {
        den.multiply_add(10, 0);
    }
    return round_quotient(num, den);
}

}  // namespace

std::optional<float> parse_size_text(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        // Only one sign is taken off: "+-1" leaves "-1", in which read_decimal finds no digit.
        text.remove_prefix(1);
    }
    std::optional<float> value = special_word(text);
    if (!value) {
        const auto decimal = read_decimal(text);
        if (!decimal) {
            return std::nullopt;
        }
        value = decimal_value(*decimal);
    }
    // Ties to even round alike on both sides of zero, so the sign can wait until here; "-0" gives
    // negative zero.
    return negative ? -*value : *value;
}

}  // namespace skyloom
