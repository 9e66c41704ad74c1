// The media type an answer announces for a file, from its name's extension: what a browser needs
// to show the in-app page and its images; anything else goes as bytes.
// Thread rule: pure functions, any thread. Lifetime: none.
#pragma once

#include <string_view>

class MediaType {
public:
    static std::string_view Of(std::string_view path);
};
