/*
 * Turns a list of bundle folders and an optional JSON layout into a dependency graph between those
 * folders, with declared names resolved to real folder names. Read makes two passes over the
 * layout, one to learn what each declared name stands for and one to record the edges, then walks
 * the graph to refuse cycles. The queries only look at the finished map, and the full-list walk
 * relies on that cycle check having passed.
 */
#include "tools/pack/BundleGraph.h"

#include "engine/assets/BoundedJson.h"
#include "tools/pack/PackFiles.h"

#include <algorithm>
#include <stdexcept>

namespace {
std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}
} // namespace

// Prefix and name are lowered together and a variant's suffix stays in the key: "Hall/Ui.hd" gives
// "gameres/hall/ui.hd.unity3d".
std::string BundleGraph::Key(const std::string& bundleName) { return Lower("GameRes/" + bundleName + ".unity3d"); }

BundleGraph BundleGraph::Read(const std::filesystem::path& layout, const std::vector<std::string>& names) {
    BundleGraph g;
    std::set<std::string> known(names.begin(), names.end());
    // Indexing creates an empty list for each folder, so a bundle the layout does not mention is
    // still a node.
    for (const std::string& n : names) g.m_Direct[n];
    if (!std::filesystem::exists(layout)) return g;
    std::string where = layout.string();
    nlohmann::json doc = engine::BoundedJson::Parse(PackFiles::ReadText(where), where);
    if (!doc.is_object() || !doc.contains("bundles") || !doc["bundles"].is_object())
        throw std::runtime_error(where + ": expected {\"bundles\": {name: {...}}}");
    // A name a declaration uses stands for itself, or for its first variant when it has variants.
    std::map<std::string, std::string> concrete;
    for (const std::string& n : names) concrete[n] = n;
    // This pass must finish before any dependency is resolved, because a bundle may depend on a
    // name whose variants are declared further on.
    for (auto it = doc["bundles"].begin(); it != doc["bundles"].end(); ++it) {
        const nlohmann::json& d = it.value();
        if (!d.is_object()) throw std::runtime_error(where + ": bundle \"" + it.key() + "\" must be an object");
        if (!d.contains("variants")) continue;
        if (!d["variants"].is_array() || d["variants"].empty())
            throw std::runtime_error(where + ": \"variants\" of \"" + it.key() + "\" must be a list of names");
        for (const auto& v : d["variants"]) {
            if (!v.is_string() || v.get<std::string>().empty() ||
                v.get<std::string>().find_first_of("./") != std::string::npos)
                throw std::runtime_error(where + ": bad variant name in \"" + it.key() + "\"");
            std::string folder = it.key() + "." + v.get<std::string>();
            if (!known.count(folder))
                throw std::runtime_error(where + ": variant bundle \"" + folder + "\" has no folder");
            g.m_VariantBundles.insert(folder);
            // A folder with the plain name wins, then the first variant: with only "Hall/Ui.hd"
            // and "Hall/Ui.sd" present, listed in that order, "Hall/Ui" maps to "Hall/Ui.hd".
            if (!concrete.count(it.key())) concrete[it.key()] = folder;
        }
    }
    for (auto it = doc["bundles"].begin(); it != doc["bundles"].end(); ++it) {
        const nlohmann::json& d = it.value();
        // The folders that receive the declared dependencies: one declaration for "Hall/Ui" with
        // variants hd and sd fills the lists of both variant folders.
        std::vector<std::string> targets;
        if (d.contains("variants"))
            for (const auto& v : d["variants"]) targets.push_back(it.key() + "." + v.get<std::string>());
        else if (known.count(it.key()))
            targets.push_back(it.key());
        else
            throw std::runtime_error(where + ": bundle \"" + it.key() + "\" has no folder");
        if (!d.contains("dependencies")) continue;
        if (!d["dependencies"].is_array())
            throw std::runtime_error(where + ": \"dependencies\" of \"" + it.key() + "\" must be a list");
        for (const auto& dep : d["dependencies"]) {
            if (!dep.is_string() || !concrete.count(dep.get<std::string>()))
                throw std::runtime_error(
                    where + ": \"" + it.key() + "\" depends on unknown bundle " +
                    engine::BoundedJson::Quote(dep.is_string() ? dep.get<std::string>() : dep.dump()));
            for (const std::string& t : targets) {
                std::string c = concrete[dep.get<std::string>()];
                auto& list = g.m_Direct[t];
                // Compared after resolving, since two spellings such as "Hall/Ui" and "Hall/Ui.hd"
                // can mean one folder.
                if (std::find(list.begin(), list.end(), c) == list.end()) list.push_back(c);
            }
        }
    }
    // Refuse cycles up front, naming one; AllDependencies then never meets one.
    std::set<std::string> finished;
    for (const std::string& n : names) {
        if (finished.count(n)) continue;
        std::vector<std::pair<std::string, size_t>> stack{{n, 0}};
        while (!stack.empty()) {
            auto& [node, next] = stack.back();
            const auto& deps = g.m_Direct[node];
            if (next >= deps.size()) {
                finished.insert(node);
                stack.pop_back();
                continue;
            }
            // Copied out of the list, and next is advanced now, because emplace_back below may
            // move the stack's storage and leave node and next dangling.
            std::string dep = deps[next++];
            if (finished.count(dep)) continue;
            // The stack is the path from n to node, so finding dep on it closes a loop: with A, B,
            // C stacked and dep B, the message reads "B -> C -> B".
            for (size_t i = 0; i < stack.size(); ++i)
                if (stack[i].first == dep) {
                    std::string cycle;
                    for (size_t k = i; k < stack.size(); ++k) cycle += stack[k].first + " -> ";
                    throw std::runtime_error(where + ": dependency cycle " + cycle + dep);
                }
            if (stack.size() > names.size()) throw std::runtime_error(where + ": dependency chain too long");
            stack.emplace_back(dep, 0);
        }
    }
    return g;
}

const std::vector<std::string>& BundleGraph::DirectDependencies(const std::string& bundleName) const {
    // Static, so the returned reference stays valid for a name the graph does not know.
    static const std::vector<std::string> NONE;
    auto it = m_Direct.find(bundleName);
    return it == m_Direct.end() ? NONE : it->second;
}

std::vector<std::string> BundleGraph::AllDependencies(const std::string& bundleName) const {
    // Post-order walk: each dependency after its own dependencies, each once.
    std::vector<std::string> out;
    std::set<std::string> done{bundleName};
    std::vector<std::pair<std::string, size_t>> stack{{bundleName, 0}};
    while (!stack.empty()) {
        auto& [node, next] = stack.back();
        const auto& deps = DirectDependencies(node);
        // If Hall needs Ui and Shared, and Ui needs Shared, then Shared is emitted first, Ui
        // second, and Hall's own edge to Shared is skipped as done.
        if (next < deps.size()) {
            std::string dep = deps[next++];
            if (!done.count(dep)) stack.emplace_back(dep, 0);
            continue;
        }
        if (node != bundleName && done.insert(node).second) out.push_back(node);
        stack.pop_back();
    }
    return out;
}
