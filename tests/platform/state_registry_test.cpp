/*
 * Checks that the registry returns each stored object by its type, throws DuplicateStateError when
 * a second object of a stored type is added, and gives null for a type never added.
 */
#include <gtest/gtest.h>

#include "platform/state_registry.hpp"

namespace fq {
namespace {

struct First { int value = 1; };
struct Second { int value = 2; };

TEST(StateRegistryTest, LooksUpByTypeAndRefusesASecondOfTheSameType) {
  StateRegistry registry;
  registry.manage(std::make_shared<First>());
  registry.manage(std::make_shared<Second>());
  EXPECT_EQ(registry.get<First>().value, 1);
  EXPECT_EQ(registry.get<Second>().value, 2);
  EXPECT_THROW(registry.manage(std::make_shared<First>()), DuplicateStateError);
  EXPECT_EQ(registry.try_get<int>(), nullptr);
}

}  // namespace
}  // namespace fq
