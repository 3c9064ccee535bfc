#pragma once

// Lock annotations read by clang's -Wthread-safety (the clang build turns it
// on): a member marked LENSMOOR_GUARDED_BY(mutex_) read or written without
// that lock held is a compile error there. Other compilers ignore them.
#if defined(__clang__)
#define LENSMOOR_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define LENSMOOR_THREAD_ANNOTATION(x)
#endif

#define LENSMOOR_CAPABILITY(name) LENSMOOR_THREAD_ANNOTATION(capability(name))
#define LENSMOOR_SCOPED_CAPABILITY LENSMOOR_THREAD_ANNOTATION(scoped_lockable)
#define LENSMOOR_GUARDED_BY(x) LENSMOOR_THREAD_ANNOTATION(guarded_by(x))
#define LENSMOOR_PT_GUARDED_BY(x) LENSMOOR_THREAD_ANNOTATION(pt_guarded_by(x))
#define LENSMOOR_REQUIRES(...) LENSMOOR_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define LENSMOOR_EXCLUDES(...) LENSMOOR_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define LENSMOOR_ACQUIRE(...) LENSMOOR_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define LENSMOOR_RELEASE(...) LENSMOOR_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define LENSMOOR_TRY_ACQUIRE(...) LENSMOOR_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define LENSMOOR_ASSERT_CAPABILITY(x) LENSMOOR_THREAD_ANNOTATION(assert_capability(x))
#define LENSMOOR_RETURN_CAPABILITY(x) LENSMOOR_THREAD_ANNOTATION(lock_returned(x))
#define LENSMOOR_NO_THREAD_SAFETY_ANALYSIS LENSMOOR_THREAD_ANNOTATION(no_thread_safety_analysis)
