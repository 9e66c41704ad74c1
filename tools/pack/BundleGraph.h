// The bundles' dependencies and variants, from the source's "bundles.json" (format below). Keys
// follow the registry's rule: lower-cased "gameres/" + name + ".unity3d"; full dependency lists put
// dependencies first; a cycle or a name without a folder is an error naming it.
// Thread rule: single-threaded tool. Lifetime: a value.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

//   {"bundles": {"Hall": {"dependencies": ["Shared"]}, "Hall/Ui": {"variants": ["hd", "sd"]}}}
// A bundle with variants has a folder per variant ("Hall/Ui.hd", "Hall/Ui.sd").
class BundleGraph {
public:
    // bundleNames: the bundle folders found; layout may not exist (then nothing depends on anything).
    static BundleGraph Read(const std::filesystem::path& layout, const std::vector<std::string>& bundleNames);

    static std::string Key(const std::string& bundleName);
    // Direct and indirect dependencies of a bundle, by bundle name, dependencies first.
    std::vector<std::string> AllDependencies(const std::string& bundleName) const;
    const std::vector<std::string>& DirectDependencies(const std::string& bundleName) const;
    // Names of the bundle folders that are variants ("Hall/Ui.hd").
    const std::set<std::string>& VariantBundles() const { return m_VariantBundles; }

private:
    std::map<std::string, std::vector<std::string>> m_Direct; // bundle -> direct dependencies (folder names)
    std::set<std::string> m_VariantBundles;
};
