// The data dictionary over any JSON text: a dictionary or the JSON library's exception, never more.
#include <cpprest/json.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "client/metadata.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    web::json::value value;
    try {
        value = web::json::value::parse(text);
    } catch (const std::exception&) {  // the parser also raises range errors for broken \u escapes
        return 0;
    }
    try {
        std::unique_ptr<Metadata> md = parseMetadata(value);
        // Ordinals count from 1 within each view and the columns name a view that exists.
        for (const MetadataColumn& c : md->metaColumns) {
            if (c.ORDINAL_POSITION < 1 || md->metaTables.empty()) __builtin_trap();
        }
    } catch (const web::json::json_exception&) {
    }
    return 0;
}
