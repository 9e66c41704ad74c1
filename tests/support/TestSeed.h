// The seed of a test's random choices: MIRTO_TEST_SEED when set (to replay a failure), otherwise a
// fresh one. It is printed either way, with the line that replays it, and added to every failure
// message of the calling scope through the returned trace. Thread rule: the test thread.
// Lifetime: keep the returned object for the test's scope.
#pragma once

#include "engine/core/TextUtil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace testsupport {

class TestSeed {
public:
    TestSeed()
        : m_Seed(Choose()), m_Trace(__FILE__, __LINE__, "replay with MIRTO_TEST_SEED=" + std::to_string(m_Seed)) {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::printf("[ seed     ] %s.%s: MIRTO_TEST_SEED=%u\n", info ? info->test_suite_name() : "?",
                    info ? info->name() : "?", m_Seed);
        std::fflush(stdout);
    }
    unsigned Value() const { return m_Seed; }

private:
    static unsigned Choose() {
        if (const char* text = std::getenv("MIRTO_TEST_SEED")) {
            if (auto n = engine::ParseUnsigned(text); n && *n <= 0xffffffffu) return static_cast<unsigned>(*n);
            ADD_FAILURE() << "MIRTO_TEST_SEED is not an unsigned 32-bit number: " << text;
        }
        return std::random_device{}();
    }

    unsigned m_Seed;
    ::testing::ScopedTrace m_Trace;
};

} // namespace testsupport
