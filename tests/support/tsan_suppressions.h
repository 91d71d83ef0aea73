// ThreadSanitizer suppressions of the programming thread tests, built into each test binary that
// includes this header (once, from its single source file), so ctest and a direct run agree.
#pragma once

#if defined(__SANITIZE_THREAD__)
// Both are orderings made inside Qt, which is not instrumented, so ThreadSanitizer cannot see them:
// - QThread wakes its waiters after run() has returned, and the owner then deletes the thread
//   object once wait() has returned;
// - the event of a queued call is allocated by the worker in QMetaMethod::invoke and read and
//   deleted by the main thread after Qt's posted-event queue (a mutex) handed it over.
extern "C" __attribute__((used)) const char* __tsan_default_suppressions() {
  return "race:QWaitCondition::wakeAll\n"
         "race:QMetaMethod::invoke\n";
}
#endif
