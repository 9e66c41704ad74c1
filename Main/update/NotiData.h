// One notification from a download worker to its consumer: progress (the fraction received so
// far) or completion (the local path of the finished file); a completion may lack its parameter.
// Thread rule: a plain record, delivered synchronously on the main thread. Lifetime: a value.
#pragma once

#include <functional>
#include <string>
#include <variant>

class ThreadManager;

using NotiParam = std::variant<std::monostate, double, std::string>;

class NotiData {
public:
    NotiData(std::string name, NotiParam param, ThreadManager* worker)
        : threadManager(worker), evName(std::move(name)), evParam(std::move(param)) {}

    ThreadManager* threadManager;
    std::string evName;
    NotiParam evParam;
};

// The worker's internal notification channel.
using ThreadSyncEvent = std::function<void(const NotiData&)>;
