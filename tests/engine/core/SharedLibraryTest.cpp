// A library opened on first use: its functions are callable as declared, and a library or a
// function that is not there is refused with an error naming it.
#include "engine/core/SharedLibrary.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(SharedLibraryTest, AFunctionOfALoadedLibraryIsCalledAsDeclared) {
    const engine::SharedLibrary libc("libc.so.6");
    auto* length = libc.Function<decltype(std::strlen)>("strlen");
    EXPECT_EQ(length("eleven char"), 11u);
    EXPECT_EQ(libc.Name(), "libc.so.6");
}

TEST(SharedLibraryTest, AMissingLibraryOrFunctionIsRefusedNamingIt) {
    try {
        engine::SharedLibrary absent("libmirto-absent.so.9");
        FAIL() << "an absent library loaded";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("cannot load the system library libmirto-absent.so.9: "),
                  std::string::npos)
            << e.what();
    }
    const engine::SharedLibrary libc("libc.so.6");
    try {
        libc.Symbol("mirto_no_such_function");
        FAIL() << "an absent function was found";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("the system library libc.so.6 has no function mirto_no_such_function"),
                  std::string::npos)
            << e.what();
    }
}
