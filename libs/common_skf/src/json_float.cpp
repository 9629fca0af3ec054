/*
 * Turns floats and doubles into decimal text using the shortest digits that read back to the same
 * value. Both styles first let special handle NaN, infinities and zeros, then lay out the digits
 * and point position that shortest extracts. float_text marks finite values as floating point with
 * a decimal point or an exponent, while float_display writes plain decimals and leaves whole
 * numbers bare.
 */
#include "common_skf/json_float.hpp"

#include <charconv>
#include <cmath>
#include <string_view>
#include <system_error>

namespace common_skf {
namespace {

// The shortest digits of a finite, non-zero value and its decimal point
// position: value = 0.digits × 10^k.
struct Shortest {
    bool negative = false;
    char digits[32] = {};
    int count = 0;
    int k = 0;
};

// Splits the scientific form, so -12.5, printed as `-1.25e+01`, gives digits `125` and k = 2. NaN
// and infinities have no `e` to stop at, so callers must run special first.
template <typename F>
Shortest shortest(F value) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const std::string_view text(buf, static_cast<std::size_t>(r.ptr - buf));
    Shortest s;
    std::size_t i = 0;
    if (text[i] == '-') {
        s.negative = true;
        ++i;
    }
    for (; i < text.size() && text[i] != 'e'; ++i) {
        if (text[i] != '.') {
            s.digits[s.count++] = text[i];
        }
    }
    int exponent = 0;
    // from_chars rejects a leading plus sign, so it is stepped over.
    std::from_chars(text.data() + i + 1 + (text[i + 1] == '+' ? 1 : 0), text.data() + text.size(),
                    exponent);
    s.k = exponent + 1;
    return s;
}

template <typename F>
bool special(F value, std::string& out) {
    if (std::isnan(value)) {
        out = "NaN";
        return true;
    }
    if (std::isinf(value)) {
        out = value < 0 ? "-inf" : "inf";
        return true;
    }
    if (value == 0) {
        out = std::signbit(value) ? "-0" : "0";
        return true;
    }
    return false;
}

template <typename F>
std::string text_form(F value, int limit) {
    std::string out;
    if (special(value, out)) {
        // special has already written the sign, so negative zero ends as `-0.0`.
        if (value == 0) {
            out += ".0";
        }
        return out;
    }
    const Shortest s = shortest(value);
    const std::string_view digits(s.digits, static_cast<std::size_t>(s.count));
    const int n = s.count;
    const int k = s.k;
    const int e = k - n;
    if (s.negative) {
        out.push_back('-');
    }
    // 1500 has digits `15`, k = 4 and e = 2, giving `1500.0`. With limit 16, 1e15 (k = 16) stays
    // plain and 1e16 becomes `1e16`.
    if (e >= 0 && k <= limit) {
        out.append(digits);
        out.append(static_cast<std::size_t>(e), '0');
        out.append(".0");
    } else if (k > 0 && k <= limit) {
        out.append(digits.substr(0, static_cast<std::size_t>(k)));
        out.push_back('.');
        out.append(digits.substr(static_cast<std::size_t>(k)));
    } else if (k > -6 && k <= 0) {
        // 0.001 has k = -2, so two zeros go before the `1`. 1e-6 (k = -5) still lands here, while
        // 1e-7 takes the exponent form.
        out.append("0.");
        out.append(static_cast<std::size_t>(-k), '0');
        out.append(digits);
    } else {
        out.push_back(digits[0]);
        if (n > 1) {
            out.push_back('.');
            out.append(digits.substr(1));
        }
        out.push_back('e');
        out.append(std::to_string(k - 1));
    }
    return out;
}

template <typename F>
std::string display_form(F value) {
    std::string out;
    if (special(value, out)) {
        return out;
    }
    const Shortest s = shortest(value);
    const std::string_view digits(s.digits, static_cast<std::size_t>(s.count));
    const int n = s.count;
    const int k = s.k;
    if (s.negative) {
        out.push_back('-');
    }
    // No exponent is used however large the value: 1e20 becomes a `1` and twenty zeros.
    if (k >= n) {
        out.append(digits);
        out.append(static_cast<std::size_t>(k - n), '0');
    } else if (k > 0) {
        out.append(digits.substr(0, static_cast<std::size_t>(k)));
        out.push_back('.');
        out.append(digits.substr(static_cast<std::size_t>(k)));
    } else {
        out.append("0.");
        out.append(static_cast<std::size_t>(-k), '0');
        out.append(digits);
    }
    return out;
}

}  // namespace

std::string float_text(float value) {
    return text_form(value, 13);
}
std::string float_text(double value) {
    return text_form(value, 16);
}
std::string float_display(float value) {
    return display_form(value);
}
std::string float_display(double value) {
    return display_form(value);
}

}  // namespace common_skf
