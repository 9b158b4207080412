// Arbitrary bytes into the host's dictionary reader, the reader of material
// files. A text the reader takes must write out as a text that reads back,
// and that text must write out again byte for byte.
#include "quiet_library.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

std::string written(qor_dictionary *d)
{
    char *text = nullptr;
    long n = 0;
    if (qor_dictionary_write_text(d, &text, &n) != QOR_ERR_NONE)
        std::abort();
    std::string s(text, size_t(n));
    sysmem_freeptr(text);
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::start_quiet_library();
    if (size > 1 << 20)
        return 0;
    qor_dictionary *d = nullptr;
    const qor_err e = qor_dictionary_read_text(reinterpret_cast<const char *>(data), long(size), &d);
    if ((e == QOR_ERR_NONE) != (d != nullptr))
        std::abort();
    if (!d)
        return 0;
    const std::string first = written(d);
    object_free(d);
    qor_dictionary *again = nullptr;
    if (qor_dictionary_read_text(first.data(), long(first.size()), &again) != QOR_ERR_NONE)
        std::abort();
    if (written(again) != first)
        std::abort();
    object_free(again);
    return 0;
}
