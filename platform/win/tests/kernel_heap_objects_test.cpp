// The process-wide register of tracked heap objects: kinds kept apart, removal, null inputs,
// and registrations from several threads at once.
#include <platform/heap_objects.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST(HeapObjects, RegisteredUntilRemovedAndOnlyUnderItsKind) {
  int a = 0, b = 0;
  platform::track_heap_object("kind-one", &a);
  struct Case {
    const char* kind;
    const void* object;
    bool tracked;
  } const cases[] = {{"kind-one", &a, true}, {"kind-two", &a, false}, {"kind-one", &b, false},
                     {nullptr, &a, false},   {"kind-one", nullptr, false}};
  for (const Case& c : cases)
    EXPECT_EQ(platform::is_tracked_heap_object(c.kind, c.object), c.tracked) << (c.kind ? c.kind : "null");
  platform::untrack_heap_object("kind-two", &a);  // another kind's removal changes nothing
  EXPECT_TRUE(platform::is_tracked_heap_object("kind-one", &a));
  platform::untrack_heap_object("kind-one", &a);
  EXPECT_FALSE(platform::is_tracked_heap_object("kind-one", &a));
}

TEST(HeapObjects, ThreadsRegisterAndRemoveAtOnce) {
  std::vector<int> objects(4000);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = t * 1000; i < (t + 1) * 1000; ++i) platform::track_heap_object("threaded", &objects[i]);
      for (int i = t * 1000; i < (t + 1) * 1000; i += 2) platform::untrack_heap_object("threaded", &objects[i]);
    });
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < 4000; ++i) EXPECT_EQ(platform::is_tracked_heap_object("threaded", &objects[i]), i % 2 == 1);
}
