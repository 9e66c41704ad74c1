/*
 * Turns the flat binding table into containers, each with its callables and fields, using nothing
 * but the dotted or coloned names to tell what belongs where. Build does the grouping; the other
 * functions split one row's name, results or parameters into text.
 */
#include "tools/pack/LuaApiModel.h"

#include <map>
#include <stdexcept>

using engine::LuaApiEntry;
using engine::LuaApiKind;

// Cuts at the last separator, so "a.b:c" gives "a.b" here and "c" from MemberOf. A name with no
// separator has an empty container.
std::string LuaApiModel::ContainerOf(const std::string& name) {
    const size_t at = name.find_last_of(".:");
    return at == std::string::npos ? std::string() : name.substr(0, at);
}

std::string LuaApiModel::MemberOf(const std::string& name) {
    const size_t at = name.find_last_of(".:");
    return at == std::string::npos ? name : name.substr(at + 1);
}

std::vector<std::string> LuaApiModel::Results(const LuaApiEntry& entry) {
    std::vector<std::string> parts;
    const std::string text = entry.result;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find("; ", start);
        if (end == std::string::npos) end = text.size();
        parts.push_back(text.substr(start, end - start));
        // Skips the two-character separator. "x; y" gives "x" and "y"; after the last part start
        // lies past the end, which stops the loop. Empty text gives no parts.
        start = end + 2;
    }
    return parts;
}

std::string LuaApiModel::ParameterList(const LuaApiEntry& entry) {
    std::string list;
    for (const engine::LuaApiParam& p : entry.params) list += (list.empty() ? "" : ", ") + std::string(p.name);
    return list;
}

std::vector<LuaApiContainer> LuaApiModel::Build() {
    std::vector<LuaApiContainer> containers;
    std::map<std::string, size_t> byName;
    for (const LuaApiEntry& e : engine::LuaApi::Entries()) {
        if (e.kind != LuaApiKind::Table && e.kind != LuaApiKind::Class) continue;
        // Holds an index, not a pointer, because the vector may move its elements as it grows.
        byName[e.name] = containers.size();
        containers.push_back({&e, e.name, e.kind == LuaApiKind::Table, {}, {}});
    }
    // A second pass lets a member stand before its container in the table. Containers with a
    // dotted name come through here too and land in their parent's fields.
    for (const LuaApiEntry& e : engine::LuaApi::Entries()) {
        const std::string container = ContainerOf(e.name);
        if (container.empty()) continue;
        auto it = byName.find(container);
        if (it == byName.end())
            throw std::runtime_error(std::string("binding table: ") + e.name + " has no container row");
        LuaApiContainer& c = containers[it->second];
        switch (e.kind) {
        case LuaApiKind::Function:
        case LuaApiKind::Method:
        case LuaApiKind::Waiting:
        case LuaApiKind::HandleMethod: c.callables.push_back(&e); break;
        default: c.fields.push_back(&e); break;
        }
    }
    return containers;
}
