// The publisher's record of dropped files lies in the served folder, which others may write: any
// bytes give a record (empty, with a warning, when they do not read), and what it saves reads back
// as itself.
#include "FuzzSupport.h"

#include "tools/pack/DroppedFiles.h"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <limits>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const auto scratch = fuzzsupport::FreshScratch("dropped");
    static const auto path = scratch / "dropped.json";
    static const auto saved = scratch / "saved.json";
    std::cerr.setstate(std::ios::failbit); // the warning for bytes that do not read
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    DroppedFiles record = DroppedFiles::Load(path);
    record.Save(saved);
    const DroppedFiles again = DroppedFiles::Load(saved);
    constexpr int64_t ALL = std::numeric_limits<int64_t>::max();
    if (again.Count() != record.Count() || again.Due(ALL, 0) != record.Due(ALL, 0) ||
        again.Due(0, 0) != record.Due(0, 0))
        std::abort();
    return 0;
}
