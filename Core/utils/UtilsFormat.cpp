// Number texts, the packed version value and card image names.
#include "Core/utils/Utils.h"

#include "engine/core/NumberFormat.h"

#include <algorithm>

double Utils::DevcimalToString(double num, int scale) {
    const std::string s = engine::FormatDouble(num);
    const size_t point = s.find('.');
    if (point == std::string::npos) return engine::ParseDouble(s);
    // Cutting "1.5E-05" at its point would reach into the exponent; such a number comes back as
    // it is.
    if (s.find('E') != std::string::npos) return num;
    const size_t available = s.size() - point - 1;
    const size_t keep = std::min(available, static_cast<size_t>(std::max(scale, 0)));
    return engine::ParseDouble(s.substr(0, point) + "." + s.substr(point + 1, keep));
}

std::string Utils::_GMoneyFormatDouble(double num) { return engine::FormatDouble(DevcimalToString(num, 2)); }

uint32_t Utils::VersionValue(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return (a << 24) | (b << 16) | (c << 8) | d;
}

std::string Utils::GetCardSpriteValue(int32_t key) {
    if (mServerCardValueSprite.empty()) {
        std::unordered_map<int, std::string> table;
        for (int suit = 0; suit < 4; ++suit)
            for (int value = 1; value <= 13; ++value)
                table[suit * 16 + value] =
                    "Card" + std::to_string(suit + 1) + (value < 10 ? "0" : "") + std::to_string(value);
        mServerCardValueSprite = std::move(table);
    }
    auto it = mServerCardValueSprite.find(key);
    return it == mServerCardValueSprite.end() ? std::string() : it->second;
}
