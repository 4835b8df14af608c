// Tables of cases for parameterized tests: each case is named by its `what` field, so a
// failure names the case instead of a running number.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace veskor::testing {

// The name generator of INSTANTIATE_TEST_SUITE_P for cases with a `what` field.
struct NamedByWhat {
  template <class Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    return std::string(info.param.what);
  }
};

}  // namespace veskor::testing
