/*
 * Checks that a two-entry LruCache evicts by order of use, with both get and a repeated insert
 * making a key the most recent.
 */
#include "util/lru_cache.h"

#include <gtest/gtest.h>

#include <string>

namespace vz_lib {
namespace {

TEST(LruCacheTest, EvictsTheLeastRecentlyUsed) {
  LruCache<int, std::string> cache(2);
  cache.insert(1, "one");
  cache.insert(2, "two");
  EXPECT_EQ(cache.get(1), "one");  // 2 is now the least recently used
  cache.insert(3, "three");
  EXPECT_FALSE(cache.contains(2));
  EXPECT_EQ(cache.get(1), "one");
  EXPECT_EQ(cache.get(3), "three");
  EXPECT_EQ(cache.size(), 2u);
}

TEST(LruCacheTest, ReplacingMarksMostRecentlyUsed) {
  LruCache<int, std::string> cache(2);
  cache.insert(1, "one");
  cache.insert(2, "two");
  // Replacing 1 moves it to the front, so inserting 3 pushes out 2 rather than 1.
  cache.insert(1, "uno");
  cache.insert(3, "three");
  EXPECT_EQ(cache.get(1), "uno");
  EXPECT_FALSE(cache.contains(2));
}

}  // namespace
}  // namespace vz_lib
