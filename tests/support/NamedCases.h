#pragma once
// Parameterised tests whose cases carry a `name`: the name becomes the test's suffix and is what a
// failure prints for the case. A test file brings both in with `using` declarations inside its own
// namespace, where googletest's unqualified PrintTo call finds them.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace trelvane::test {

template <typename Case> std::string caseName(const testing::TestParamInfo<Case>& param) {
    return param.param.name;
}

template <typename Case>
requires requires(const Case& c) {
    c.name;
}
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

} // namespace trelvane::test
