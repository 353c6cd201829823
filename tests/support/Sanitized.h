// ATLASMIND_TEST_SANITIZED is defined when this test is built with a
// sanitizer, as the component then is too: resident memory then says nothing
// of what a process holds (freed blocks stay in quarantine), and the
// sanitizer brings its own allocator.
#pragma once

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ATLASMIND_TEST_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#ifndef ATLASMIND_TEST_SANITIZED
#define ATLASMIND_TEST_SANITIZED 1
#endif
#endif
