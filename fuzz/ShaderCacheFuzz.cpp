// Fuzz program of the shader cache readers: a keys file and a program-binary file from the input.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "renderer/opengl/ShadersStorage.h"

namespace ss = shaderstorage;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::silencePluginLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ss::KeysFile keys;
    if (ss::parseKeysFile(std::string(reinterpret_cast<const char*>(data), size), keys)) {
        if (keys.keys.size() > keys.declaredCount || keys.keys.size() > size / 2)
            fuzz::fail("more keys than the count or the text allows");
        for (CombinerKey key : keys.keys)
            (void)ss::combinerKeyUsable(key);
    }
    // The header of the files this build writes, so that mutations reach the records.
    const ss::BinaryIdentity identity{0x132, "llvmpipe", "4.5 Mesa"};
    size_t records = 0, bytes = 0;
    const ss::ReadStatus status =
        ss::parseBinaryFile(data, size, identity, [&](const ss::ProgramRecord& record) {
            ++records;
            bytes += ss::RECORD_HEADER_BYTES + record.binary.size();
            if (bytes > size)
                fuzz::fail("records larger than the file");
        });
    if (status == ss::ReadStatus::Ok && records > size / ss::RECORD_HEADER_BYTES)
        fuzz::fail("more records than the file holds");
    // The input as a block of records, as a program's binary hands them to the cache.
    if (ss::countRecords(std::vector<u8>(data, data + size)) > size / ss::RECORD_HEADER_BYTES)
        fuzz::fail("more records counted than the block holds");
    return 0;
}
