// Loading libzip with dlopen and finding its functions.
#include "commands/zip_library.h"

#include <dlfcn.h>

namespace {

// The library this program was built against first, then the usual names.
const char* const library_names[] = {
#ifdef DFILL_LIBZIP_PATH
    DFILL_LIBZIP_PATH,
#endif
    "libzip.so.5",     "libzip.so.4", "libzip.so", "libzip.5.dylib", "libzip.dylib",
};

template <typename Function>
bool find(void* handle, const char* name, Function* function, std::string* missing) {
    *function = reinterpret_cast<Function>(dlsym(handle, name));
    if (*function == nullptr)
        *missing = name;
    return *function != nullptr;
}

bool load(ZipLibrary* zip, std::string* message) {
    void* handle = nullptr;
    for (const char* name : library_names) {
        handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
        if (handle != nullptr)
            break;
    }
    if (handle == nullptr) {
        *message = "Cannot load the ZIP library (libzip)";
        return false;
    }
    std::string missing;
    bool ok = find(handle, "zip_open", &zip->open, &missing) &&
              find(handle, "zip_close", &zip->close, &missing) &&
              find(handle, "zip_discard", &zip->discard, &missing) &&
              find(handle, "zip_name_locate", &zip->name_locate, &missing) &&
              find(handle, "zip_source_file", &zip->source_file, &missing) &&
              find(handle, "zip_source_free", &zip->source_free, &missing) &&
              find(handle, "zip_source_function", &zip->source_function, &missing) &&
              find(handle, "zip_file_add", &zip->file_add, &missing) &&
              find(handle, "zip_set_file_compression", &zip->set_file_compression, &missing) &&
              find(handle, "zip_file_set_mtime", &zip->file_set_mtime, &missing) &&
              find(handle, "zip_stat_init", &zip->stat_init, &missing) &&
              find(handle, "zip_stat", &zip->stat, &missing) &&
              find(handle, "zip_strerror", &zip->strerror, &missing) &&
              find(handle, "zip_get_error", &zip->get_error, &missing) &&
              find(handle, "zip_error_code_system", &zip->error_code_system, &missing) &&
              find(handle, "zip_error_init_with_code", &zip->error_init_with_code, &missing) &&
              find(handle, "zip_error_strerror", &zip->error_strerror, &missing) &&
              find(handle, "zip_error_fini", &zip->error_fini, &missing);
    if (!ok)
        *message = "The ZIP library (libzip) has no " + missing;
    return ok;
}

}  // namespace

const ZipLibrary* zip_library(std::string* message) {
    static ZipLibrary library;
    static int state = 0;  // 0 not tried, 1 loaded, -1 failed
    static std::string failure;
    if (state == 0)
        state = load(&library, &failure) ? 1 : -1;
    if (state < 0) {
        *message = failure;
        return nullptr;
    }
    return &library;
}
