// The subcommands of mirto-pack. Each lives in its own source file and registers itself with
// MIRTO_PACK_COMMAND, so adding one means adding one file. Thread rule: single-threaded tool.
// Lifetime: the registry is filled during static initialisation and read once by main.
#pragma once

#include <CLI/CLI.hpp>

#include <memory>
#include <string>
#include <vector>

class PackCommand {
public:
    virtual ~PackCommand() = default;
    // Declares the subcommand's options and arguments on its CLI11 subcommand.
    virtual void Configure(CLI::App& command) = 0;
    // The exit status. Throwing std::exception reports the message and exits with 1.
    virtual int Run() = 0;
};

struct PackCommandInfo {
    std::string name;
    std::string description;
    std::unique_ptr<PackCommand> (*make)();
};

class PackCommandRegistry {
public:
    static bool Add(PackCommandInfo info);
    // Sorted by name, so the help text does not depend on link order.
    static std::vector<PackCommandInfo> All();
};

#define MIRTO_PACK_COMMAND(Type, name, description)                                                                    \
    namespace {                                                                                                        \
    const bool Type##Registered = PackCommandRegistry::Add(                                                            \
        {name, description, []() -> std::unique_ptr<PackCommand> { return std::make_unique<Type>(); }});               \
    }
