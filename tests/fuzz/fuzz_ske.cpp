// Fuzz target: a packaged skeleton file (a ZIP of atlas, JSON and PNG pages, maybe
// XXTEA-encrypted) unpacked as the skeleton worker does, page images decoded.
#include "FuzzEnvironment.h"
#include "FuzzTarget.h"
#include "skeleton/UnpackageSke.h"

VALDOR_FUZZ_TARGET(ske) {
    static UnpackageSke unpacker;  // its fixed buffers are reused, as the worker's are
    AsyncStruct request(fuzz::FuzzEnvironment::instance().writeInput("fuzz.ske", data, size), nullptr, {});
    unpacker.unpackageSke(request);
}
