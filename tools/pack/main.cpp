// mirto-pack: keys, signatures and content folders for the launcher. Every subcommand comes from
// the registry in PackCommand.h.
#include "tools/pack/PackCommand.h"

#include <iostream>
#include <memory>
#include <vector>

namespace {
// A bad flag or a missing argument, as the launcher and every other tool exit on one.
constexpr int EXIT_USAGE = 64;
} // namespace

int main(int argc, char** argv) {
    CLI::App app{"mirto-pack: signing keys, code signatures, content and asset bundles for the launcher"};
    app.require_subcommand(1);

    struct Entry {
        CLI::App* command;
        std::unique_ptr<PackCommand> impl;
    };
    std::vector<Entry> entries;
    for (const PackCommandInfo& info : PackCommandRegistry::All()) {
        Entry entry{app.add_subcommand(info.name, info.description), info.make()};
        entry.impl->Configure(*entry.command);
        entries.push_back(std::move(entry));
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // Help and version requests end with 0; CLI11's own codes (100 and up) mean nothing to a caller.
        return app.exit(e) == 0 ? 0 : EXIT_USAGE;
    }

    try {
        for (Entry& entry : entries) {
            if (entry.command->parsed()) {
                return entry.impl->Run();
            }
        }
    } catch (const std::exception& e) {
        std::cerr << "mirto-pack: " << e.what() << "\n";
        return 1;
    }
    return 1;
}
