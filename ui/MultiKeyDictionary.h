// A two-level hash table addressed by two keys, offered to the game logic. It is the standard
// hash table of that shape, so every base operation works; operator[] creates a missing inner
// table and ContainsKey(key1, key2) never creates one. Keys are values here and cannot be null.
// Thread rule: not locked; single-threaded use on the main thread. Lifetime: an ordinary value.
#pragma once

#include <unordered_map>

template <typename K1, typename K2, typename V>
class MultiKeyDictionary : public std::unordered_map<K1, std::unordered_map<K2, V>> {
public:
    using Base = std::unordered_map<K1, std::unordered_map<K2, V>>;
    using Inner = std::unordered_map<K2, V>;
    using Base::Base;

    MultiKeyDictionary() = default;

    bool ContainsKey(const K1& key1, const K2& key2) const {
        auto outer = this->find(key1);
        return outer != this->end() && outer->second.find(key2) != outer->second.end();
    }
};
