// The resume record beside a partial download lies in the data folder, which anything may have
// written: any bytes give a record or none.
#include "FuzzSupport.h"

#include "Main/update/PartialDownloadRecord.h"

#include <fstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::QuietBoundedLogs();
    // Overwritten by each input: the record is one file, nothing else needs clearing.
    static const auto scratch = fuzzsupport::FreshScratch("part");
    static const std::string local = (scratch / "file.bin").string();
    {
        std::ofstream out(PartialDownloadRecord::PathFor(local), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    (void)PartialDownloadRecord::Read(local);
    return 0;
}
