/*
 * Checks that ordered_json dumps keys in insertion order, where plain json would sort them.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace toolchain_test {

TEST(Toolchain, JsonKeepsKeyOrder) {
  nlohmann::ordered_json j;
  j["version"] = "0.1.21";
  j["buildNumber"] = nullptr;
  EXPECT_EQ(j.dump(), R"({"version":"0.1.21","buildNumber":null})");
}

}  // namespace toolchain_test
