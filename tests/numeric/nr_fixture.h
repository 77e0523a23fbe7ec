#pragma once
// Owning wrappers over the offset-indexed arrays, and bitwise comparison of
// floats, for the tests of the numerical routines.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "numeric/owned.h"

namespace nrtest {

inline std::uint32_t bits(float x) {
    std::uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

inline float from_bits(std::uint32_t b) {
    float x;
    std::memcpy(&x, &b, sizeof x);
    return x;
}

// Same bits (so -0 differs from 0); NaN matches any NaN.
inline testing::AssertionResult same_float(float actual, float expected) {
    if (actual != actual && expected != expected) return testing::AssertionSuccess();
    if (bits(actual) == bits(expected)) return testing::AssertionSuccess();
    return testing::AssertionFailure() << testing::PrintToString(actual) << " (bits " << std::hex
                                       << bits(actual) << ") instead of "
                                       << testing::PrintToString(expected) << " (bits "
                                       << bits(expected) << ")";
}

using rows = std::vector<std::vector<float>>;

// A matrix over 1..nr by 1..nc, with its values as rows for comparison.
class nr_matrix {
public:
    nr_matrix(int nr, int nc) : nr_(nr), nc_(nc), m_(1, nr, 1, nc) {}
    explicit nr_matrix(const rows& r) : nr_matrix(static_cast<int>(r.size()),
                                                  static_cast<int>(r.front().size())) {
        for (int i = 1; i <= nr_; ++i)
            for (int j = 1; j <= nc_; ++j) m_[i][j] = r[i - 1][j - 1];
    }
    float** get() const { return m_.get(); }
    float* operator[](int i) const { return m_[i]; }
    rows values() const {
        rows r(nr_, std::vector<float>(nc_));
        for (int i = 1; i <= nr_; ++i)
            for (int j = 1; j <= nc_; ++j) r[i - 1][j - 1] = m_[i][j];
        return r;
    }

private:
    int nr_, nc_;
    nr::owned_matrix m_;
};

// A vector over 1..n.
class nr_vector {
public:
    explicit nr_vector(int n) : v_(1, n) {}

    float* get() const { return v_.get(); }
    float& operator[](int i) const { return v_[i]; }

private:
    nr::owned_vector v_;
};

// Every element bit for bit, with the position of each mismatch.
inline void expect_same(const rows& actual, const rows& expected, const std::string& what) {
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (std::size_t i = 0; i < actual.size(); ++i) {
        ASSERT_EQ(actual[i].size(), expected[i].size()) << what;
        for (std::size_t j = 0; j < actual[i].size(); ++j)
            EXPECT_TRUE(same_float(actual[i][j], expected[i][j]))
                << what << "[" << i + 1 << "][" << j + 1 << "]";
    }
}

// The whole of standard error: the three lines of the fatal report around
// a message, after whatever `before` matches. Both are regular expressions,
// so the message's own special characters must come escaped.
inline std::string fatal_report(const std::string& message_re, const std::string& before = "") {
    return "^" + before + "Numerical Recipes run-time error\\.\\.\\.\n" + message_re +
           "\n\\.\\.\\.now exiting to system\\.\\.\\.\n$";
}

}  // namespace nrtest
